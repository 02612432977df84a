import { useState } from "react";
import { categoryChange, type Category } from "../../commands";
import { DialogActions, Modal } from "../../components/Modal";
import { fill, useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { categoryWrites } from "../../data/categories";
import { ErrorLine, pillStyle } from "./dialogParts";
import { sharePercentText, sharingToStore, type CategoryScope } from "./rules";

/**
 * Whether a category's costs are the profile's own or shared with the household, and for a shared one the share
 * that falls to the profile that pays. Only shared categories count in the settlement.
 */
export function CategorySharingDialog({ category, onClose }: { category: Category; onClose(): void }) {
  const dict = useDictionary();
  const t = dict.planner;
  const errorText = useErrorText();
  const [scope, setScope] = useState<CategoryScope>(category.scope === "shared" ? "shared" : "personal");
  const [percent, setPercent] = useState(() => sharePercentText(category));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const change = sharingToStore(category, scope, percent);
  // The settlement reads today's share for every month, so a new share reaches back into months already settled.
  const reachesBack = change !== null && change.scope === "shared" && (category.scope !== "shared" || change.splitRatio !== category.split_ratio);

  const save = async () => {
    if (!change) return;
    setBusy(true);
    setError(null);
    try {
      await categoryWrites.update({ ...categoryChange(category), scope: change.scope, splitRatio: change.splitRatio });
      onClose();
    } catch (err) {
      setBusy(false);
      setError(errorText(err));
    }
  };

  return (
    <Modal title={fill(t.sharingTitle, "name", category.name)} width={380} busy={busy} onClose={onClose} testId="category-sharing" column heading>
      <div role="radiogroup" aria-label={t.scopeLabel} className="mt-3 flex gap-2">
        {(["personal", "shared"] as const).map((s) => (
          <button
            key={s}
            type="button"
            role="radio"
            aria-checked={scope === s}
            disabled={busy}
            className="rounded-full px-3 py-1"
            style={pillStyle(scope === s)}
            onClick={() => setScope(s)}
          >
            {s === "shared" ? t.scopeShared : t.scopePersonal}
          </button>
        ))}
      </div>
      {scope === "shared" && (
        <label className="mt-4 flex flex-col gap-1" style={{ fontSize: 13 }}>
          {t.splitRatio}
          <input
            inputMode="decimal"
            value={percent}
            disabled={busy}
            onChange={(e) => setPercent(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void save();
            }}
            style={{ width: 90, padding: "4px 6px", border: "1px solid var(--rule)", background: "var(--color-paper)", fontFamily: "var(--font-mono)" }}
          />
          <span style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>{t.splitRatioHint}</span>
        </label>
      )}
      {reachesBack && (
        <p role="note" data-testid="ratio-change-note" style={{ fontSize: 12, margin: "8px 0 0", color: "var(--color-ink)" }}>
          {t.ratioChangeNote}
        </p>
      )}
      {!change && <ErrorLine text={t.splitRatioInvalid} />}
      <ErrorLine text={error} />
      <DialogActions label={busy ? "…" : dict.common.save} enabled={change !== null && !busy} busy={busy} onCancel={onClose} onAction={() => void save()} />
    </Modal>
  );
}
