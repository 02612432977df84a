import { useEffect, useState } from "react";
import { bulkRecategorizeByCounterparty, type Id } from "../../commands";
import { fill, useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";

interface BulkRecategorizeDialogProps {
  personId: Id;
  counterparty: string;
  categoryId: Id;
  categoryName: string;
  onClose(): void;
}

/** Gives every transaction of one counterparty this category, after showing how many would change. */
export function BulkRecategorizeDialog({ personId, counterparty, categoryId, categoryName, onClose }: BulkRecategorizeDialogProps) {
  const dict = useDictionary();
  const t = dict.transactions;
  const errorText = useErrorText();
  const [count, setCount] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<number | null>(null);

  useEffect(() => {
    let current = true;
    bulkRecategorizeByCounterparty(personId, counterparty, categoryId, true)
      .then((n) => current && setCount(n))
      .catch((e) => {
        if (!current) return;
        setCount(0);
        setError(errorText(e));
      });
    return () => {
      current = false;
    };
    // The count is read once, for the counterparty and category the dialog opened with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const apply = async () => {
    setBusy(true);
    setError(null);
    try {
      setDone(await bulkRecategorizeByCounterparty(personId, counterparty, categoryId, false));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const message =
    done !== null
      ? fill(t.bulkRecategorizedDone, "n", done)
      : count === null
        ? "…"
        : count === 0
          ? t.bulkRecategorizeNone
          : fill(fill(t.bulkRecategorizeCount, "n", count), "cp", counterparty);
  const button = { fontSize: 13, padding: "6px 16px", borderRadius: 9999, border: "1px solid var(--rule)", background: "transparent" } as const;

  return (
    <>
      <div style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.5)", zIndex: 60 }} onClick={() => !busy && onClose()} />
      <div
        role="dialog"
        aria-modal="true"
        aria-label={t.bulkRecategorizeTitle}
        style={{ position: "fixed", top: "50%", left: "50%", transform: "translate(-50%, -50%)", width: 380, maxWidth: "90vw", padding: 24, zIndex: 61, background: "var(--color-paper)", borderRadius: 12, border: "1px solid var(--rule)" }}
      >
        <h2 style={{ fontSize: 15, fontWeight: 500, margin: "0 0 8px" }}>{t.bulkRecategorizeTitle}</h2>
        <p style={{ fontSize: 13.5, margin: "0 0 12px" }}>{`${counterparty} → ${categoryName}`}</p>
        <div data-testid="bulk-message" className="rounded-lg px-3 py-2" style={{ background: "var(--color-paper-2)", fontSize: 13, color: done !== null ? "var(--color-sage)" : "var(--color-ink-2)" }}>
          {message}
        </div>
        {error && (
          <p role="alert" style={{ fontSize: 13, color: "var(--color-terracotta)", margin: "8px 0 0" }}>
            {error}
          </p>
        )}
        <div className="mt-5 flex justify-end gap-2">
          <button type="button" style={button} disabled={busy} onClick={onClose}>
            {done !== null ? dict.common.close : dict.common.cancel}
          </button>
          {done === null && (
            <button type="button" style={{ ...button, borderColor: "var(--color-ink)", fontWeight: 500 }} disabled={busy || !count} onClick={() => void apply()}>
              {busy ? "…" : t.bulkRecategorizeApply}
            </button>
          )}
        </div>
      </div>
    </>
  );
}
