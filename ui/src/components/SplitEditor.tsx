import { useEffect, useRef, useState } from "react";
import type { Category, FlowType, SplitInput } from "../commands";
import { fill, useDictionary } from "../i18n";
import { useErrorText } from "../lib/errors";
import { centsToInput, formatMoney } from "../lib/money";
import { splitCategories, splitInputs, splitTotals, type SplitRow } from "./split";
import { fieldStyle as field, Modal } from "./Modal";

export interface SplitLoad {
  rows: SplitRow[];
  /** Whether a saved split exists; only then can it be removed. */
  hadSplits: boolean;
}

export interface SplitEditorProps {
  flowType: FlowType;
  /** The amount to divide, in cents (positive). */
  parentAmount: number;
  categories: Category[];
  load(): Promise<SplitLoad>;
  onSave(splits: SplitInput[]): Promise<void>;
  onClear(): Promise<void>;
  onClose(): void;
}

const FOCUS_FIRST = "select, input, button";

/**
 * Divides one amount over several categories of the same flow type. The first row is the remainder: it is never
 * typed, so the parts always add up to the amount by construction. The binding (a saved transaction or a staged
 * bank row) decides where the rows come from and where they go.
 */
export function SplitEditor({ flowType, parentAmount, categories, load, onSave, onClear, onClose }: SplitEditorProps) {
  const dict = useDictionary();
  const t = dict.split;
  const errorText = useErrorText();
  const panel = useRef<HTMLDivElement>(null);
  const [rows, setRows] = useState<SplitRow[] | null>(null);
  const [hadSplits, setHadSplits] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  // Loaded once per opening (the first `load` given); an answer arriving after the dialog closed is dropped.
  const loadRef = useRef(load);
  const errorTextRef = useRef(errorText);
  errorTextRef.current = errorText;
  useEffect(() => {
    let live = true;
    loadRef
      .current()
      .then((loaded) => {
        if (!live) return;
        setRows(loaded.rows);
        setHadSplits(loaded.hadSplits);
      })
      .catch((failure: unknown) => live && setError(errorTextRef.current(failure)));
    return () => {
      live = false;
    };
  }, []);

  // Only the arrival of the rows moves the focus, not every keystroke after it.
  const loaded = rows !== null;
  useEffect(() => {
    if (loaded) panel.current?.querySelector<HTMLElement>(FOCUS_FIRST)?.focus();
  }, [loaded]);

  const close = () => {
    if (!saving) onClose();
  };

  const fitting = splitCategories(categories, flowType);
  const totals = splitTotals(parentAmount, rows ?? []);
  const savable = rows !== null && fitting.length > 0 && totals.savable;
  const remainderTone = totals.remainder > 0 ? "var(--color-sage)" : "var(--color-terracotta)";

  const update = (index: number, patch: Partial<SplitRow>) =>
    setRows((current) => current && current.map((row, i) => (i === index ? { ...row, ...patch } : row)));

  const run = async (action: () => Promise<void>) => {
    setSaving(true);
    setError(null);
    try {
      await action();
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };
  const save = () => {
    if (!savable || saving || !rows) return;
    void run(() => onSave(splitInputs(rows, totals)));
  };
  const clear = () => {
    if (saving) return;
    void run(onClear);
  };

  const button = { fontSize: 13, padding: "7px 16px", borderRadius: 9999, border: "1px solid var(--rule)", background: "transparent" } as const;

  return (
    <Modal title={t.title} width={460} scroll column focusOnOpen testId="split-editor" panelRef={panel} busy={saving} onClose={onClose}>
      <h2 style={{ fontFamily: "var(--font-display)", fontSize: 22, margin: 0 }}>{t.title}</h2>
      <p style={{ fontSize: 13, color: "var(--color-ink-mute)", margin: "4px 0 14px" }}>
        {fill(t.subtitle, "amount", formatMoney(parentAmount))}
      </p>

      {fitting.length === 0 ? (
        <p style={{ fontSize: 13, color: "var(--color-terracotta)" }}>{t.noCategories}</p>
      ) : (
        rows && (
          <>
            <div className="flex flex-col gap-2">
              {rows.map((row, index) => (
                <div key={index} className="flex items-center gap-2" data-testid="split-row">
                  <select
                    aria-label={t.selectCategory}
                    value={row.category_id}
                    onChange={(event) => update(index, { category_id: Number(event.target.value) })}
                    style={{ ...field, flex: 1, minWidth: 0 }}
                  >
                    <option value={0}>{t.selectCategory}</option>
                    {fitting.map((category) => (
                      <option key={category.id} value={category.id}>
                        {category.name}
                      </option>
                    ))}
                  </select>
                  {index === 0 ? (
                    <>
                      <input
                        readOnly
                        tabIndex={-1}
                        title={t.autoRemainder}
                        aria-label={t.autoRemainder}
                        value={centsToInput(Math.max(totals.remainder, 0))}
                        className="font-mono text-right"
                        style={{ ...field, width: 110, color: remainderTone, background: "var(--color-paper-2)" }}
                      />
                      <span
                        title={t.autoRemainder}
                        className="font-mono"
                        style={{ fontSize: 10, width: 28, textAlign: "center", color: "var(--color-ink-faint)" }}
                      >
                        {t.autoTag}
                      </span>
                    </>
                  ) : (
                    <>
                      <input
                        inputMode="decimal"
                        placeholder="0,00"
                        aria-label={dict.transactions.amount}
                        value={row.amount}
                        onChange={(event) => update(index, { amount: event.target.value })}
                        onKeyDown={(event) => event.key === "Enter" && save()}
                        className="font-mono text-right"
                        style={{ ...field, width: 110 }}
                      />
                      <button
                        type="button"
                        title={t.remove}
                        aria-label={t.remove}
                        disabled={rows.length <= 2}
                        onClick={() => setRows((current) => current && current.filter((_, i) => i !== index))}
                        style={{ width: 28, fontSize: 13, color: "var(--color-ink-mute)", opacity: rows.length <= 2 ? 0.3 : 1 }}
                      >
                        ✕
                      </button>
                    </>
                  )}
                </div>
              ))}
            </div>
            <button
              type="button"
              onClick={() => setRows((current) => current && [...current, { category_id: 0, amount: "" }])}
              className="mt-3 self-start"
              style={{ fontSize: 13, color: "var(--color-ink-2)" }}
            >
              {`+ ${t.addRow}`}
            </button>
            <div className="mt-3 flex justify-between" style={{ fontSize: 12.5 }}>
              <span style={{ color: "var(--color-ink-mute)" }}>{t.autoRemainder}</span>
              <span className="font-mono" data-testid="split-remainder" style={{ color: remainderTone }}>
                {formatMoney(totals.remainder)}
              </span>
            </div>
            {totals.remainder <= 0 && (
              <p style={{ fontSize: 12.5, color: "var(--color-terracotta)", margin: "6px 0 0" }}>{t.overAllocated}</p>
            )}
          </>
        )
      )}

      {error && (
        <p role="alert" style={{ fontSize: 12.5, color: "var(--color-terracotta)", margin: "10px 0 0" }}>
          {error}
        </p>
      )}

      <div className="mt-5 flex items-center gap-2">
        {hadSplits && (
          <button
            type="button"
            disabled={saving}
            onClick={clear}
            style={{ ...button, border: "1px solid var(--color-terracotta)", color: "var(--color-terracotta)" }}
          >
            {t.clear}
          </button>
        )}
        <span className="flex-1" />
        <button type="button" disabled={saving} onClick={close} style={{ ...button, color: "var(--color-ink-2)" }}>
          {t.cancel}
        </button>
        <button
          type="button"
          disabled={saving || !savable}
          title={savable ? undefined : fill(t.mustEqual, "amount", formatMoney(parentAmount))}
          onClick={save}
          style={{
            ...button,
            border: "1px solid var(--color-ink)",
            color: "var(--color-ink)",
            opacity: saving || !savable ? 0.35 : 1,
            cursor: saving || !savable ? "not-allowed" : "pointer",
          }}
        >
          {t.save}
        </button>
      </div>
    </Modal>
  );
}
