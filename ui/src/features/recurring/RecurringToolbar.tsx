import { accentStyle } from "../../components/Modal";
import { SecondaryButton } from "../../components/PillButton";
import { useDictionary } from "../../i18n";
import { previewSummary, type CatchupPreview } from "./rules";

interface RecurringToolbarProps {
  preview: CatchupPreview | null;
  catchupDisabled: boolean;
  /** The catch-up plan is being fetched. */
  fetching: boolean;
  /** What the last catch-up made, or null. */
  success: string | null;
  onCatchup(): void;
  onAdd(): void;
}

/** The catch-up run with what it would do, and a new item. */
export function RecurringToolbar({ preview, catchupDisabled, fetching, success, onCatchup, onAdd }: RecurringToolbarProps) {
  const t = useDictionary().recurring;
  return (
    <>
      <div className="flex flex-wrap items-center gap-3" style={{ paddingBottom: 12, borderBottom: "1px solid var(--rule)" }}>
        {/* Unavailable while the plan loads, but not disabled: the focus stays on it, and comes back to it. */}
        <button
          type="button"
          className="rounded-full px-4 py-1.5"
          aria-disabled={catchupDisabled}
          onClick={() => {
            if (!catchupDisabled) onCatchup();
          }}
          style={accentStyle(!catchupDisabled)}
        >
          {fetching ? t.catchupLoading : t.runCatchup}
        </button>
        <span data-testid="catchup-summary" style={{ fontSize: 13, color: "var(--color-ink-mute)" }}>
          {previewSummary(t, preview)}
        </span>
        <span className="flex-1" />
        <SecondaryButton style={{ color: "var(--color-ink)" }} onClick={onAdd}>
          + {t.addItem}
        </SecondaryButton>
      </div>
      {success && (
        <p data-testid="catchup-success" style={{ fontSize: 13, color: "var(--color-sage)", margin: "10px 0 0" }}>
          {success}
        </p>
      )}
    </>
  );
}
