import { useState } from "react";
import { copyBudgetsForward } from "../../commands";
import { monthNames, useDictionary, useLanguage } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { usePersonStore } from "../../stores/persons";
import { DialogActions, Modal } from "../../components/Modal";
import { ErrorLine } from "./dialogParts";
import type { YearMonth } from "./rules";

export interface CopyForwardRequest {
  source: YearMonth;
  target: YearMonth;
  wouldCopy: number;
  wouldSkip: number;
}

export function monthYear(ym: YearMonth, names: readonly string[]): string {
  return `${names[ym.month - 1]} ${ym.year}`;
}

export function CopyForwardDialog({ request, onClose, onCopied }: { request: CopyForwardRequest; onClose(): void; onCopied(rows: number): void }) {
  const dict = useDictionary();
  const t = dict.planner;
  const names = monthNames(useLanguage());
  const errorText = useErrorText();
  const personId = usePersonStore((s) => s.activePersonId);
  const [overwrite, setOverwrite] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const { source, target, wouldCopy, wouldSkip } = request;
  const enabled = !busy && (wouldCopy > 0 || overwrite);

  const apply = async () => {
    if (!enabled) return;
    setBusy(true);
    setError(null);
    try {
      const rows = await copyBudgetsForward(personId, source.year, source.month, target.year, target.month, overwrite);
      onCopied(rows);
    } catch (err) {
      setBusy(false);
      setError(errorText(err));
    }
  };

  return (
    <Modal title={t.copyForwardTitle} width={360} maxWidth="90vw" busy={busy} onClose={onClose} column heading>
      <p style={{ fontSize: 13, color: "var(--color-ink-mute)", margin: "4px 0 12px" }}>
        {monthYear(source, names)} → {monthYear(target, names)}
      </p>
      <div className="rounded-lg" style={{ background: "var(--color-paper-2)", padding: "10px 12px", fontSize: 13 }}>
        <div className="flex justify-between">
          <span>{t.copyWouldCopy}</span>
          <span data-testid="would-copy">{wouldCopy}</span>
        </div>
        {wouldSkip > 0 && (
          <div className="flex justify-between" style={{ color: "var(--color-ink-mute)" }}>
            <span>{overwrite ? t.copyWouldOverwrite : t.copyWouldSkip}</span>
            <span data-testid="would-skip">{wouldSkip}</span>
          </div>
        )}
      </div>
      {wouldSkip > 0 && (
        <label className="mt-3 flex items-center gap-2" style={{ fontSize: 13 }}>
          <input type="checkbox" checked={overwrite} disabled={busy} onChange={(e) => setOverwrite(e.target.checked)} />
          {t.copyOverwrite}
        </label>
      )}
      <ErrorLine text={error} />
      {wouldCopy === 0 && !overwrite && (
        <p style={{ fontSize: 12.5, color: "var(--color-ink-mute)", margin: "10px 0 0" }}>{t.copyNothingToCopy}</p>
      )}
      <DialogActions label={busy ? "…" : t.copyApply} enabled={enabled} busy={busy} onCancel={onClose} onAction={() => void apply()} />
    </Modal>
  );
}
