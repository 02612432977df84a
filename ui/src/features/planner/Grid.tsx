import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type KeyboardEvent,
  type MouseEvent,
} from "react";
import { categoryChange, mergeCategories, type Category, type CategoryChange, type Id } from "../../commands";
import { createPortal } from "react-dom";
import { ColorPicker } from "../../components/ColorPicker";
import { edgeLine } from "../../components/color";
import { usePageTheme } from "../../stores/settings";
import { CategorySharingDialog } from "./CategorySharingDialog";
import { useConfirm } from "../../components/ConfirmProvider";
import { fill, monthNames, shortMonthNames, useDictionary, useLanguage } from "../../i18n";
import { reportFailure, runWrite } from "../../lib/failures";
import { centsToInput, formatMoney, parseMoney } from "../../lib/money";
import { categoryWrites, currentCategories } from "../../data/categories";
import { afterWrite, staleAfter } from "../../lib/query";
import {
  PLANNER_COLORS,
  PLANNER_GROUPS,
  PLANNER_MONTHS,
  YEAR_COLUMN,
  cellLook,
  createCoalescer,
  gridColumns,
  gridMoveOf,
  groupCategories,
  monthHead,
  moveInGrid,
  nextSortOrder,
  previousYearTotal,
  previousYears,
  remainingForMonth,
  remainingForPreviousYear,
  remainingTone,
  resolvePosition,
  sharePercentText,
  showDebtGroup,
  toneVar,
  typicalPeriodLabel,
  type Budget,
  type GridPosition,
  type GridRow,
  type Lookups,
  type PlannerGroup,
  type Typical,
} from "./rules";

interface GridProps {
  personId: Id;
  activeYear: number;
  startYear: number;
  currentYear: number;
  categories: Category[];
  lookups: Lookups;
  previous: Map<number, Budget[]>;
  typical: Map<Id, Typical>;
  hasActiveDebts: boolean;
  editMode: boolean;
  showPrevious: boolean;
  focused: number | null;
  onTogglePrevious(): void;
  onOpenYear(year: number): void;
  onOpenNextYear(): void;
  onFocus(month: number): void;
  onSave(categoryId: Id, month: number, cents: number): void;
  /** The grid's one keyboard stop, kept by the screen so that it outlives a year's loading. */
  active: GridPosition | null;
  /** Moves the keyboard stop; with `focus` the grid also puts the focus there once it is drawn. */
  onActive(position: GridPosition, focus: boolean): void;
  /** True while the screen asked for the focus in the grid and the grid has not yet put it there. */
  wantFocus: boolean;
  onFocusPlaced(): void;
  /** Page Up and Page Down: one year back or forward. */
  onYearStep(delta: number): void;
}

/** What a cell tells the grid: opened by a click, and its editor's end. */
interface CellEvents {
  open(categoryId: Id, month: number): void;
  finish(categoryId: Id, month: number, how: "enter" | "escape" | "blur", text: string): void;
}

/** The attribute that marks each place of the grid's keyboard stop: "row:column". */
const navKey = (row: GridRow, col: number) => `${row}:${col}`;

function parseNav(value: string | undefined): GridPosition | null {
  if (!value) return null;
  const [row, col] = value.split(":");
  if (row === undefined || col === undefined) return null;
  return { row: row === "head" ? "head" : Number(row), col: Number(col) };
}

// Positioned, so that the whole name a screen reader hears stays inside the grid's scrolling box.
const NAV_BUTTON: CSSProperties = {
  position: "relative",
  font: "inherit",
  color: "inherit",
  letterSpacing: "inherit",
  width: "100%",
  textAlign: "inherit",
  cursor: "pointer",
};

/** The category column: 180 px, and more of a wide window, where long names have room beside the months. */
const NAME_COLUMN = "clamp(180px, 13vw, 280px)";

const FIRST: CSSProperties = {
  position: "sticky",
  left: 0,
  zIndex: 1,
  width: NAME_COLUMN,
  minWidth: NAME_COLUMN,
  maxWidth: NAME_COLUMN,
  background: "var(--color-paper)",
  borderRight: "1px solid var(--rule-soft)",
  textAlign: "left",
};
const NUM: CSSProperties = { textAlign: "right", fontFamily: "var(--font-mono)", fontSize: 12.5, padding: "5px 8px", whiteSpace: "nowrap" };
const ROW_LINE: CSSProperties = { borderBottom: "1px solid var(--rule-soft)" };

function amountOrDash(cents: number): string {
  return cents > 0 ? formatMoney(cents) : "—";
}

const MERGE_STALE = staleAfter("categories:changed", "transactions:updated");

/** Sends a category with every field as it stands and only the given ones replaced. */
function updateCategory(category: Category, change: Partial<Pick<CategoryChange, "name" | "color">>) {
  return categoryWrites.update({ ...categoryChange(category), ...change });
}

export function PlannerGrid(props: GridProps) {
  const { activeYear, startYear, currentYear, categories, lookups, previous, editMode, showPrevious, focused } = props;
  const dict = useDictionary();
  const t = dict.planner;
  const language = useLanguage();
  const shortNames = shortMonthNames(language);
  const fullNames = monthNames(language);
  const [adding, setAdding] = useState<PlannerGroup | null>(null);
  const [editing, setEditing] = useState<{ categoryId: Id; month: number; seed: string | null } | null>(null);
  const table = useRef<HTMLTableElement>(null);
  const [picker, setPicker] = useState<{ id: Id; left: number; bottom: number } | null>(null);
  const [colorOverride, setColorOverride] = useState<Map<Id, string>>(new Map());
  const coalescers = useRef(new Map<Id, (color: string) => void>());

  const isCurrentYear = activeYear === currentYear;
  const currentMonth = new Date().getMonth() + 1;
  const years = startYear < activeYear && showPrevious ? previousYears(startYear, activeYear) : [];
  const liveCategories = categories.filter((c) => c.flow_type_group !== "internal_transfer");
  const colSpan = 1 + years.length + 12 + 1;

  // An override shows a chosen colour while its write is on its way; it goes once the store holds that colour.
  useEffect(() => {
    setColorOverride((m) => {
      const next = new Map([...m].filter(([id, color]) => categories.find((c) => c.id === id)?.color !== color));
      return next.size === m.size ? m : next;
    });
  }, [categories]);

  const changeColor = (category: Category, color: string) => {
    setColorOverride((m) => new Map(m).set(category.id, color));
    let send = coalescers.current.get(category.id);
    if (!send) {
      send = createCoalescer<string>((value) => {
        const fresh = currentCategories().find((c) => c.id === category.id);
        return fresh ? updateCategory(fresh, { color: value }) : Promise.resolve();
      }, reportFailure);
      coalescers.current.set(category.id, send);
    }
    send(color);
  };

  // The current year opens scrolled to this month, with the month before it beside the names; December thereby
  // shows the year's total too. Only the first time the grid has rows: a later scroll is the person's own.
  const scroller = useRef<HTMLDivElement>(null);
  const scrolledToMonth = useRef(false);
  useLayoutEffect(() => {
    if (scrolledToMonth.current || !isCurrentYear || liveCategories.length === 0) return;
    const box = scroller.current;
    const head = box?.querySelector<HTMLElement>(`[data-testid="month-head-${currentMonth}"]`);
    const nameHead = box?.querySelector<HTMLElement>("th");
    if (!box || !head || !nameHead) return;
    scrolledToMonth.current = true;
    box.scrollLeft = Math.max(0, head.offsetLeft - nameHead.offsetWidth - (currentMonth > 1 ? 84 : 0));
  });

  const monthBg = (m: number): string | undefined =>
    focused === m ? "var(--color-paper-3)" : isCurrentYear && m === currentMonth ? "var(--color-paper-2)" : undefined;
  const monthWidth = (m: number) => (focused === m ? 120 : 84);

  const groups = PLANNER_GROUPS.filter(
    (g) => g !== "debt_payment" || showDebtGroup(editMode, props.hasActiveDebts, groupCategories(liveCategories, g), lookups),
  );

  const remainingMonths = PLANNER_MONTHS.map((m) => remainingForMonth(liveCategories, lookups, m));
  const remainingYear = remainingMonths.reduce((a, b) => a + b, 0);
  const pickerCategory = picker ? categories.find((c) => c.id === picker.id) : undefined;

  // The grid is one keyboard stop: the arrow keys move a roving focus over the month heads and the cells.
  const navCols = gridColumns(years, activeYear);
  const navRows: GridRow[] = ["head", ...groups.flatMap((g) => groupCategories(liveCategories, g).map((c) => c.id))];
  const active = resolvePosition(props.active, navRows, navCols, isCurrentYear ? currentMonth : 1);

  const { wantFocus, onFocusPlaced } = props;
  useEffect(() => {
    if (!wantFocus || editing) return;
    const target = table.current?.querySelector<HTMLElement>(`[data-nav="${navKey(active.row, active.col)}"]`);
    if (!target) return;
    target.focus();
    onFocusPlaced();
  });

  const startEditing = (categoryId: Id, month: number, seed: string | null) => {
    if (lookups.locked(month)) return;
    props.onActive({ row: categoryId, col: month }, false);
    setEditing({ categoryId, month, seed });
  };

  // The cells are drawn again only when what they show changes, so they reach the grid through one stable object
  // that always calls the grid as it stands.
  const latest = useRef({ startEditing, finish: (_c: Id, _m: number, _h: "enter" | "escape" | "blur", _t: string) => {} });
  useLayoutEffect(() => {
    latest.current = {
      startEditing,
      finish: (categoryId, month, how, text) => {
        const value = cellInputValue(text);
        if (how !== "escape" && value !== null && value >= 0 && value !== lookups.manual(categoryId, month)) {
          props.onSave(categoryId, month, value);
        }
        if (how === "blur") {
          setEditing((e) => (e?.categoryId === categoryId && e.month === month ? null : e));
          return;
        }
        // Enter goes on to the next month's editor, so that a row is typed month after month; at December, or
        // before a locked month, and after Escape the focus stays on a cell.
        const next = how === "enter" && month < 12 ? month + 1 : month;
        if (next !== month && !lookups.locked(next)) {
          props.onActive({ row: categoryId, col: next }, false);
          setEditing({ categoryId, month: next, seed: null });
          return;
        }
        setEditing(null);
        props.onActive({ row: categoryId, col: next }, true);
      },
    };
  });
  const events = useMemo<CellEvents>(
    () => ({
      open: (categoryId, month) => latest.current.startEditing(categoryId, month, null),
      finish: (categoryId, month, how, text) => latest.current.finish(categoryId, month, how, text),
    }),
    [],
  );

  const onGridKey = (e: KeyboardEvent<HTMLTableElement>) => {
    const place = parseNav((e.target as HTMLElement).dataset.nav);
    if (!place || e.altKey) return;
    const move = gridMoveOf(e.key, e.ctrlKey || e.metaKey);
    if (move) {
      e.preventDefault();
      props.onActive(moveInGrid(place, move, navRows, navCols), true);
      return;
    }
    if (e.key === "PageUp" || e.key === "PageDown") {
      e.preventDefault();
      props.onYearStep(e.key === "PageUp" ? -1 : 1);
      return;
    }
    if (place.row === "head" || place.col < 1 || place.col > 12 || e.ctrlKey || e.metaKey) return;
    if (e.key === "Enter" || e.key === "F2") {
      e.preventDefault();
      startEditing(place.row, place.col, null);
    } else if (/^[0-9]$/.test(e.key)) {
      // Typing an amount on a cell starts its editor with that digit.
      e.preventDefault();
      startEditing(place.row, place.col, e.key);
    }
  };
  const onGridFocus = (e: FocusEvent<HTMLTableElement>) => {
    const place = parseNav((e.target as HTMLElement).dataset.nav);
    if (place && (place.row !== active.row || place.col !== active.col)) props.onActive(place, false);
  };
  const tabStop = (row: GridRow, col: number) => (row === active.row && col === active.col ? 0 : -1);

  return (
    <div ref={scroller} data-testid="planner-grid" className="mt-4" style={{ overflowX: "auto", scrollPaddingLeft: NAME_COLUMN }}>
      <table
        ref={table}
        role="grid"
        aria-label={t.gridLabel}
        onKeyDown={onGridKey}
        onFocus={onGridFocus}
        style={{ minWidth: 1100, borderCollapse: "separate", borderSpacing: 0 }}
      >
        <thead>
          <tr style={{ fontSize: 11.5, color: "var(--color-ink-mute)" }}>
            <th style={{ ...FIRST, padding: "6px 8px", fontWeight: 500 }}>
              <span className="flex items-center justify-between">
                {t.category}
                {startYear < activeYear && (
                  <button
                    type="button"
                    data-testid="previous-toggle"
                    title={showPrevious ? t.hidePrevYears : t.showPrevYears}
                    onClick={props.onTogglePrevious}
                    className="rounded px-1"
                    style={{ fontSize: 11, border: "1px solid var(--rule-soft)" }}
                  >
                    {showPrevious ? `${activeYear - 1} ›` : `‹ ${activeYear - 1}`}
                  </button>
                )}
              </span>
            </th>
            {years.map((y) => (
              <th key={y} style={{ ...NUM, background: "var(--color-paper-3)", fontWeight: 500 }}>
                <button
                  type="button"
                  data-nav={navKey("head", y - activeYear)}
                  tabIndex={tabStop("head", y - activeYear)}
                  title={fill(t.expandYear, "year", y)}
                  onClick={() => props.onOpenYear(y)}
                  style={NAV_BUTTON}
                >
                  {y}
                </button>
              </th>
            ))}
            {PLANNER_MONTHS.map((m) => {
              const strong = focused === m || (isCurrentYear && m === currentMonth);
              const monthName = `${fullNames[m - 1]} ${activeYear}`;
              return (
                <th
                  key={m}
                  data-testid={`month-head-${m}`}
                  aria-current={isCurrentYear && m === currentMonth ? "date" : undefined}
                  style={{
                    ...NUM,
                    padding: 0,
                    width: monthWidth(m),
                    minWidth: monthWidth(m),
                    background: monthBg(m),
                    fontWeight: strong ? 600 : 500,
                    color: strong ? "var(--color-ink)" : undefined,
                    borderBottom: focused === m ? "2px solid var(--color-sage)" : undefined,
                    fontFamily: "var(--font-sans)",
                    letterSpacing: "0.05em",
                  }}
                >
                  <button
                    type="button"
                    data-nav={navKey("head", m)}
                    tabIndex={tabStop("head", m)}
                    aria-expanded={focused === m}
                    title={t.clickToFocus}
                    onClick={() => props.onFocus(m)}
                    style={{ ...NAV_BUTTON, padding: NUM.padding }}
                  >
                    {lookups.locked(m) && (
                      <span
                        aria-hidden="true"
                        title={t.lockedBadge}
                        style={{ display: "inline-block", width: 6, height: 6, borderRadius: 6, background: "var(--color-terracotta)", marginRight: 4, verticalAlign: "middle" }}
                      />
                    )}
                    {/* The head shows the month's first letters; a screen reader hears its whole name. */}
                    <span aria-hidden="true">{monthHead(shortNames[m - 1]!)}</span>
                    <span className="sr-only">{lookups.locked(m) ? fill(t.cellLocked, "label", monthName) : monthName}</span>
                  </button>
                </th>
              );
            })}
            <th style={{ ...NUM, minWidth: 110, background: "var(--color-paper-2)", fontWeight: 600, color: "var(--color-ink)" }}>
              <button
                type="button"
                data-nav={navKey("head", YEAR_COLUMN)}
                tabIndex={tabStop("head", YEAR_COLUMN)}
                title={fill(t.openNextYear, "year", activeYear + 1)}
                onClick={props.onOpenNextYear}
                style={NAV_BUTTON}
              >
                {activeYear} ▸
              </button>
            </th>
          </tr>
        </thead>
        <tbody>
          {groups.map((group) => {
            const rows = groupCategories(liveCategories, group);
            const subtotalMonths = PLANNER_MONTHS.map((m) => rows.reduce((s, c) => s + lookups.manual(c.id, m) + lookups.allocation(c.id, m), 0));
            return [
              <tr key={`${group}-head`} data-testid={`group-${group}`}>
                <td style={{ ...FIRST, padding: "14px 8px 4px", fontSize: 11, letterSpacing: "0.08em", textTransform: "uppercase", color: "var(--color-ink-mute)", fontWeight: 500 }}>
                  {dict.flowGroup[group]}
                </td>
                {years.map((y) => (
                  <td key={y} style={{ background: "var(--color-paper-3)" }} />
                ))}
                {PLANNER_MONTHS.map((m) => (
                  <td key={m} style={{ background: isCurrentYear && m === currentMonth ? "var(--color-paper-2)" : undefined }} />
                ))}
                <td style={{ background: "var(--color-paper-2)" }} />
              </tr>,
              ...rows.map((c) => (
                <CategoryRow
                  key={c.id}
                  category={c}
                  siblings={liveCategories.filter((o) => o.flow_type_group === c.flow_type_group && o.id !== c.id)}
                  color={colorOverride.get(c.id) ?? c.color}
                  pickerOpen={picker?.id === c.id}
                  onDot={(rect) =>
                    setPicker((open) => (open?.id === c.id ? null : { id: c.id, left: rect.left, bottom: window.innerHeight - rect.top + 8 }))
                  }
                  years={years}
                  grid={props}
                  monthBg={monthBg}
                  monthWidth={monthWidth}
                  activeCol={active.row === c.id ? active.col : null}
                  editing={editing?.categoryId === c.id ? { month: editing.month, seed: editing.seed } : null}
                  monthNames={fullNames}
                  events={events}
                />
              )),
              editMode ? (
                <tr key={`${group}-add`}>
                  <td colSpan={colSpan} style={{ padding: "3px 8px", ...ROW_LINE }}>
                    {adding === group ? (
                      <AddCategoryRow group={group} categories={liveCategories} onClose={() => setAdding(null)} />
                    ) : (
                      <button type="button" onClick={() => setAdding(group)} style={{ fontSize: 12.5, color: "var(--color-ink-mute)", position: "sticky", left: 8 }}>
                        + {t.addCategory}
                      </button>
                    )}
                  </td>
                </tr>
              ) : null,
              <tr key={`${group}-subtotal`} data-testid={`subtotal-${group}`} style={{ fontWeight: 500 }}>
                <td style={{ ...FIRST, padding: "5px 8px", fontSize: 12.5, borderTop: "1px solid var(--rule)" }}>{t.subtotal}</td>
                {years.map((y) => (
                  <td key={y} style={{ ...NUM, background: "var(--color-paper-3)", borderTop: "1px solid var(--rule)" }}>
                    {amountOrDash(rows.reduce((s, c) => s + previousYearTotal(previous.get(y), c.id), 0))}
                  </td>
                ))}
                {PLANNER_MONTHS.map((m, i) => (
                  <td key={m} style={{ ...NUM, background: monthBg(m), borderTop: "1px solid var(--rule)" }}>
                    {amountOrDash(subtotalMonths[i]!)}
                  </td>
                ))}
                <td style={{ ...NUM, background: "var(--color-paper-2)", borderTop: "1px solid var(--rule)" }}>
                  {formatMoney(subtotalMonths.reduce((a, b) => a + b, 0))}
                </td>
              </tr>,
            ];
          })}
          <tr data-testid="remaining-row" style={{ fontWeight: 600 }}>
            <td
              style={{ ...FIRST, padding: "10px 8px", fontSize: 12.5, borderTop: "2px solid var(--rule)" }}
              title={language === "nl" ? "Boven: begroot resterend. Onder: werkelijk netto." : "Top: budgeted remaining. Bottom: actual net."}
            >
              {t.remainingToAllocate}
            </td>
            {years.map((y) => {
              const value = remainingForPreviousYear(liveCategories, previous.get(y) ?? []);
              return (
                <td key={y} style={{ ...NUM, background: "var(--color-paper-3)", borderTop: "2px solid var(--rule)", color: value < 0 ? "var(--color-terracotta)" : "var(--color-ink-mute)" }}>
                  {formatMoney(value)}
                </td>
              );
            })}
            {PLANNER_MONTHS.map((m, i) => (
              <td
                key={m}
                data-testid={`remaining-${m}`}
                style={{
                  ...NUM,
                  borderTop: "2px solid var(--rule)",
                  color: toneVar(remainingTone(remainingMonths[i]!)),
                  background: isCurrentYear && m === currentMonth ? "var(--color-paper-2)" : undefined,
                }}
              >
                {formatMoney(remainingMonths[i]!)}
              </td>
            ))}
            <td
              data-testid="remaining-year"
              style={{ ...NUM, borderTop: "2px solid var(--rule)", background: "var(--color-paper-2)", color: remainingYear < 0 ? "var(--color-terracotta)" : "var(--color-ink)" }}
            >
              {formatMoney(remainingYear)}
            </td>
          </tr>
        </tbody>
      </table>
      {picker && pickerCategory && (
        <>
          <div data-testid="picker-layer" onClick={() => setPicker(null)} style={{ position: "fixed", inset: 0, zIndex: 50 }} />
          <div
            className="rounded-lg"
            style={{
              position: "fixed",
              left: picker.left,
              bottom: picker.bottom,
              width: 240,
              zIndex: 51,
              padding: 10,
              background: "var(--color-paper)",
              border: "1px solid var(--rule)",
              boxShadow: "0 8px 24px rgba(0,0,0,0.18)",
            }}
          >
            <ColorPicker
              value={colorOverride.get(pickerCategory.id) ?? pickerCategory.color}
              presets={PLANNER_COLORS}
              onChange={(color) => changeColor(pickerCategory, color)}
            />
          </div>
        </>
      )}
    </div>
  );
}

interface CategoryRowProps {
  category: Category;
  siblings: Category[];
  color: string | null;
  pickerOpen: boolean;
  onDot(rect: DOMRect): void;
  years: number[];
  grid: GridProps;
  monthBg(m: number): string | undefined;
  monthWidth(m: number): number;
  /** The column of the grid's keyboard stop when it lies in this row. */
  activeCol: number | null;
  editing: { month: number; seed: string | null } | null;
  monthNames: readonly string[];
  events: CellEvents;
}

function CategoryRowView({
  category,
  siblings,
  color,
  pickerOpen,
  onDot,
  years,
  grid,
  monthBg,
  monthWidth,
  activeCol,
  editing,
  monthNames,
  events,
}: CategoryRowProps) {
  const dict = useDictionary();
  const t = dict.planner;
  const shortMonths = shortMonthNames(useLanguage());
  const confirm = useConfirm();
  const { lookups, editMode } = grid;
  const [renaming, setRenaming] = useState(false);
  const [nameText, setNameText] = useState(category.name);
  const [sharing, setSharing] = useState(false);
  const typical = grid.typical.get(category.id);
  const dotColor = color ?? "var(--color-ink-mute)";
  const dotEdge = edgeLine(color, usePageTheme());

  const finishRename = () => {
    if (!renaming) return;
    setRenaming(false);
    const trimmed = nameText.trim();
    if (trimmed !== "" && trimmed !== category.name) void runWrite(() => updateCategory(category, { name: trimmed }));
  };

  const merge = async (targetId: Id) => {
    const target = siblings.find((c) => c.id === targetId);
    if (!target) return;
    const yes = await confirm({
      message: fill(fill(t.mergeConfirm, "source", category.name), "target", target.name),
      confirmLabel: t.mergeAction,
    });
    if (!yes) return;
    // A merge moves the source's transactions and budgets too: their answers are loaded again with the categories.
    await runWrite(() => afterWrite(() => mergeCategories(category.id, target.id), MERGE_STALE));
  };

  const remove = async () => {
    const yes = await confirm({ message: fill(t.deleteConfirm, "name", category.name), confirmLabel: dict.common.delete, destructive: true });
    if (yes) await runWrite(() => categoryWrites.delete(category.id));
  };

  const yearManual = PLANNER_MONTHS.reduce((s, m) => s + lookups.manual(category.id, m), 0);
  const yearAlloc = PLANNER_MONTHS.reduce((s, m) => s + lookups.allocation(category.id, m), 0);
  const yearTracked = PLANNER_MONTHS.reduce((s, m) => s + lookups.tracked(category.id, m), 0);
  const yearLook = cellLook(yearManual + yearAlloc, yearAlloc, yearTracked);

  return (
    <tr data-testid="category-row" data-category={category.name} className="group" style={ROW_LINE}>
      <th scope="row" style={{ ...FIRST, padding: "4px 8px", fontSize: 13, fontWeight: 400 }}>
        <span className="flex items-center gap-2">
          {/* The name keeps the first line; the share badge and the typical month follow it there while they fit,
              and otherwise go together to a second line, so that the fixed column never squeezes the name away. */}
          <span className="flex min-w-0 flex-1 flex-wrap items-center gap-x-2">
            <span className="flex min-w-0 items-center gap-2" style={{ flex: "1 1 auto" }}>
              <button
                type="button"
                aria-label={fill(t.categoryColor, "name", category.name)}
                disabled={!editMode}
                onClick={(e) => onDot(e.currentTarget.getBoundingClientRect())}
                style={{
                  width: 12,
                  height: 12,
                  minWidth: 12,
                  borderRadius: 12,
                  background: dotColor,
                  boxShadow: [dotEdge, `0 0 0 3px color-mix(in srgb, ${dotColor} 20%, transparent)`].filter(Boolean).join(", "),
                  outline: pickerOpen ? "2px solid var(--color-sage)" : "none",
                  outlineOffset: 2,
                  cursor: editMode ? "pointer" : "default",
                }}
              />
              {renaming ? (
                <input
                  autoFocus
                  aria-label={fill(t.rename, "name", category.name)}
                  value={nameText}
                  onChange={(e) => setNameText(e.target.value)}
                  onBlur={finishRename}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") finishRename();
                    else if (e.key === "Escape") {
                      setNameText(category.name);
                      setRenaming(false);
                    }
                  }}
                  style={{ fontSize: 13, width: 110, padding: "1px 4px", border: "1px solid var(--rule)", background: "var(--color-paper)" }}
                />
              ) : (
                <span
                  data-testid="category-name"
                  className="min-w-0 flex-1 truncate"
                  title={category.name}
                  onClick={() => {
                    if (!editMode) return;
                    setNameText(category.name);
                    setRenaming(true);
                  }}
                  style={{ cursor: editMode ? "text" : "default" }}
                >
                  {category.name}
                </span>
              )}
            </span>
            {((category.scope === "shared" && !renaming) || (!editMode && typical)) && (
              <span className="ml-auto flex shrink-0 items-center gap-2">
                {category.scope === "shared" && !renaming && (
                  <span
                    data-testid="shared-badge"
                    className="rounded-full"
                    style={{ fontSize: 10.5, padding: "0 6px", whiteSpace: "nowrap", color: "var(--color-indigo)", border: "1px solid color-mix(in srgb, var(--color-indigo) 40%, transparent)" }}
                  >
                    {fill(t.sharedBadge, "percent", sharePercentText(category))}
                  </span>
                )}
                {!editMode && typical && (
                  <span
                    data-testid="typical-hint"
                    title={fill(
                      fill(
                        fill(fill(t.typicalHint, "amount", formatMoney(typical.average_monthly)), "period", typicalPeriodLabel(typical, shortMonths)),
                        "sample",
                        typical.active_months,
                      ),
                      "months",
                      typical.months,
                    )}
                    style={{ fontSize: 11, color: "var(--color-ink-faint)", fontFamily: "var(--font-mono)", whiteSpace: "nowrap" }}
                  >
                    ~{formatMoney(typical.average_monthly)}
                  </span>
                )}
              </span>
            )}
          </span>
          {editMode && !renaming && (
            // Shown while the row is hovered or holds the focus, and while its sharing dialog is open, so that the
            // focus can come back to the button that opened it.
            <span className={`${sharing ? "visible" : "invisible"} flex items-center gap-1 group-hover:visible group-focus-within:visible`}>
              <select
                aria-label={t.mergeInto}
                title={t.mergeInto}
                value=""
                onChange={(e) => void merge(Number(e.target.value))}
                style={{ fontSize: 11, width: 22, padding: 0, border: "1px solid var(--rule-soft)", background: "var(--color-paper)" }}
              >
                <option value="">{t.mergeInto}</option>
                {siblings.map((s) => (
                  <option key={s.id} value={s.id}>
                    → {s.name}
                  </option>
                ))}
              </select>
              <button
                type="button"
                aria-label={fill(t.sharing, "name", category.name)}
                title={fill(t.sharing, "name", category.name)}
                onClick={() => setSharing(true)}
                style={{ color: "var(--color-ink-mute)", fontSize: 12, lineHeight: 1 }}
              >
                ⇄
              </button>
              <button
                type="button"
                aria-label={fill(t.deleteCategory, "name", category.name)}
                onClick={() => void remove()}
                style={{ color: "var(--color-terracotta)", fontSize: 14, lineHeight: 1 }}
              >
                ×
              </button>
            </span>
          )}
        </span>
        {/* Laid over the page body, outside the sticky column's stacking order. */}
        {sharing && createPortal(<CategorySharingDialog category={category} onClose={() => setSharing(false)} />, document.body)}
      </th>
      {years.map((y) => {
        const total = previousYearTotal(grid.previous.get(y), category.id);
        return (
          <td
            key={y}
            data-nav={navKey(category.id, y - grid.activeYear)}
            tabIndex={activeCol === y - grid.activeYear ? 0 : -1}
            aria-label={fill(fill(fill(t.cellLabel, "category", category.name), "month", String(y)), "amount", total > 0 ? formatMoney(total) : t.cellNothing)}
            style={{ ...NUM, background: "var(--color-paper-3)", color: "var(--color-ink-mute)" }}
          >
            {amountOrDash(total)}
          </td>
        );
      })}
      {PLANNER_MONTHS.map((m) => (
        <PlannerCell
          key={m}
          category={category}
          month={m}
          monthName={`${monthNames[m - 1]} ${grid.activeYear}`}
          lookups={lookups}
          focused={grid.focused === m}
          background={monthBg(m)}
          width={monthWidth(m)}
          active={activeCol === m}
          editing={editing?.month === m ? { seed: editing.seed } : null}
          events={events}
          onSave={grid.onSave}
        />
      ))}
      <td
        data-testid="year-total"
        data-nav={navKey(category.id, YEAR_COLUMN)}
        tabIndex={activeCol === YEAR_COLUMN ? 0 : -1}
        aria-label={fill(
          fill(fill(t.cellLabel, "category", category.name), "month", String(grid.activeYear)),
          "amount",
          yearLook.amount !== null ? formatMoney(yearLook.amount) : t.cellNothing,
        )}
        title={yearTracked > 0 ? `${t.trackedLabel}: ${formatMoney(yearTracked)}` : undefined}
        style={{ ...NUM, background: "var(--color-paper-2)", color: toneVar(yearLook.tone) }}
      >
        {yearLook.mark && <span style={{ color: "var(--color-sage)" }}>• </span>}
        {yearLook.amount !== null ? formatMoney(yearLook.amount) : "—"}
      </td>
    </tr>
  );
}

/** What a row shows, as one text: a row whose figures and settings are unchanged is not drawn again. */
function rowSignature(p: CategoryRowProps): string {
  const { lookups, previous, typical, focused, editMode, activeYear, currentYear } = p.grid;
  const id = p.category.id;
  const parts: unknown[] = [p.color, p.pickerOpen, editMode, focused, activeYear, currentYear, p.years.join(",")];
  parts.push(p.activeCol, p.editing?.month, p.editing?.seed, p.monthNames[0]);
  parts.push(JSON.stringify(typical.get(id) ?? null));
  for (const m of PLANNER_MONTHS) {
    parts.push(lookups.manual(id, m), lookups.allocation(id, m), lookups.tracked(id, m), lookups.locked(m));
    parts.push(JSON.stringify(lookups.breakdown(id, m)));
  }
  for (const y of p.years) parts.push(previousYearTotal(previous.get(y), id));
  return parts.join("|");
}

const CategoryRow = memo(
  CategoryRowView,
  (a, b) =>
    a.category === b.category &&
    a.events === b.events &&
    a.siblings.length === b.siblings.length &&
    a.siblings.every((s, i) => s === b.siblings[i]) &&
    a.grid.personId === b.grid.personId &&
    rowSignature(a) === rowSignature(b),
);

interface CellProps {
  category: Category;
  month: number;
  monthName: string;
  lookups: Lookups;
  focused: boolean;
  background: string | undefined;
  width: number;
  /** The grid's keyboard stop is on this cell. */
  active: boolean;
  /** The cell's editor is open; a seed is the digit typed on the cell that opened it. */
  editing: { seed: string | null } | null;
  events: CellEvents;
  onSave(categoryId: Id, month: number, cents: number): void;
}

export function cellTooltip(
  t: { breakdownManual: string; breakdownPlanned: string; trackedLabel: string; rightClickToMatch: string },
  manual: number,
  breakdown: { name: string; amount: number }[],
  allocation: number,
  tracked: number,
): string | undefined {
  const lines: string[] = [];
  if (allocation > 0) {
    lines.push(`${t.breakdownManual}: ${formatMoney(manual)}`);
    for (const part of breakdown) lines.push(`• ${part.name}: ${formatMoney(part.amount)}`);
    lines.push(`${t.breakdownPlanned}: ${formatMoney(manual + allocation)}`);
  }
  if (tracked > 0) lines.push(`${t.trackedLabel}: ${formatMoney(tracked)}${allocation === 0 ? ` — ${t.rightClickToMatch}` : ""}`);
  return lines.length > 0 ? lines.join("\n") : undefined;
}

/** The saved value of an edited cell's text: 0 when empty, null (nothing saved) when it does not read as an amount. */
export function cellInputValue(text: string): number | null {
  return text.trim() === "" ? 0 : parseMoney(text);
}

function PlannerCell({ category, month, monthName, lookups, focused, background, width, active, editing, events, onSave }: CellProps) {
  const t = useDictionary().planner;
  const categoryId = category.id;
  const locked = lookups.locked(month);
  const manual = lookups.manual(categoryId, month);
  const allocation = lookups.allocation(categoryId, month);
  const tracked = lookups.tracked(categoryId, month);
  const planned = manual + allocation;
  const look = cellLook(planned, allocation, tracked);
  const label = fill(fill(fill(t.cellLabel, "category", category.name), "month", monthName), "amount", planned > 0 ? formatMoney(planned) : t.cellNothing);

  const onContext = (e: MouseEvent) => {
    if (locked || tracked <= 0) return;
    e.preventDefault();
    onSave(categoryId, month, tracked);
  };

  return (
    <td
      data-testid={`cell-${categoryId}-${month}`}
      data-nav={navKey(categoryId, month)}
      tabIndex={active ? 0 : -1}
      aria-label={locked ? fill(t.cellLocked, "label", label) : label}
      aria-readonly={locked || undefined}
      title={editing ? undefined : cellTooltip(t, manual, lookups.breakdown(categoryId, month), allocation, tracked)}
      onClick={() => {
        if (!editing) events.open(categoryId, month);
      }}
      onContextMenu={onContext}
      style={{ ...NUM, width, minWidth: width, background, cursor: locked ? "default" : "pointer", color: toneVar(look.tone), padding: editing ? "2px 4px" : NUM.padding }}
    >
      {editing ? (
        <CellEditor
          label={label}
          initial={editing.seed ?? (manual > 0 ? centsToInput(manual) : "")}
          seeded={editing.seed !== null}
          onFinish={(how, text) => events.finish(categoryId, month, how, text)}
        />
      ) : (
        <>
          {look.mark && (
            <span title={t.includesCommitment} style={{ color: "var(--color-sage)" }}>
              •{" "}
            </span>
          )}
          {look.amount !== null ? formatMoney(look.amount) : "—"}
          {focused && (
            <span style={{ display: "block", fontSize: 11, color: tracked !== 0 ? "var(--color-ink-mute)" : "var(--color-ink-faint)" }}>
              {tracked !== 0 ? formatMoney(tracked) : "—"}
            </span>
          )}
        </>
      )}
    </td>
  );
}

/**
 * A cell's editor: the manual amount as text. Enter and leaving it save, Escape drops the text; each ends it once.
 * Opened by Enter or a click the whole text is selected, so that typing replaces it; opened by a digit it holds that
 * digit with the caret after it.
 */
function CellEditor({ label, initial, seeded, onFinish }: { label: string; initial: string; seeded: boolean; onFinish(how: "enter" | "escape" | "blur", text: string): void }) {
  const [text, setText] = useState(initial);
  const done = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const field = input.current;
    if (!field) return;
    field.focus();
    if (seeded) field.setSelectionRange(field.value.length, field.value.length);
    else field.select();
    // Only the opening places the caret.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const finish = (how: "enter" | "escape" | "blur") => {
    if (done.current) return;
    done.current = true;
    onFinish(how, text);
  };
  return (
    <input
      ref={input}
      aria-label={label}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => finish("blur")}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          finish("enter");
        } else if (e.key === "Escape") {
          // The grid's Escape is this editor's; the screen's own (the month panel's) is not reached.
          e.preventDefault();
          e.stopPropagation();
          finish("escape");
        }
      }}
      inputMode="decimal"
      style={{ width: "100%", textAlign: "right", fontFamily: "var(--font-mono)", fontSize: 12.5, padding: "2px 4px", border: "1px solid var(--color-sage)", background: "var(--color-paper)", color: "var(--color-ink)" }}
    />
  );
}

function AddCategoryRow({ group, categories, onClose }: { group: PlannerGroup; categories: Category[]; onClose(): void }) {
  const dict = useDictionary();
  const [text, setText] = useState("");
  const trimmed = text.trim();
  const save = async () => {
    if (trimmed === "") return;
    const sortOrder = nextSortOrder(categories, group);
    try {
      await categoryWrites.create({ name: trimmed, flowTypeGroup: group, scope: "personal", splitRatio: 1, sortOrder, color: null });
      setText("");
      onClose();
    } catch (error) {
      // The row stays open so the name can be tried again.
      reportFailure(error);
    }
  };
  return (
    <span className="flex items-center gap-2" style={{ position: "sticky", left: 8, width: 320 }}>
      <span style={{ width: 12, height: 12, borderRadius: 12, background: "var(--color-ink-faint)" }} />
      <input
        autoFocus
        aria-label={dict.planner.categoryName}
        placeholder={dict.planner.categoryName}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") void save();
          else if (e.key === "Escape") onClose();
        }}
        onBlur={() => {
          if (text.trim() === "") onClose();
        }}
        style={{ fontSize: 13, padding: "2px 6px", border: "1px solid var(--rule)", background: "var(--color-paper)", flex: 1 }}
      />
      <button
        type="button"
        disabled={trimmed === ""}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => void save()}
        style={{ fontSize: 12, padding: "1px 8px", border: "1px solid var(--rule)", borderRadius: 999, opacity: trimmed === "" ? 0.35 : 1 }}
      >
        {dict.common.save}
      </button>
    </span>
  );
}
