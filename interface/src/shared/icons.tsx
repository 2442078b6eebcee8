// Inline icons: the window never fetches anything from the network.
const PATHS: Record<string, string> = {
  minimize: "M5 12h14",
  maximize: "M6 6h12v12H6z",
  restore: "M8 8h10v10H8zM6 16V6h10",
  close: "M6 6l12 12M18 6L6 18",
  settings: "M12 15a3 3 0 100-6 3 3 0 000 6zM19.4 15a1.7 1.7 0 00.3 1.8l.1.1a2 2 0 11-2.8 2.8l-.1-.1a1.7 1.7 0 00-1.8-.3 1.7 1.7 0 00-1 1.5V21a2 2 0 11-4 0v-.1a1.7 1.7 0 00-1.1-1.5 1.7 1.7 0 00-1.8.3l-.1.1a2 2 0 11-2.8-2.8l.1-.1a1.7 1.7 0 00.3-1.8 1.7 1.7 0 00-1.5-1H3a2 2 0 110-4h.1a1.7 1.7 0 001.5-1.1 1.7 1.7 0 00-.3-1.8l-.1-.1a2 2 0 112.8-2.8l.1.1a1.7 1.7 0 001.8.3H9a1.7 1.7 0 001-1.5V3a2 2 0 114 0v.1a1.7 1.7 0 001 1.5 1.7 1.7 0 001.8-.3l.1-.1a2 2 0 112.8 2.8l-.1.1a1.7 1.7 0 00-.3 1.8V9a1.7 1.7 0 001.5 1H21a2 2 0 110 4h-.1a1.7 1.7 0 00-1.5 1z",
  plus: "M12 5v14M5 12h14",
  book: "M4 5a2 2 0 012-2h13v16H6a2 2 0 00-2 2zM4 19V5",
  check: "M5 12l5 5L19 7",
  notes: "M5 3h10l4 4v14H5zM9 9h6M9 13h6M9 17h4",
  cloud: "M7 18a5 5 0 01-.5-10 6 6 0 0111.5 2 4 4 0 01-1 8z",
  covers: "M4 4h12v16H4zM16 6h4v14h-4",
  share: "M4 12v7h16v-7M12 3v12M8 7l4-4 4 4",
  archive: "M3 5h18v4H3zM5 9v10h14V9M10 13h4",
  back: "M15 6l-6 6 6 6",
  stack: "M8 8h12v12H8zM4 16V4h12",
  flame: "M12 3c1 4 5 5 5 10a5 5 0 01-10 0c0-3 2-4 2-7 2 1 3 3 3 5 1-2 1-5 0-8z",
  // Drawn rather than typed: the fonts on a plain desktop lack these symbols.
  "align-left": "M4 6h16M4 10h10M4 14h16M4 18h10",
  "align-centre": "M4 6h16M7 10h10M4 14h16M7 18h10",
  "align-right": "M4 6h16M10 10h10M4 14h16M10 18h10",
  "column-break": "M4 6h6M4 10h6M4 14h6M14 10h6M14 14h6M14 18h6M12 3v18",
  "page-break": "M6 3v5h12V3M6 21v-5h12v5M3 12h3M9 12h2M13 12h2M18 12h3",
  speaker: "M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 010 6M18.5 6.5a7.5 7.5 0 010 11",
  microphone: "M9 5a3 3 0 016 0v6a3 3 0 01-6 0zM5 11a7 7 0 0014 0M12 18v3M9 21h6",
  pin: "M9 3h6l-1 6 4 4H6l4-4zM12 13v8",
  people: "M9 11a3 3 0 100-6 3 3 0 000 6zM3 20a6 6 0 0112 0M16 11a3 3 0 100-6M17 14a6 6 0 014 6",
  voice: "M12 4a3 3 0 013 3v4a3 3 0 01-6 0V7a3 3 0 013-3zM4 20c1-3 4-5 8-5s7 2 8 5",
  link: "M10 14a4 4 0 005.7 0l3-3a4 4 0 00-5.7-5.7l-1 1M14 10a4 4 0 00-5.7 0l-3 3a4 4 0 005.7 5.7l1-1",
  "cross-ref": "M4 7h11a4 4 0 010 8H8M11 12l-3 3 3 3",
};

/** A tool's icon: "@name" is one of the drawn icons above, anything else is its text. */
export function ToolIcon({ icon }: { icon: string }) {
  return icon.startsWith("@") ? <Icon name={icon.slice(1)} size={14} /> : <>{icon}</>;
}

export function Icon({ name, size = 16 }: { name: string; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={PATHS[name] ?? ""} />
    </svg>
  );
}
