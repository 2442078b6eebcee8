// The open text's word count, changed on every keystroke. It lives in its own small
// store so that only the few labels showing it redraw while typing, never the tree.
import { create } from "zustand";

export const useLiveWords = create<{ words: number | null }>(() => ({ words: null }));

export const setLiveWords = (words: number | null) => useLiveWords.setState({ words });
