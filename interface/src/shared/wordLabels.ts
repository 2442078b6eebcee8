// The character style of the words a Word export adds around the book's own: chapter openers,
// verse titles, stanza names and authors, message senders, "[Picture missing]". Comparing the
// file with the book leaves those words out, since the book holds them as settings, not text.
export const WORD_LABEL_STYLE = "VernacoLabel";
