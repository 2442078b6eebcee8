// Named looks for decorated text: a face and an effect record each.
import type { Fx } from "./fx";

type Part = { [K in keyof Fx]?: Fx[K] extends object ? Partial<Fx[K]> : Fx[K] };

export interface Look {
  name: string;
  font: string;
  weight?: "bold" | "normal";
  fx: Part;
}

const L = (name: string, font: string, fx: Part, weight: "bold" | "normal" = "bold"): Look => ({ name, font, fx, weight });

/** Looks made for text on a light page. */
export const PAGE_LOOKS: Look[] = [
  L("Ink", "Georgia", { color: "#1a1a1a" }, "normal"),
  L("Blue fade", "Montserrat", { fillMode: "gradient", grad: { a: "#1d4ed8", b: "#60a5fa", angle: 90 } }),
  L("Sunset", "Montserrat", { fillMode: "gradient", grad: { a: "#ff8a00", b: "#e52e71", angle: 0 } }),
  L("Teal outline", "Montserrat", { color: "#ffffff", outline: { on: true, width: 4, color: "#0f766e" } }),
  L("Soft lift", "Playfair Display", { color: "#1f2937", shadow: { on: true, color: "rgba(0,0,0,0.25)", blur: 10, x: 3, y: 4 } }),
  L("Poster 3D", "Anton", { color: "#f43f5e", extrude: { on: true, depth: 10, angle: 45, color: "#1e1b4b" } }, "normal"),
  L("Highlighter", "Montserrat", { color: "#1a1a1a", box: { on: true, color: "#fde047", padding: 10, radius: 4 } }),
  L("Arched ink", "Georgia", { color: "#1a1a1a", curve: 60 }),
  L("Bold outline", "Anton", { color: "#facc15", outline: { on: true, width: 8, color: "#111111" } }, "normal"),
  L("Retro 3D", "Bebas Neue", { color: "#fbbf24", extrude: { on: true, depth: 12, angle: 45, color: "#b45309" } }, "normal"),
  L("Label", "Montserrat", { color: "#ffffff", box: { on: true, color: "#2563eb", padding: 14, radius: 12 } }),
  L("Black strip", "Bebas Neue", { color: "#ffffff", box: { on: true, color: "#000000", padding: 12, radius: 0 } }, "normal"),
  L("Scorched", "Special Elite", { color: "#3f2a14", distress: { on: true, amount: 0.35, size: 5, scratches: 0.3, seed: 3 } }, "normal"),
  L("Blood red", "Creepster", { color: "#b91c1c", shadow: { on: true, color: "rgba(0,0,0,0.5)", blur: 6, x: 2, y: 3 } }, "normal"),
  L("Stamped", "Special Elite", { color: "#b91c1c", outline: { on: true, width: 3, color: "#b91c1c" }, hollow: true, distress: { on: true, amount: 0.3, size: 4, scratches: 0.2, seed: 9 } }, "normal"),
  L("Candy", "Pacifico", { fillMode: "gradient", grad: { a: "#f472b6", b: "#a78bfa", angle: 90 }, outline: { on: true, width: 5, color: "#ffffff" } }, "normal"),
  L("Bubble pop", "Pacifico", { color: "#ffffff", outline: { on: true, width: 8, color: "#ec4899" }, shadow: { on: true, color: "rgba(0,0,0,0.3)", blur: 4, x: 4, y: 4 } }, "normal"),
];

/** The other cover looks, made for text over dark pictures. */
export const DARK_LOOKS: Look[] = [
  L("Clean white", "Montserrat", { color: "#ffffff" }),
  L("Soft shadow", "Playfair Display", { color: "#ffffff", shadow: { on: true } }),
  L("Gold gradient", "Cinzel", { fillMode: "gradient", grad: { a: "#fde68a", b: "#b45309", angle: 90 }, shadow: { on: true, blur: 8, x: 3, y: 3 } }),
  L("Fire", "Anton", { fillMode: "gradient", grad: { a: "#ffd34d", b: "#ff3d00", angle: 90 }, glow: { on: true, color: "#ff6a00", blur: 28 } }, "normal"),
  L("Neon sign", "Pacifico", { neon: { on: true, color: "#ff2fd0" } }, "normal"),
  L("Neon outline", "Montserrat", { neon: { on: true, color: "#22d3ee" }, hollow: true, outline: { width: 4 } }),
  L("Glitch echo", "Orbitron", { color: "#ffffff", echo: { on: true, count: 3, dx: 6, dy: 0, opacity: 0.6, color: "#22d3ee" } }),
  L("Arch title", "Cinzel", { color: "#ffffff", curve: 70, shadow: { on: true } }),
  L("Wave", "Bebas Neue", { color: "#ffffff", wave: { amp: 18, freq: 1 } }, "normal"),
  L("Bridge", "Anton", { color: "#ffffff", bridge: 0.35 }, "normal"),
  L("Ring", "Cinzel", { color: "#fde68a", curve: 300 }),
  L("Horror", "Creepster", { color: "#dc2626", glow: { on: true, color: "#450a0a", blur: 20 } }, "normal"),
  L("Rune", "Uncial Antiqua", { color: "#a5f3fc", glow: { on: true, color: "#06b6d4", blur: 18 } }, "normal"),
  L("Frostbound", "Cinzel", { fillMode: "gradient", grad: { a: "#ffffff", b: "#7dd3fc", angle: 90 }, glow: { on: true, color: "#bae6fd", blur: 20 } }),
  L("Elven", "Uncial Antiqua", { fillMode: "gradient", grad: { a: "#d9f99d", b: "#4d7c0f", angle: 90 }, shadow: { on: true } }, "normal"),
  L("Weathered stone", "Cinzel", { color: "#d6d3d1", extrude: { on: true, depth: 6, angle: 60, color: "#44403c" }, distress: { on: true, amount: 0.3, size: 6, scratches: 0.4, seed: 5 } }),
  L("Wanted poster", "Special Elite", { color: "#3b2412", box: { on: true, color: "#e7d3a8", padding: 20, radius: 2 }, distress: { on: true, amount: 0.25, size: 5, scratches: 0.3, seed: 2 } }, "normal"),
  L("Case file", "Special Elite", { color: "#111111", box: { on: true, color: "#f5f5f4", padding: 12, radius: 0 } }, "normal"),
  L("Chrome", "Orbitron", { fillMode: "gradient", grad: { a: "#f8fafc", b: "#64748b", angle: 90 }, outline: { on: true, width: 2, color: "#1e293b" }, shadow: { on: true } }),
  L("Hologram", "Orbitron", { fillMode: "gradient", grad: { a: "#67e8f9", b: "#e879f9", angle: 0 }, glow: { on: true, color: "#a5f3fc", blur: 16 } }),
  L("Rose gold", "Playfair Display", { fillMode: "gradient", grad: { a: "#fecdd3", b: "#b76e79", angle: 90 } }),
  L("Blush", "Playfair Display", { color: "#fda4af", shadow: { on: true, color: "rgba(0,0,0,0.4)", blur: 8, x: 2, y: 2 } }, "normal"),
  L("Ghostly", "Playfair Display", { color: "rgba(255,255,255,0.85)", glow: { on: true, color: "#e0f2fe", blur: 30 } }, "normal"),
  L("Worn white", "Bebas Neue", { color: "#f5f5f4", distress: { on: true, amount: 0.4, size: 6, scratches: 0.35, seed: 7 } }, "normal"),
];

export const ALL_LOOKS = [...PAGE_LOOKS, ...DARK_LOOKS];
