// What the review says about the file as a whole, above its rows.
import { fill, type Dictionary } from "../../i18n";

/** The lines of the file in which the backend replaced unreadable characters by spaces, one sentence each. */
export function CleanedLinesNotice({ lines, dict }: { lines: readonly number[]; dict: Dictionary }) {
  if (lines.length === 0) return null;
  return (
    <div data-testid="cleaned-lines" role="status">
      <ul style={{ fontSize: 12.5, color: "var(--color-ink-2)", margin: "0 0 6px", padding: 0, listStyle: "none" }}>
        {lines.map((line) => (
          <li key={line}>{fill(dict.import.cleanedLine, "line", line)}</li>
        ))}
      </ul>
    </div>
  );
}
