// The overview's pure rules: the rows of the group tables and their cells, the head figures, the donut slices and
// the rows of the twelve-month trend chart. Every figure is computed here from the backend's answers.
import type { Budget, Category, CategoryTotal, FlowType, Id, MonthDelta, MonthlyTotals } from "../../commands";

export type { CategoryTotal, MonthDelta };

export type MonthBudget = Pick<Budget, "category_id" | "planned_amount">;
export type YearBudget = MonthBudget & Pick<Budget, "month">;

export interface YearMonthTotals extends MonthlyTotals {
  month: number;
}

export type Group = Exclude<FlowType, "internal_transfer">;

export const DONUT_PALETTES = {
  income: ["#3d5a35", "#4f6849", "#6a8563", "#85a07e", "#a0bb99", "#bbcfb5", "#d0dfcc"],
  expenses: ["#8b3a2a", "#a34e3a", "#b85c38", "#c47a56", "#d09474", "#dcae92", "#e4c4ad"],
  savings: ["#274b8a", "#3a6b9f", "#5080b0", "#6a96be", "#84abcc", "#9ec0da", "#b8d5e8"],
} as const;

export interface GroupRow {
  id: Id;
  name: string;
  color: string | null;
  tracked: number;
  budgeted: number;
}

/**
 * The rows of one group's table: every live category of the group in list order with its tracked and budgeted
 * amounts, rows with nothing above 0 dropped, the rest by tracked amount, largest first (a stable sort).
 */
export function groupRows(group: Group, categories: Category[], totals: CategoryTotal[], budgets: MonthBudget[]): GroupRow[] {
  const tracked = new Map(totals.map((t) => [t.category_id, t.total]));
  const planned = new Map(budgets.map((b) => [b.category_id, b.planned_amount]));
  return categories
    .filter((c) => c.flow_type_group === group)
    .map((c) => ({ id: c.id, name: c.name, color: c.color, tracked: tracked.get(c.id) ?? 0, budgeted: planned.get(c.id) ?? 0 }))
    .filter((r) => r.tracked > 0 || r.budgeted > 0)
    .sort((a, b) => b.tracked - a.tracked);
}

export type Tone = "terracotta" | "ochre" | "mute";

export interface CompletionCell {
  /** The whole percentage, or null when there is no budget to compare with. */
  percent: number | null;
  tone: Tone;
  remaining: number;
  excess: number;
}

/** The % Compl., Remaining and Excess cells of a category row. The colour test uses the unrounded percentage. */
export function rowCompletion(tracked: number, budgeted: number): CompletionCell {
  const base = { remaining: Math.max(0, budgeted - tracked), excess: Math.max(0, tracked - budgeted) };
  if (budgeted <= 0) return { ...base, percent: null, tone: "mute" };
  const exact = (tracked / budgeted) * 100;
  const tone: Tone = tracked > budgeted ? "terracotta" : exact >= 85 ? "ochre" : "mute";
  return { ...base, percent: Math.round(exact), tone };
}

/** The same for the total row, from the sums; it has no ochre step. */
export function totalCompletion(rows: GroupRow[]): CompletionCell & { tracked: number; budgeted: number } {
  const tracked = rows.reduce((s, r) => s + r.tracked, 0);
  const budgeted = rows.reduce((s, r) => s + r.budgeted, 0);
  const base = { tracked, budgeted, remaining: Math.max(0, budgeted - tracked), excess: Math.max(0, tracked - budgeted) };
  if (budgeted <= 0) return { ...base, percent: null, tone: "mute" };
  const exact = (tracked / budgeted) * 100;
  return { ...base, percent: Math.round(exact), tone: exact > 100 ? "terracotta" : "mute" };
}

/** How far the shown month has run, in whole percent: 100 for a past month, 0 for a future one. */
export function periodProgress(year: number, month: number, now: Date): number {
  if (year === now.getFullYear() && month === now.getMonth() + 1) {
    const days = new Date(year, month, 0).getDate();
    return Math.round((now.getDate() / days) * 100);
  }
  if (new Date(year, month - 1, 1).getTime() > now.getTime()) return 0;
  return 100;
}

/** Tracked income minus the month's manual budgets of the spending, saving and debt groups. */
export function remainingToAllocate(income: number, rows: Record<Group, GroupRow[]>): number {
  const budgeted = (group: Group) => rows[group].reduce((s, r) => s + r.budgeted, 0);
  return income - budgeted("outflow") - budgeted("savings_transfer") - budgeted("debt_payment");
}

export function netIncome(totals: MonthlyTotals): number {
  return totals.income - totals.expenses - totals.savings - totals.debt_payments;
}

export interface Slice {
  name: string;
  value: number;
  color: string;
}

/** The slices of a donut: the values above 0, coloured from the palette in turn. */
export function donutSlices(items: { name: string; value: number }[], palette: readonly string[]): { total: number; slices: Slice[] } {
  const total = items.reduce((s, i) => s + i.value, 0);
  const slices = items.filter((i) => i.value > 0).map((i, index) => ({ ...i, color: palette[index % palette.length]! }));
  return { total, slices };
}

/** A slice's share in the tooltip: one decimal with a decimal point. */
export function sliceShare(value: number, total: number): string {
  return `${((value / total) * 100).toFixed(1)}%`;
}

export interface TrendRow {
  label: string;
  incomeTracked: number;
  incomeBudget: number;
  incomePeak: number;
  expensesTracked: number;
  expensesBudget: number;
  expensesPeak: number;
  savingsTracked: number;
  savingsBudget: number;
  savingsPeak: number;
}

/**
 * One chart row per month of the year totals: tracked (plus the commitments' month delta in the smooth view) and
 * the month's budgets by the group of their category; debt payments are not charted.
 */
export function trendRows(
  months: YearMonthTotals[],
  yearBudgets: YearBudget[],
  categories: Category[],
  deltas: MonthDelta[],
  smooth: boolean,
  shortNames: readonly string[],
): TrendRow[] {
  const groupOf = new Map(categories.map((c) => [c.id, c.flow_type_group]));
  const budgets = new Map<number, { income: number; expenses: number; savings: number }>();
  for (const b of yearBudgets) {
    const slot = budgets.get(b.month) ?? { income: 0, expenses: 0, savings: 0 };
    const group = groupOf.get(b.category_id);
    if (group === "inflow") slot.income += b.planned_amount;
    else if (group === "outflow") slot.expenses += b.planned_amount;
    else if (group === "savings_transfer") slot.savings += b.planned_amount;
    budgets.set(b.month, slot);
  }
  const deltaOf = new Map(deltas.map((d) => [d.month, d]));
  return months.map((m) => {
    const budget = budgets.get(m.month) ?? { income: 0, expenses: 0, savings: 0 };
    const delta = smooth ? deltaOf.get(m.month) : undefined;
    const incomeTracked = m.income + (delta?.income ?? 0);
    const expensesTracked = m.expenses + (delta?.expenses ?? 0);
    const savingsTracked = m.savings + (delta?.savings ?? 0);
    return {
      label: shortNames[m.month - 1] ?? String(m.month),
      incomeTracked,
      incomeBudget: budget.income,
      incomePeak: Math.max(incomeTracked, budget.income),
      expensesTracked,
      expensesBudget: budget.expenses,
      expensesPeak: Math.max(expensesTracked, budget.expenses),
      savingsTracked,
      savingsBudget: budget.savings,
      savingsPeak: Math.max(savingsTracked, budget.savings),
    };
  });
}

/** The chart is drawn only when some month has an income or expenses peak above 0. */
export function hasTrendData(rows: TrendRow[]): boolean {
  return rows.some((r) => r.incomePeak > 0 || r.expensesPeak > 0);
}

export interface BarBlocks {
  budgetHeight: number;
  trackedHeight: number;
}

/** The heights of the budget and tracked blocks inside a bar box of height `height` sized for the peak. */
export function barBlocks(peak: number, budget: number, tracked: number, height: number): BarBlocks | null {
  if (peak <= 0 || !(height > 0)) return null;
  return {
    budgetHeight: (Math.max(0, budget) / peak) * height,
    trackedHeight: (Math.max(0, tracked) / peak) * height,
  };
}
