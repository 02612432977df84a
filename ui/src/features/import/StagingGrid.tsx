// The staging grid: the rows of the batch under review, drawn in rank order. Only the rows in and near view are
// built, so a batch of thousands of rows stays as quick to draw and to step through as a short one.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useStore } from "zustand";
import type { Category, Id } from "../../commands";
import { fill, type Dictionary } from "../../i18n";
import { formatMoney } from "../../lib/money";
import { optionTexts, type ImportController } from "./controller";
import { typeLabelOf } from "./dialogs";
import {
  completionOf,
  dayMonth,
  dayMonthYear,
  displayOrder,
  flowTypeOf,
  holdsSeveralAccounts,
  isLocked,
  otherAccountRows,
  reachesBeyondYear,
  rowsTakingPart,
  rowReason,
  optionsFor,
  optionWindowStart,
  placePicker,
  VISIBLE_OPTIONS,
  type Field,
  type PickerOption,
  type Placement,
  type StagingRow,
} from "./rules";

export const ROW_HEIGHT = 44;
const HEADER_HEIGHT = 32;
const OVERSCAN = 12;
/** The grid's columns; the date column is wider while the dates show their year. */
const columns = (withYear: boolean) => `32px ${withYear ? 84 : 64}px minmax(200px, 600px) 108px 150px 28px 100px`;

interface RowProps {
  row: StagingRow;
  /** The row belongs to another of the file's own accounts than the one imported into. */
  otherAccount: boolean;
  /** The row's place among the grid's rows, the header being the first. */
  rowIndex: number;
  /** The batch reaches beyond the current year: every date shows its year. */
  withYear: boolean;
  top: number;
  striped: boolean;
  active: boolean;
  field: Field | null;
  flash: boolean;
  split: boolean;
  categoryName: string | null;
  typed: string | null;
  completion: string;
  dict: Dictionary;
  controller: ImportController;
}

/** One of a row's two field buttons (type, category): a click opens that field's picker on the row. It is lit while
 *  its field is the one being picked on the active row. */
function FieldButton({
  rowId,
  field,
  pickedField,
  disabled,
  color,
  controller,
  children,
}: {
  rowId: Id;
  field: Field;
  pickedField: Field | null;
  disabled: boolean;
  color: string;
  controller: ImportController;
  children: ReactNode;
}) {
  const lit = pickedField === field;
  return (
    <button
      type="button"
      tabIndex={-1}
      disabled={disabled}
      data-field-button={field}
      data-anchor={lit ? "true" : undefined}
      onClick={(e) => {
        e.stopPropagation();
        controller.clickField(rowId, field);
      }}
      style={{
        width: "100%",
        textAlign: "left",
        fontSize: 12.5,
        padding: "4px 8px",
        borderRadius: 6,
        border: `1px solid ${lit ? "var(--color-sage)" : "var(--rule-soft)"}`,
        boxShadow: lit ? "0 0 0 2px color-mix(in srgb, var(--color-sage) 30%, transparent)" : "none",
        background: "transparent",
        overflow: "hidden",
        whiteSpace: "nowrap",
        textOverflow: "ellipsis",
        cursor: disabled ? "default" : "pointer",
        color,
      }}
    >
      {children}
    </button>
  );
}

const GridRow = memo(function GridRow({
  row,
  otherAccount,
  rowIndex,
  withYear,
  top,
  striped,
  active,
  field,
  flash,
  split,
  categoryName,
  typed,
  completion,
  dict,
  controller,
}: RowProps) {
  const t = dict.import;
  // Duplicates, lines of 0,00, lines the backend could not read and the rows of the file's other accounts are shown
  // for completeness but are not imported, so they cannot be edited.
  const duplicate = otherAccount || isLocked(row);
  const reason = otherAccount ? fill(t.fromAccount, "number", row.own_account ?? "") : rowReason(row, t);
  const inflow = flowTypeOf(row) === "inflow";
  const background = flash
    ? "color-mix(in srgb, var(--color-sage) 16%, transparent)"
    : active
      ? "var(--rule-soft)"
      : striped
        ? "var(--color-paper-2)"
        : "transparent";
  const name = row.raw_counterparty ?? row.raw_description ?? "—";
  const typeText = typeLabelOf(dict, flowTypeOf(row), row.is_refund);
  // A line that is never imported is drawn in the quiet ink, which still reads against the page; its reason keeps
  // its own colour.
  const ink = (colour: string) => (duplicate ? "var(--color-ink-mute)" : colour);
  const fieldButton = { rowId: row.id, pickedField: active ? field : null, disabled: duplicate, controller };
  return (
    <div
      role="row"
      aria-rowindex={rowIndex}
      aria-disabled={duplicate || undefined}
      data-testid="staged-row"
      data-row-id={row.id}
      data-other-account={otherAccount ? "true" : undefined}
      data-active={active ? "true" : undefined}
      title={row.source_line != null ? fill(t.lineInFile, "line", row.source_line) : undefined}
      className={duplicate ? "staged-row" : "staged-row staged-row-live"}
      onClick={() => controller.clickRow(row.id)}
      style={{
        position: "absolute",
        top,
        left: 0,
        right: 0,
        height: ROW_HEIGHT,
        display: "grid",
        gridTemplateColumns: columns(withYear),
        alignItems: "center",
        columnGap: 8,
        padding: "0 8px",
        fontSize: 13,
        background,
        boxShadow: active ? "inset 3px 0 0 var(--color-sage)" : "none",
        pointerEvents: duplicate ? "none" : "auto",
      }}
    >
      <span role="gridcell" className="flex">
        <input
          type="checkbox"
          aria-label={dict.import.confirmed}
          checked={row.is_confirmed && !duplicate}
          disabled={duplicate}
          onClick={(e) => e.stopPropagation()}
          onChange={() => void controller.toggleConfirm(row)}
          style={{ accentColor: "var(--color-sage)" }}
        />
      </span>
      <span role="gridcell" className="font-mono" style={{ fontSize: 12, color: ink("var(--color-ink-2)") }}>
        {row.parsed_date ? (withYear ? dayMonthYear(row.parsed_date) : dayMonth(row.parsed_date)) : (row.raw_date ?? "—")}
      </span>
      <span role="gridcell" className="min-w-0" style={{ lineHeight: 1.25 }}>
        <span className="block truncate" style={{ color: ink("var(--color-ink)") }}>
          {name}
        </span>
        {/* Why a line is greyed leads its second line; the description follows it as far as it fits. A reason wider
            than the cell ends in an ellipsis, whole on hover, instead of running under the next cells. */}
        {(reason !== null || (row.raw_counterparty && row.raw_description)) && (
          <span className="flex min-w-0 items-baseline gap-1.5" style={{ fontSize: 11 }}>
            {reason !== null && (
              <span data-testid="row-reason" title={reason} className="min-w-0 truncate" style={{ color: "var(--color-terracotta)", fontSize: 11.5, flex: "0 1 auto" }}>
                {reason}
              </span>
            )}
            {row.raw_counterparty && row.raw_description && (
              <span className="min-w-0 truncate" style={{ color: "var(--color-ink-mute)", flex: "1 1 0" }}>
                {row.raw_description}
              </span>
            )}
          </span>
        )}
      </span>
      <span role="gridcell" className="min-w-0">
        <FieldButton {...fieldButton} field="type" color={ink(inflow ? "var(--color-sage)" : "var(--color-ink)")}>
          {typeText}
        </FieldButton>
      </span>
      <span role="gridcell" className="min-w-0">
        <FieldButton {...fieldButton} field="category" color={ink("var(--color-ink)")}>
          {typed !== null ? (
            <>
              <b style={{ fontWeight: 600 }}>{typed}</b>
              <span style={{ color: "var(--color-ink-mute)" }}>{completion}</span>
            </>
          ) : split ? (
            <span
              className="rounded-full"
              style={{ fontSize: 11, padding: "1px 8px", border: "1px solid var(--color-indigo)", color: "var(--color-indigo)" }}
            >
              {dict.split.badge}
            </span>
          ) : categoryName !== null ? (
            categoryName
          ) : (
            <span style={{ color: "var(--color-ink-mute)" }}>{t.categoryPlaceholder}</span>
          )}
        </FieldButton>
      </span>
      <span role="gridcell">
        {active && !duplicate && (
          <button
            type="button"
            tabIndex={-1}
            title={split ? dict.split.editAction : dict.split.splitAction}
            aria-label={split ? dict.split.editAction : dict.split.splitAction}
            onClick={(e) => {
              e.stopPropagation();
              void controller.openSplit(row);
            }}
            className="rounded-full"
            style={{
              width: 22,
              height: 22,
              fontSize: 11,
              fontWeight: 600,
              border: `1px solid ${split ? "var(--color-indigo)" : "var(--rule)"}`,
              color: split ? "var(--color-indigo)" : "var(--color-ink-2)",
              background: "var(--color-paper)",
            }}
          >
            S
          </button>
        )}
      </span>
      <span role="gridcell" className="font-mono" style={{ textAlign: "right", fontSize: 12.5, color: ink(inflow ? "var(--color-sage)" : "var(--color-ink)") }}>
        {row.parsed_amount !== null ? formatMoney(row.parsed_amount) : (row.raw_amount ?? "—")}
      </span>
    </div>
  );
});

interface GridProps {
  controller: ImportController;
  dict: Dictionary;
  summary: React.RefObject<HTMLElement | null>;
}

export function StagingGrid({ controller, dict, summary }: GridProps) {
  const { store } = controller;
  const rows = useStore(store, (s) => s.rows);
  const own = useStore(store, (s) => s.ownAccount);
  const categories = useStore(store, (s) => s.categories);
  const splitIds = useStore(store, (s) => s.splitIds);
  const flash = useStore(store, (s) => s.flash);
  const activeId = useStore(store, (s) => s.activeId);
  const field = useStore(store, (s) => s.field);
  const picker = useStore(store, (s) => s.picker);
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(600);

  // The rows of the file's other accounts come last, after every row of this account.
  const others = useMemo(() => otherAccountRows(rows, own), [rows, own]);
  const ordered = useMemo(() => [...displayOrder(rowsTakingPart(rows, own)), ...others], [rows, own, others]);
  const elsewhere = useMemo(() => new Set<Id>(others.map((row) => row.id)), [others]);
  const withYear = useMemo(() => reachesBeyondYear(rows, new Date().getFullYear()), [rows]);
  const names = useMemo(() => new Map<Id, string>(categories.map((c) => [c.id, c.name])), [categories]);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => setViewport(element.clientHeight || 600);
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);

  // The grid takes the keyboard's focus when the review starts, without scrolling anywhere; not while the question
  // of which of the file's accounts is imported into waits for its answer, which has it then.
  useEffect(() => {
    const { fileAccounts, ownAccount } = store.getState();
    if (holdsSeveralAccounts(fileAccounts) && ownAccount === null) return;
    box.current?.focus({ preventScroll: true });
  }, [store]);

  // The active row is kept in view with the least scrolling; the first open row also brings the summary back.
  useLayoutEffect(() => {
    const element = box.current;
    if (activeId === null || !element) return;
    const index = ordered.findIndex((row) => row.id === activeId);
    if (index === -1) return;
    const first = ordered.find((row) => !isLocked(row) && !elsewhere.has(row.id));
    let target = element.scrollTop;
    if (first?.id === activeId) target = 0;
    else {
      const rowTop = index * ROW_HEIGHT;
      const visible = element.clientHeight - HEADER_HEIGHT;
      if (rowTop < target) target = rowTop;
      else if (rowTop + ROW_HEIGHT > target + visible) target = rowTop + ROW_HEIGHT - visible;
    }
    if (target !== element.scrollTop) {
      element.scrollTop = target;
      setScrollTop(target);
    }
    const frame = requestAnimationFrame(() => {
      if (first?.id === activeId) summary.current?.scrollIntoView({ block: "nearest" });
      else element.querySelector('[data-active="true"]')?.scrollIntoView({ block: "nearest" });
    });
    return () => cancelAnimationFrame(frame);
    // Only a change of the active row moves the view, not every edit of the rows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activeId]);

  const onScroll = () => {
    const element = box.current;
    if (!element) return;
    setScrollTop(element.scrollTop);
  };

  const start = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const end = Math.min(ordered.length, Math.ceil((scrollTop + viewport) / ROW_HEIGHT) + OVERSCAN);
  const typing = picker.open && field === "category" && picker.query !== "";
  const activeRow = activeId === null ? undefined : ordered.find((row) => row.id === activeId);

  const headerCell: CSSProperties = { fontSize: 11, letterSpacing: 0.4, textTransform: "uppercase", color: "var(--color-ink-mute)" };

  return (
    <>
      <div
        ref={box}
        tabIndex={-1}
        role="grid"
        aria-rowcount={ordered.length + 1}
        aria-label={dict.import.gridLabel}
        data-testid="staging-grid"
        onScroll={onScroll}
        style={{
          maxHeight: "calc(100vh - 270px)",
          minHeight: 120,
          overflowY: "auto",
          border: "1px solid var(--rule)",
          borderRadius: 10,
          outline: "none",
          background: "var(--color-paper)",
          position: "relative",
        }}
      >
        <div
          role="row"
          aria-rowindex={1}
          style={{
            position: "sticky",
            top: 0,
            zIndex: 2,
            height: HEADER_HEIGHT,
            display: "grid",
            gridTemplateColumns: columns(withYear),
            alignItems: "center",
            columnGap: 8,
            padding: "0 8px",
            background: "var(--color-paper)",
            borderBottom: "1px solid var(--rule)",
          }}
        >
          <span role="columnheader" title={dict.import.confirmAll} style={headerCell}>
            <span aria-hidden="true">✓</span>
            <span className="sr-only">{dict.import.confirmed}</span>
          </span>
          {[dict.transactions.date, dict.import.name, dict.transactions.type, dict.transactions.category].map((label) => (
            <span key={label} role="columnheader" style={headerCell}>
              {label}
            </span>
          ))}
          <span role="columnheader">
            <span className="sr-only">{dict.split.splitAction}</span>
          </span>
          <span role="columnheader" style={{ ...headerCell, textAlign: "right" }}>
            {dict.transactions.amount}
          </span>
        </div>
        <div style={{ position: "relative", height: ordered.length * ROW_HEIGHT }}>
          {ordered.slice(start, end).map((row, offset) => {
            const index = start + offset;
            const active = row.id === activeId;
            const category = row.suggested_category_id === null ? null : (names.get(row.suggested_category_id) ?? null);
            return (
              <GridRow
                key={row.id}
                row={row}
                otherAccount={elsewhere.has(row.id)}
                rowIndex={index + 2}
                withYear={withYear}
                top={index * ROW_HEIGHT}
                striped={index % 2 === 1}
                active={active}
                field={active ? field : null}
                flash={flash.has(row.id)}
                split={splitIds.has(row.id)}
                categoryName={category}
                typed={active && typing ? picker.query : null}
                completion={active && typing ? completionOf(row, categories, picker.query) : ""}
                dict={dict}
                controller={controller}
              />
            );
          })}
        </div>
      </div>
      {picker.open && activeRow && (
        <OptionList controller={controller} dict={dict} row={activeRow} field={field} categories={categories} query={picker.query} highlight={picker.highlight} />
      )}
    </>
  );
}

interface OptionListProps {
  controller: ImportController;
  dict: Dictionary;
  row: StagingRow;
  field: Field;
  categories: Category[];
  query: string;
  highlight: number;
}

/** The picker's options, drawn over everything under (or above) the active field. */
function OptionList({ controller, dict, row, field, categories, query, highlight }: OptionListProps) {
  const [placement, setPlacement] = useState<Placement | null>(null);
  const options = useMemo(() => optionsFor(row, field, categories, query, optionTexts(dict)), [row, field, categories, query, dict]);

  // Where the active field's button was when the list was placed; the list belongs under that spot.
  const anchorAt = useRef<{ top: number; left: number } | null>(null);
  const anchorRect = () => document.querySelector<HTMLElement>('[data-testid="staging-grid"] [data-anchor="true"]')?.getBoundingClientRect() ?? null;

  const place = useCallback(() => {
    const r = anchorRect();
    anchorAt.current = r ? { top: r.top, left: r.left } : null;
    setPlacement(r ? placePicker({ top: r.top, bottom: r.bottom, left: r.left, width: r.width }, window.innerWidth, window.innerHeight) : null);
  }, []);

  useLayoutEffect(place, [place, row.id, field]);

  useEffect(() => {
    const onResize = () => place();
    // Scrolling the grid or the window moves the field away from the list, which then closes. A scroll event
    // that arrives late from a move made before the list opened leaves the field where it was: it is ignored.
    const onScroll = (event: Event) => {
      if (event.target instanceof Element && event.target.closest("[data-option-list]")) return;
      const r = anchorRect();
      const at = anchorAt.current;
      if (r && at && Math.abs(r.top - at.top) < 0.5 && Math.abs(r.left - at.left) < 0.5) return;
      controller.closePicker();
    };
    const onPress = (event: MouseEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      if (target?.closest("[data-option-list]") || target?.closest("[data-field-button]")) return;
      controller.closePicker();
    };
    window.addEventListener("resize", onResize);
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("mousedown", onPress, true);
    return () => {
      window.removeEventListener("resize", onResize);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("mousedown", onPress, true);
    };
  }, [controller, place]);

  if (!placement || options.length === 0) return null;
  const first = optionWindowStart(highlight, options.length);
  const shown = options.slice(first, first + VISIBLE_OPTIONS);
  const q = [...query].length;

  return createPortal(
    <div
      role="listbox"
      data-option-list
      data-testid="option-list"
      aria-label={field === "category" ? dict.transactions.category : dict.transactions.type}
      style={{
        position: "fixed",
        zIndex: 9999,
        top: placement.top,
        left: placement.left,
        width: placement.width,
        maxHeight: placement.maxHeight,
        overflowY: "auto",
        background: "var(--color-paper)",
        border: "1px solid var(--rule)",
        borderRadius: 6,
        boxShadow: "0 6px 20px rgba(0,0,0,0.14)",
        padding: "4px 0",
      }}
    >
      {shown.map((option: PickerOption, offset) => {
        const index = first + offset;
        const lit = index === highlight;
        const add = option.kind === "addCategory";
        const chars = [...option.label];
        return (
          <div
            key={option.key}
            role="option"
            aria-selected={lit}
            data-option-key={option.key}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => void controller.pick(row.id, option)}
            style={{
              padding: "5px 10px",
              fontSize: 12.5,
              cursor: "pointer",
              whiteSpace: "nowrap",
              overflow: "hidden",
              textOverflow: "ellipsis",
              background: lit ? "var(--rule-soft)" : "transparent",
              color: add ? "var(--color-sage)" : "var(--color-ink)",
              fontWeight: add ? 500 : 400,
            }}
          >
            {add ? (
              option.label
            ) : (
              <>
                <b style={{ fontWeight: 600 }}>{chars.slice(0, q).join("")}</b>
                {chars.slice(q).join("")}
              </>
            )}
          </div>
        );
      })}
    </div>,
    document.body,
  );
}

