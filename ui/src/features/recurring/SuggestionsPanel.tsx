import { SecondaryButton } from "../../components/PillButton";
import { fill, useDictionary } from "../../i18n";
import { formatMoney } from "../../lib/money";
import { textOf, type RecurringSuggestion } from "./rules";

interface SuggestionsPanelProps {
  /** The suggestions not tracked yet; the panel is drawn only when there are any. */
  suggestions: RecurringSuggestion[];
  open: boolean;
  onToggle(): void;
  onAccept(suggestion: RecurringSuggestion): void;
}

/** Counterparties that come back every month, folded away until asked for; each can start a new item. */
export function SuggestionsPanel({ suggestions, open, onToggle, onAccept }: SuggestionsPanelProps) {
  const dict = useDictionary();
  const t = dict.recurring;
  return (
    <section data-testid="recurring-suggestions" style={{ padding: "12px 0", borderBottom: "1px solid var(--rule-soft)" }}>
      <button type="button" aria-expanded={open} onClick={onToggle} className="flex items-center gap-2" style={{ fontSize: 12, letterSpacing: "0.06em" }}>
        <span aria-hidden="true" style={{ display: "inline-block", transition: "transform 0.15s", transform: open ? "rotate(90deg)" : "none" }}>
          ▸
        </span>
        <span style={{ textTransform: "uppercase", fontWeight: 500, color: "var(--color-ink-2)" }}>{t.suggestionsTitle}</span>
        <span className="rounded-full px-1.5" style={{ fontSize: 11, background: "var(--color-paper-3)", color: "var(--color-ink-mute)" }}>
          {suggestions.length}
        </span>
      </button>
      {open && (
        <div className="mt-2">
          <p style={{ fontSize: 12, color: "var(--color-ink-mute)", margin: "0 0 6px" }}>{t.suggestionsHint}</p>
          {suggestions.map((s) => (
            <div
              key={`${s.counterparty}-${s.flow_type}`}
              data-testid="recurring-suggestion"
              className="flex items-center gap-3"
              style={{ padding: "8px 0", borderTop: "1px solid var(--rule-soft)" }}
            >
              <div className="min-w-0 flex-1">
                <div className="flex items-center gap-2" style={{ fontSize: 13.5 }}>
                  <span style={{ fontWeight: 500 }}>{s.counterparty}</span>
                  <span className="rounded px-1.5" style={{ fontSize: 11, border: "1px solid var(--rule)", color: "var(--color-ink-mute)" }}>
                    {textOf(dict.flowType, s.flow_type)}
                  </span>
                </div>
                <div style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>
                  ~{formatMoney(s.typical_amount)}
                  {t.suggestionPerMonth} · {fill(t.suggestionSeenMonths, "n", s.months_seen)}
                  {s.suggested_category_name ? ` · ${s.suggested_category_name}` : ""}
                </div>
              </div>
              <SecondaryButton onClick={() => onAccept(s)}>{t.suggestionAccept}</SecondaryButton>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
