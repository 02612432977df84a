// The planner's pure rules: the lookups the grid derives from the loaded lists, the texts and colours of its
// cells, the months that copy and fill forward work on, and the small filters of the side panels.
import type {
  CommitmentAllocation as Allocation,
  Budget as BudgetRecord,
  Category,
  FlowType,
  Id,
  RecurringSuggestion,
  CommitmentReserve as Reserve,
  CategoryMonthTotal as TrackedRow,
  CategoryTypicalMonthly as Typical,
} from "../../commands";
import { CATEGORY_PALETTE } from "../../commands/generated";
import type { StoredCommitment } from "../../components/commitment";

export type { Allocation, Reserve, TrackedRow, Typical };

export type Budget = Pick<BudgetRecord, "id" | "category_id" | "year" | "month" | "planned_amount" | "is_locked">;

export type Commitment = StoredCommitment;

export type Suggestion = Pick<RecurringSuggestion, "counterparty" | "flow_type" | "suggested_category_id" | "suggested_category_name" | "typical_amount" | "min_amount" | "max_amount" | "months_seen" | "first_seen" | "already_tracked" | "is_high_variance">;


export type PlannerGroup = Exclude<FlowType, "internal_transfer">;
export const PLANNER_GROUPS: readonly PlannerGroup[] = ["inflow", "outflow", "savings_transfer", "debt_payment"];
export const PLANNER_MONTHS: readonly number[] = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];
// The colours offered for a category: the first ten the backend hands out itself.
export const PLANNER_COLORS: readonly string[] = CATEGORY_PALETTE.slice(0, 10);

const key = (categoryId: Id, month: number) => `${categoryId}:${month}`;

/** Everything the grid reads per category and month, built once per render from the loaded lists. */
export interface Lookups {
  manual(categoryId: Id, month: number): number;
  tracked(categoryId: Id, month: number): number;
  allocation(categoryId: Id, month: number): number;
  breakdown(categoryId: Id, month: number): { name: string; amount: number }[];
  locked(month: number): boolean;
}

export function buildLookups(
  budgets: readonly Budget[],
  tracked: readonly TrackedRow[],
  allocations: readonly Allocation[],
  commitments: readonly Commitment[],
): Lookups {
  const manual = new Map<string, number>();
  const lockedMonths = new Set<number>();
  for (const b of budgets) {
    manual.set(key(b.category_id, b.month), b.planned_amount);
    if (b.is_locked) lockedMonths.add(b.month);
  }
  const trackedMap = new Map<string, number>();
  for (const t of tracked) trackedMap.set(key(t.category_id, t.month), t.total);
  const names = new Map(commitments.map((c) => [c.id, c.name]));
  const allocSum = new Map<string, number>();
  const allocParts = new Map<string, { name: string; amount: number }[]>();
  for (const a of allocations) {
    const k = key(a.category_id, a.month);
    allocSum.set(k, (allocSum.get(k) ?? 0) + a.amount);
    const parts = allocParts.get(k) ?? [];
    parts.push({ name: names.get(a.commitment_id) ?? "—", amount: a.amount });
    allocParts.set(k, parts);
  }
  return {
    manual: (c, m) => manual.get(key(c, m)) ?? 0,
    tracked: (c, m) => trackedMap.get(key(c, m)) ?? 0,
    allocation: (c, m) => allocSum.get(key(c, m)) ?? 0,
    breakdown: (c, m) => allocParts.get(key(c, m)) ?? [],
    locked: (m) => lockedMonths.has(m),
  };
}

/** The categories of one group by sort order (a missing one counts as 999); equal keys keep the store's order. */
export function groupCategories(categories: readonly Category[], group: PlannerGroup): Category[] {
  return categories
    .map((c, i) => ({ c, i }))
    .filter(({ c }) => c.flow_type_group === group)
    .sort((a, b) => (a.c.sort_order ?? 999) - (b.c.sort_order ?? 999) || a.i - b.i)
    .map(({ c }) => c);
}

/** One more than the group's highest sort order (a missing one counting as 0); 1 for an empty group. */
export function nextSortOrder(categories: readonly Category[], group: string): number {
  const inGroup = categories.filter((c) => c.flow_type_group === group);
  if (inGroup.length === 0) return 1;
  return Math.max(...inGroup.map((c) => c.sort_order ?? 0)) + 1;
}

export type Tone = "ink" | "faint" | "sage" | "terracotta" | "mute" | "ochre";
export const toneVar = (tone: Tone) =>
  ({
    ink: "var(--color-ink)",
    faint: "var(--color-ink-faint)",
    sage: "var(--color-sage)",
    terracotta: "var(--color-terracotta)",
    mute: "var(--color-ink-mute)",
    ochre: "var(--color-ochre)",
  })[tone];

/** Text parts and colour of a planned figure: P the planned value, C its commitment share, A the tracked amount. */
export function cellLook(planned: number, allocation: number, tracked: number): { mark: boolean; amount: number | null; tone: Tone } {
  const mark = allocation > 0;
  const amount = planned > 0 ? planned : null;
  let tone: Tone;
  if (mark) tone = planned > 0 ? "ink" : "faint";
  else if (planned > 0 && tracked === planned) tone = "sage";
  else if (planned > 0 && tracked > planned) tone = "terracotta";
  else if (planned > 0) tone = "ink";
  else tone = "faint";
  return { mark, amount, tone };
}

const GROUP_SIGN: Record<PlannerGroup, number> = { inflow: 1, outflow: -1, savings_transfer: -1, debt_payment: -1 };

/** Income minus the other groups' plans (manual plus allocation) in one month. */
export function remainingForMonth(categories: readonly Category[], lookups: Lookups, month: number): number {
  let sum = 0;
  for (const c of categories) {
    const group = c.flow_type_group as PlannerGroup;
    if (!(group in GROUP_SIGN)) continue;
    sum += GROUP_SIGN[group] * (lookups.manual(c.id, month) + lookups.allocation(c.id, month));
  }
  return sum;
}

export function remainingTone(value: number): Tone {
  return value < 0 ? "terracotta" : value === 0 ? "sage" : "ink";
}

/** A previous year's balance from its manual budgets, counting only rows of live categories. */
export function remainingForPreviousYear(categories: readonly Category[], budgets: readonly Budget[]): number {
  const groups = new Map(categories.map((c) => [c.id, c.flow_type_group as PlannerGroup]));
  let sum = 0;
  for (const b of budgets) {
    const group = groups.get(b.category_id);
    if (group && group in GROUP_SIGN) sum += GROUP_SIGN[group] * b.planned_amount;
  }
  return sum;
}

export function previousYearTotal(budgets: readonly Budget[] | undefined, categoryId: Id): number {
  let sum = 0;
  for (const b of budgets ?? []) if (b.category_id === categoryId) sum += b.planned_amount;
  return sum;
}

/** The years before the active one down to the planning start year, oldest first. */
export function previousYears(startYear: number, activeYear: number): number[] {
  const years: number[] = [];
  for (let y = startYear; y < activeYear; y += 1) years.push(y);
  return years;
}

/** The planning start year of a profile; without one it is the year before the current one. */
export function planningStartYear(stored: number | null | undefined, currentYear: number): number {
  return stored ?? currentYear - 1;
}

/** The debt-payment group shows in edit mode, with an active debt, or when any of its figures is above 0. */
export function showDebtGroup(editMode: boolean, hasActiveDebts: boolean, debtCategories: readonly Category[], lookups: Lookups): boolean {
  if (editMode || hasActiveDebts) return true;
  return debtCategories.some((c) =>
    PLANNER_MONTHS.some((m) => lookups.manual(c.id, m) > 0 || lookups.allocation(c.id, m) > 0 || lookups.tracked(c.id, m) > 0),
  );
}

export interface YearMonth {
  year: number;
  month: number;
}

export function previousMonth({ year, month }: YearMonth): YearMonth {
  return month === 1 ? { year: year - 1, month: 12 } : { year, month: month - 1 };
}

export function nextMonth({ year, month }: YearMonth): YearMonth {
  return month === 12 ? { year: year + 1, month: 1 } : { year, month: month + 1 };
}

/** "Fill from previous month" is refused for a locked month and for a source before the planning start year. */
export function fillAllowed(focused: YearMonth, locked: boolean, startYear: number): boolean {
  return !locked && previousMonth(focused).year >= startYear;
}

/** The suggestions worth showing: outflow patterns not yet tracked, in the backend's order. */
export function shownSuggestions(suggestions: readonly Suggestion[]): Suggestion[] {
  return suggestions.filter((s) => !s.already_tracked && s.flow_type === "outflow");
}

/** Typical monthly amounts of categories active in at least two months, by category id. */
export function typicalByCategory(rows: readonly Typical[]): Map<Id, Typical> {
  return new Map(rows.filter((r) => r.active_months >= 2).map((r) => [r.category_id, r]));
}

/** "Mar 2025 – Feb 2026": the window's first month and the month before its (excluded) end. */
export function typicalPeriodLabel(entry: Pick<Typical, "period_start" | "period_end">, shortMonths: readonly string[]): string {
  const startYear = Number(entry.period_start.slice(0, 4));
  const startMonth = Number(entry.period_start.slice(5, 7));
  const end = previousMonth({ year: Number(entry.period_end.slice(0, 4)), month: Number(entry.period_end.slice(5, 7)) });
  return `${shortMonths[startMonth - 1]} ${startYear} – ${shortMonths[end.month - 1]} ${end.year}`;
}

/** A month head: the language's own short name of the month ("Mrt" in Dutch, not the first letters), in upper case. */
export function monthHead(shortName: string): string {
  return shortName.toUpperCase();
}

/**
 * Sends the newest of a stream of values without piling up writes: while one send is in flight, later values
 * replace each other, and only the last is sent when it returns. The final value is always sent.
 */
export function createCoalescer<T>(send: (value: T) => Promise<unknown>, onFailure: (error: unknown) => void) {
  let inFlight = false;
  let pending: { value: T } | null = null;
  const run = (value: T) => {
    inFlight = true;
    void send(value)
      .catch(onFailure)
      .finally(() => {
        inFlight = false;
        if (pending) {
          const next = pending.value;
          pending = null;
          run(next);
        }
      });
  };
  return (value: T) => {
    if (inFlight) pending = { value };
    else run(value);
  };
}

export type CategoryScope = "personal" | "shared";

/** The share field's first text: the stored share of a shared category, else the even split a new one starts at. */
export function sharePercentText(category: Pick<Category, "scope" | "split_ratio">): string {
  const ratio = category.scope === "shared" ? category.split_ratio : 0.5;
  return String(Math.round(ratio * 1000) / 10).replace(".", ",");
}

/**
 * The scope and split ratio to store, or null when the share is not a number from 0 to 100 (a decimal comma or
 * point is accepted). A personal category keeps its stored ratio, which nothing reads while it is personal.
 */
export function sharingToStore(
  category: Pick<Category, "split_ratio">,
  scope: CategoryScope,
  percentText: string,
): { scope: CategoryScope; splitRatio: number } | null {
  if (scope === "personal") return { scope, splitRatio: category.split_ratio };
  const text = percentText.trim().replace(",", ".");
  if (!/^\d{1,3}(\.\d+)?$/.test(text)) return null;
  const percent = Number(text);
  if (percent > 100) return null;
  return { scope, splitRatio: percent / 100 };
}

/** A place in the planner grid: the month heads' row or a category's row, and a column (see `gridColumns`). */
export type GridRow = Id | "head";
export interface GridPosition {
  row: GridRow;
  col: number;
}

/** The year column's number; the months are 1 to 12 and a previous year is its distance back, as a negative number. */
export const YEAR_COLUMN = 13;

/** The grid's columns from left to right: the shown previous years, the twelve months and the year's total. */
export function gridColumns(years: readonly number[], activeYear: number): number[] {
  return [...years.map((y) => y - activeYear), ...PLANNER_MONTHS, YEAR_COLUMN];
}

export type GridMove = "left" | "right" | "up" | "down" | "rowStart" | "rowEnd" | "gridStart" | "gridEnd";

/** The move a key asks for inside the grid, or null for a key the grid does not move on. */
export function gridMoveOf(key: string, ctrl: boolean): GridMove | null {
  switch (key) {
    case "ArrowLeft":
      return "left";
    case "ArrowRight":
      return "right";
    case "ArrowUp":
      return "up";
    case "ArrowDown":
      return "down";
    case "Home":
      return ctrl ? "gridStart" : "rowStart";
    case "End":
      return ctrl ? "gridEnd" : "rowEnd";
  }
  return null;
}

/** Where a move leads from a position; the grid's edges hold (nothing wraps). */
export function moveInGrid(from: GridPosition, move: GridMove, rows: readonly GridRow[], cols: readonly number[]): GridPosition {
  const r = Math.max(0, rows.indexOf(from.row));
  const c = Math.max(0, cols.indexOf(from.col));
  const at = (ri: number, ci: number): GridPosition => ({
    row: rows[Math.min(rows.length - 1, Math.max(0, ri))]!,
    col: cols[Math.min(cols.length - 1, Math.max(0, ci))]!,
  });
  switch (move) {
    case "left":
      return at(r, c - 1);
    case "right":
      return at(r, c + 1);
    case "up":
      return at(r - 1, c);
    case "down":
      return at(r + 1, c);
    case "rowStart":
      return at(r, 0);
    case "rowEnd":
      return at(r, cols.length - 1);
    case "gridStart":
      return at(0, 0);
    case "gridEnd":
      return at(rows.length - 1, cols.length - 1);
  }
}

/**
 * The grid's one keyboard stop: the remembered position while its row and column are shown, otherwise the same
 * column (or `fallbackCol`) in the first category's row, or the heads when there is no category.
 */
export function resolvePosition(
  position: GridPosition | null,
  rows: readonly GridRow[],
  cols: readonly number[],
  fallbackCol: number,
): GridPosition {
  const col = position && cols.includes(position.col) ? position.col : fallbackCol;
  if (position && rows.includes(position.row)) return { row: position.row, col };
  return { row: rows[1] ?? "head", col };
}
