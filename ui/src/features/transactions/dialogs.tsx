import { useRef, useState } from "react";
import type { OpenRecord } from "../../commands";
import { useFocusTrap } from "../../components/useFocusTrap";
import { fill, useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { formatMoney } from "../../lib/money";

const backdrop = { position: "fixed", inset: 0, background: "rgba(0,0,0,0.35)", zIndex: 60 } as const;
const card = {
  position: "fixed",
  top: "50%",
  left: "50%",
  transform: "translate(-50%, -50%)",
  maxWidth: "92vw",
  padding: 24,
  zIndex: 61,
  background: "var(--color-paper)",
  borderRadius: 12,
  boxShadow: "0 16px 48px rgba(0,0,0,0.2)",
} as const;
const button = { fontSize: 13, padding: "7px 16px", borderRadius: 9999, border: "1px solid var(--rule)", background: "transparent" } as const;

/** "YYYY-MM-DD" as day-month-year. */
export function dayMonthYear(date: string): string {
  const [y, m, d] = date.split("-");
  return [d, m, y].filter(Boolean).join("-");
}

export interface ManualDuplicate extends OpenRecord {
  id: number;
  date: string;
  amount: number;
  name: string | null;
  days_apart: number;
  counterparty_match: boolean;
  imported: boolean;
}

interface DuplicateDialogProps {
  summary: string;
  matches: ManualDuplicate[];
  busy: boolean;
  error: string | null;
  onBack(): void;
  onSaveAnyway(): void;
}

export function DuplicateDialog({ summary, matches, busy, error, onBack, onSaveAnyway }: DuplicateDialogProps) {
  const dict = useDictionary();
  const t = dict.transactions;
  const ref = useRef<HTMLDivElement>(null);
  const back = () => {
    if (!busy) onBack();
  };
  useFocusTrap(ref, back);
  return (
    <>
      <div style={backdrop} onClick={back} />
      <div
        ref={(el) => {
          ref.current = el;
          el?.focus();
        }}
        tabIndex={-1}
        role="alertdialog"
        aria-modal="true"
        aria-label={t.dupTitle}
        style={{ ...card, width: 460, border: "1px solid var(--color-ochre)" }}
      >
        <h2 style={{ fontSize: 16, fontWeight: 500, margin: "0 0 6px" }}>{t.dupTitle}</h2>
        <p style={{ fontSize: 13.5, color: "var(--color-ink-2)", margin: "0 0 12px" }}>{t.dupIntro}</p>
        <div className="rounded-lg" style={{ background: "var(--color-paper-2)", padding: "8px 12px", fontSize: 13 }}>
          {`${t.dupAdding}: ${summary}`}
        </div>
        <ul className="mt-3 flex flex-col gap-1.5" style={{ listStyle: "none", padding: 0, margin: "12px 0 0", fontSize: 13 }}>
          {matches.map((m) => {
            const notes = [m.days_apart === 0 ? t.dupSameDay : fill(t.dupDaysApart, "n", m.days_apart)];
            if (m.counterparty_match) notes.push(t.dupSameCounterparty);
            if (m.imported) notes.push(t.dupImported);
            return (
              <li key={m.id} data-testid="duplicate-match">
                {`${dayMonthYear(m.date)} · ${formatMoney(m.amount)} · ${m.name || "—"} `}
                <span style={{ color: "var(--color-ochre)" }}>{notes.join(" · ")}</span>
              </li>
            );
          })}
        </ul>
        {error && (
          <p role="alert" style={{ fontSize: 13, color: "var(--color-terracotta)", margin: "12px 0 0" }}>
            {error}
          </p>
        )}
        <div className="mt-5 flex justify-end gap-2">
          <button type="button" style={button} disabled={busy} onClick={back}>
            {t.dupBack}
          </button>
          <button type="button" style={{ ...button, borderColor: "var(--color-ink)", fontWeight: 500 }} disabled={busy} onClick={onSaveAnyway}>
            {t.dupSaveAnyway}
          </button>
        </div>
      </div>
    </>
  );
}

interface StartYearDialogProps {
  year: number;
  boundary: number | null;
  onExtend(): Promise<void>;
  onSaveAnyway(): Promise<void>;
  onCancel(): void;
}

export function StartYearDialog({ year, boundary, onExtend, onSaveAnyway, onCancel }: StartYearDialogProps) {
  const dict = useDictionary();
  const t = dict.startYear;
  const errorText = useErrorText();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = (action: () => Promise<void>) => async () => {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (err) {
      // The dialog stays open with the failure and its buttons usable again.
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };
  const message = fill(fill(t.manualMessage, "year", year), "boundary", boundary ?? year);
  const stacked = { ...button, width: "100%" };
  return (
    <>
      <div style={backdrop} onClick={() => !busy && onCancel()} />
      <div role="dialog" aria-modal="true" aria-label={t.manualTitle} style={{ ...card, width: 400, border: "1px solid var(--rule)" }}>
        <h2 style={{ fontSize: 16, fontWeight: 500, margin: "0 0 8px" }}>{t.manualTitle}</h2>
        <p style={{ fontSize: 13.5, color: "var(--color-ink-2)", margin: "0 0 16px", lineHeight: 1.5 }}>{message}</p>
        {error && (
          <p role="alert" style={{ fontSize: 12.5, color: "var(--color-terracotta)", margin: "0 0 12px" }}>
            {error}
          </p>
        )}
        <div className="flex flex-col gap-2">
          <button type="button" style={{ ...stacked, background: "var(--color-ink)", color: "var(--color-paper)", borderColor: "var(--color-ink)" }} disabled={busy} onClick={() => void run(onExtend)()}>
            {fill(t.extendAndSave, "year", year)}
          </button>
          <button type="button" style={stacked} disabled={busy} onClick={() => void run(onSaveAnyway)()}>
            {t.saveAnyway}
          </button>
          <button type="button" style={{ ...stacked, border: "none", color: "var(--color-ink-mute)" }} disabled={busy} onClick={onCancel}>
            {t.cancel}
          </button>
        </div>
      </div>
    </>
  );
}
