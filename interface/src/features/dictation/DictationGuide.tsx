// The folded "Dictation guide" of the toolbar's quick settings: what to say for punctuation,
// paragraphs and quotes. Shown only where this installation can dictate.
import { useEffect, useState } from "react";
import { dictationEngine } from "../../bridge/dictation";

export function DictationGuide() {
  const [available, setAvailable] = useState(false);
  useEffect(() => {
    let live = true;
    dictationEngine()
      .status()
      .then(
        (s) => live && setAvailable(s?.available === true),
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, []);
  if (!available) return null;
  return (
    <details className="vn-dictation-guide" data-testid="dictation-guide">
      <summary>Dictation guide</summary>
      <ul>
        <li>Press Dictate and speak: the words are typed at the cursor.</li>
        <li>
          Say the marks: “period” or “full stop”, “comma”, “question mark”, “exclamation mark”, “colon”, “semicolon”, “dash”, “ellipsis”, “open paren” and “close
          paren”.
        </li>
        <li>“New paragraph” or “new line” starts a paragraph; “scene break” starts a new scene.</li>
        <li>“Open quote” and “close quote” put speech in quotation marks; dialogue with a speech tag (“said Sam”) is quoted for you.</li>
        <li>“Literal” before a word writes the word itself: “literal period”.</li>
        <li>A pause of three seconds after a sentence starts a new paragraph.</li>
      </ul>
    </details>
  );
}
