// The staging grid's dialogs: apply to related rows, the income warning, a new category, the start-year check.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import type { Category, Id, StartYearCheck } from "../../commands";
import { Modal, type ModalProps } from "../../components/Modal";
import { fill, useDictionary, type Dictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { formatMoney } from "../../lib/money";
import type { RelatedState } from "./controller";
import { dayMonth, flowTypeOf, type StagingRow } from "./rules";

const button: CSSProperties = {
  fontSize: 13,
  padding: "7px 16px",
  borderRadius: 9999,
  border: "1px solid var(--rule)",
  background: "transparent",
  color: "var(--color-ink)",
};
const primary: CSSProperties = { ...button, background: "var(--color-ink)", color: "var(--color-paper)", borderColor: "var(--color-ink)" };

/** The staging grid's dialog frame: it holds the focus from the start, so that Escape and Tab reach it. */
function Frame(props: ModalProps) {
  return <Modal {...props} column focusOnOpen heading={{ margin: "0 0 8px" }} />;
}

export function typeLabelOf(dict: Dictionary, flow: string, refund: boolean): string {
  if (flow === "outflow" && refund) return dict.import.markRefund;
  return (dict.flowType as Record<string, string>)[flow] ?? flow;
}

const nameOf = (categories: readonly Category[], id: Id | null): string =>
  categories.find((c) => c.id === id)?.name ?? "—";

const rowDate = (row: StagingRow): string => (row.parsed_date ? dayMonth(row.parsed_date) : (row.raw_date ?? "—"));
const rowAmount = (row: StagingRow): string =>
  row.parsed_amount !== null ? formatMoney(row.parsed_amount) : (row.raw_amount ?? "—");

interface ApplyRelatedProps {
  related: RelatedState;
  categories: readonly Category[];
  onApply(ticked: ReadonlySet<Id>): Promise<void>;
  onClose(): void;
}

export function ApplyRelatedDialog({ related, categories, onApply, onClose }: ApplyRelatedProps) {
  const dict = useDictionary();
  const t = dict.import;
  const { source, proposal, candidates } = related;
  // A row identical to the one just set (the same day, amount and texts) is all but surely the same kind of
  // payment: it starts ticked.
  const [ticked, setTicked] = useState<ReadonlySet<Id>>(
    () =>
      new Set(
        candidates
          .filter(
            (row) =>
              flowTypeOf(row) === proposal.flow_type &&
              row.parsed_date === source.parsed_date &&
              row.parsed_amount === source.parsed_amount &&
              row.raw_counterparty === source.raw_counterparty &&
              row.raw_description === source.raw_description,
          )
          .map((row) => row.id),
      ),
  );
  const [alsoType, setAlsoType] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [busy, setBusy] = useState(false);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => list.current?.focus(), []);

  const compatible = (row: StagingRow) => flowTypeOf(row) === proposal.flow_type;
  const selectable = (row: StagingRow) => compatible(row) || alsoType;
  const selectableRows = candidates.filter(selectable);
  const mismatched = candidates.filter((row) => !compatible(row)).length;
  const count = 1 + candidates.filter((row) => ticked.has(row.id) && selectable(row)).length;
  const allTicked = selectableRows.length > 0 && selectableRows.every((row) => ticked.has(row.id));
  const proposedType = typeLabelOf(dict, proposal.flow_type, proposal.is_refund);
  const proposedCategory = nameOf(categories, proposal.category_id);

  const toggle = (row: StagingRow) => {
    if (!selectable(row)) return;
    setTicked((current) => {
      const next = new Set(current);
      if (next.has(row.id)) next.delete(row.id);
      else next.add(row.id);
      return next;
    });
  };

  const apply = async () => {
    setBusy(true);
    try {
      await onApply(new Set(candidates.filter((row) => ticked.has(row.id) && selectable(row)).map((row) => row.id)));
    } finally {
      setBusy(false);
    }
  };

  const onListKey = (event: React.KeyboardEvent) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      setHighlight((h) => Math.max(0, Math.min(candidates.length - 1, h + step)));
    } else if (event.key === " ") {
      event.preventDefault();
      const row = candidates[highlight];
      if (row) toggle(row);
    } else if (event.key === "Enter") {
      // As the apply button: the keyboard goes on through the grid without reaching for the mouse.
      event.preventDefault();
      if (!busy) void apply();
    }
  };

  const columns = "28px 56px 1fr 130px 90px";
  const setTo = fill(fill(fill(t.applyRelatedSetTo, "cp", source.raw_counterparty ?? ""), "type", proposedType), "category", proposedCategory);

  return (
    <Frame title={t.applyRelatedTitle} width={640} maxHeight="80vh" busy={busy} onClose={onClose} testId="apply-related">
      <p style={{ fontSize: 13, color: "var(--color-ink-2)", margin: "0 0 10px", lineHeight: 1.5 }}>{setTo}</p>
      <div>
        <button
          type="button"
          style={{ ...button, padding: "3px 12px", fontSize: 12 }}
          onClick={() => setTicked(allTicked ? new Set() : new Set(selectableRows.map((row) => row.id)))}
        >
          {allTicked ? t.selectNone : t.selectAll}
        </button>
      </div>
      <div
        ref={list}
        tabIndex={0}
        role="listbox"
        aria-multiselectable="true"
        aria-label={t.applyRelatedTitle}
        onKeyDown={onListKey}
        className="mt-3"
        style={{ maxHeight: "46vh", overflowY: "auto", border: "1px solid var(--rule-soft)", borderRadius: 8, outline: "none", fontSize: 12.5 }}
      >
        <div className="grid items-center" style={{ gridTemplateColumns: columns, padding: "6px 8px", opacity: 0.8 }}>
          <input type="checkbox" checked disabled aria-label={t.sourceRow} style={{ accentColor: "var(--color-sage)" }} />
          <span className="font-mono">{rowDate(source)}</span>
          <span className="truncate">
            {source.raw_counterparty ?? source.raw_description ?? "—"}{" "}
            <span style={{ color: "var(--color-ink-mute)" }}>({t.sourceRow})</span>
          </span>
          <span className="truncate">{proposedCategory}</span>
          <span className="font-mono" style={{ textAlign: "right" }}>{rowAmount(source)}</span>
        </div>
        {candidates.map((row, index) => {
          const canTick = selectable(row);
          const lit = index === highlight;
          const rowType = typeLabelOf(dict, flowTypeOf(row), row.is_refund);
          return (
            <div
              key={row.id}
              role="option"
              aria-selected={ticked.has(row.id) && canTick}
              data-testid="related-candidate"
              className="grid items-center"
              onClick={() => {
                setHighlight(index);
                toggle(row);
              }}
              style={{
                gridTemplateColumns: columns,
                padding: "6px 8px",
                opacity: canTick ? 1 : 0.55,
                background: lit ? "var(--rule-soft)" : "transparent",
                boxShadow: lit ? "inset 3px 0 0 var(--color-sage)" : "none",
                cursor: canTick ? "pointer" : "default",
              }}
            >
              <input
                type="checkbox"
                tabIndex={-1}
                checked={ticked.has(row.id) && canTick}
                disabled={!canTick}
                onChange={() => toggle(row)}
                onClick={(e) => e.stopPropagation()}
                style={{ accentColor: "var(--color-sage)" }}
              />
              <span className="font-mono">{rowDate(row)}</span>
              <span className="min-w-0">
                <span className="truncate" style={{ display: "block" }}>
                  {row.raw_counterparty ?? row.raw_description ?? "—"}
                  {!compatible(row) && (
                    <span style={{ color: "var(--color-terracotta)" }}>
                      {" "}
                      {rowType} → {proposedType}
                    </span>
                  )}
                </span>
                {row.raw_counterparty && row.raw_description && (
                  <span className="truncate" style={{ display: "block", fontSize: 11, color: "var(--color-ink-mute)" }}>
                    {row.raw_description}
                  </span>
                )}
              </span>
              <span className="truncate">
                {nameOf(categories, row.suggested_category_id)} → {proposedCategory}
              </span>
              <span className="font-mono" style={{ textAlign: "right" }}>{rowAmount(row)}</span>
            </div>
          );
        })}
      </div>
      <div className="mt-4 flex items-center justify-between gap-3">
        <div>
          {mismatched > 0 && (
            <label className="flex items-center gap-2" style={{ fontSize: 12.5, color: "var(--color-terracotta)" }}>
              <input type="checkbox" checked={alsoType} onChange={(e) => setAlsoType(e.target.checked)} style={{ accentColor: "var(--color-terracotta)" }} />
              {fill(t.alsoChangeType, "count", mismatched)}
            </label>
          )}
        </div>
        <div className="flex gap-2">
          <button type="button" style={{ ...button, border: "none", color: "var(--color-ink-mute)" }} disabled={busy} onClick={onClose}>
            {dict.common.cancel}
          </button>
          <button type="button" style={primary} disabled={busy} onClick={() => void apply()}>
            {fill(t.applyToCount, "count", count)}
          </button>
        </div>
      </div>
    </Frame>
  );
}

export function IncomeWarningDialog({ onContinue, onCancel }: { onContinue(): void; onCancel(): void }) {
  const dict = useDictionary();
  const t = dict.import;
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  return (
    <Frame title={t.incomeCatWarnTitle} width={420} onClose={onCancel}>
      <p style={{ fontSize: 13.5, color: "var(--color-ink-2)", margin: "0 0 16px", lineHeight: 1.5 }}>{t.incomeCatWarn}</p>
      <div className="flex justify-end gap-2">
        <button ref={cancel} type="button" style={button} onClick={onCancel}>
          {dict.common.cancel}
        </button>
        <button type="button" style={primary} onClick={onContinue}>
          {t.incomeCatContinue}
        </button>
      </div>
    </Frame>
  );
}

export function NewCategoryDialog({ query, onCreate, onCancel }: { query: string; onCreate(name: string): Promise<void>; onCancel(): void }) {
  const dict = useDictionary();
  const t = dict.import;
  const errorText = useErrorText();
  const [name, setName] = useState(query);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const trimmed = name.trim();
  const create = async () => {
    if (trimmed === "" || busy) return;
    setBusy(true);
    setError(null);
    try {
      await onCreate(trimmed);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Frame title={t.createCatTitle} width={420} busy={busy} onClose={onCancel}>
      <input
        ref={field}
        value={name}
        aria-label={t.createCatTitle}
        placeholder={t.categoryPlaceholder}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            void create();
          }
        }}
        style={{ fontSize: 14, padding: "8px 10px", borderRadius: 8, border: "1px solid var(--color-sage)", background: "var(--color-paper)", color: "var(--color-ink)" }}
      />
      {error && (
        <p role="alert" style={{ fontSize: 12.5, color: "var(--color-terracotta)", margin: "8px 0 0" }}>
          {error}
        </p>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <button type="button" style={button} disabled={busy} onClick={onCancel}>
          {dict.common.cancel}
        </button>
        <button
          type="button"
          style={{ ...primary, opacity: trimmed === "" || busy ? 0.4 : 1 }}
          disabled={trimmed === "" || busy}
          onClick={() => void create()}
        >
          {dict.common.add}
        </button>
      </div>
    </Frame>
  );
}

interface StartYearProps {
  check: StartYearCheck;
  busy: boolean;
  onExtend(): void;
  onSkip(): void;
  onCancel(): void;
}

export function ImportStartYearDialog({ check, busy, onExtend, onSkip, onCancel }: StartYearProps) {
  const dict = useDictionary();
  const t = dict.startYear;
  const message = fill(fill(fill(t.importMessage, "count", check.count), "boundary", check.start_year), "earliest", check.earliest_year);
  const stacked = { ...button, width: "100%" };
  return (
    <Frame title={t.importTitle} width={420} busy={busy} onClose={onCancel}>
      <p style={{ fontSize: 13.5, color: "var(--color-ink-2)", margin: "0 0 16px", lineHeight: 1.5 }}>{message}</p>
      <div className="flex flex-col gap-2">
        <button type="button" style={{ ...primary, width: "100%" }} disabled={busy} onClick={onExtend}>
          {fill(t.extendAndImport, "earliest", check.earliest_year)}
        </button>
        <button type="button" style={stacked} disabled={busy} onClick={onSkip}>
          {t.skipRows}
        </button>
        <button type="button" style={{ ...stacked, border: "none", color: "var(--color-ink-mute)" }} disabled={busy} onClick={onCancel}>
          {t.cancel}
        </button>
      </div>
    </Frame>
  );
}
