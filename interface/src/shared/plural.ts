/** A count with its noun: "1 card", "3 cards". */
export const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
