/** Which character the characters page opens with, asked for by another screen ("Show in Characters"). */
let wanted: string | null = null;

export function openCharacterNext(id: string | null): void {
  wanted = id;
}

/** The character asked for, once. */
export function takeWantedCharacter(): string | null {
  const id = wanted;
  wanted = null;
  return id;
}
