// The finances screen's pure rules: net worth and its trend, debt progress and payoff, goal progress and the
// monthly need, the typed interest rate, and the account list's duplicate check and sharing.
import type {
  Account,
  BalanceSnapshot,
  Debt as DebtRecord,
  Id,
  IsoDate,
  PersonAccount,
  SavingsGoal as GoalRecord,
} from "../../commands";

export type Debt = Pick<DebtRecord, "id" | "name" | "original_amount" | "current_balance" | "interest_rate" | "minimum_payment" | "start_date" | "category_id" | "is_active">;

export type SavingsGoal = Pick<GoalRecord, "id" | "name" | "target_amount" | "target_date" | "category_id" | "is_active">;

/** The newest balance of every counted account minus what the listed debts still owe. */
export function netWorth(rows: BalanceSnapshot[], debts: Debt[]): number {
  const assets = rows.reduce((s, r) => s + r.balance, 0);
  const owed = debts.reduce((s, d) => s + d.current_balance, 0);
  return assets - owed;
}

/**
 * One line of the net worth list, whose amounts add up to the total: every account of the store (null for one the
 * profile does not count), a counted account the store no longer lists (archived but still linked), and every
 * active debt as a negative amount.
 */
export type BreakdownLine =
  | { kind: "account"; account: Account; amount: number | null }
  | { kind: "archived"; accountId: Id; amount: number }
  | { kind: "debt"; debt: Debt; amount: number };

export function netWorthBreakdown(accounts: readonly Account[], rows: readonly BalanceSnapshot[], debts: readonly Debt[]): BreakdownLine[] {
  const balanceOf = new Map(rows.map((r) => [r.account_id, r.balance]));
  const listed = new Set(accounts.map((a) => a.id));
  return [
    ...accounts.map((account): BreakdownLine => ({ kind: "account", account, amount: balanceOf.get(account.id) ?? null })),
    ...rows.filter((r) => !listed.has(r.account_id)).map((r): BreakdownLine => ({ kind: "archived", accountId: r.account_id, amount: r.balance })),
    ...debts.map((debt): BreakdownLine => ({ kind: "debt", debt, amount: -debt.current_balance })),
  ];
}

export interface TrendPoint {
  date: IsoDate;
  /** Cents. */
  value: number;
}

/**
 * The net worth on every date a counted account has a balance: each counted account (one with a net-worth row)
 * with its newest balance on or before that date, less what the active debts owe now (their history is not kept),
 * in date order. Its last point is the total of `netWorth`.
 */
export function netWorthTrend(rows: readonly BalanceSnapshot[], snapshots: readonly BalanceSnapshot[][], debts: readonly Debt[]): TrendPoint[] {
  const counted = new Set(rows.map((r) => r.account_id));
  const owed = debts.reduce((s, d) => s + d.current_balance, 0);
  const history = snapshots.flat().filter((s) => counted.has(s.account_id));
  const dates = [...new Set(history.map((s) => s.date))].sort();
  const sorted = [...history].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  const latest = new Map<Id, number>();
  let next = 0;
  return dates.map((date) => {
    while (next < sorted.length && sorted[next]!.date <= date) {
      latest.set(sorted[next]!.account_id, sorted[next]!.balance);
      next += 1;
    }
    let assets = 0;
    for (const balance of latest.values()) assets += balance;
    return { date, value: assets - owed };
  });
}

/** A trend date as "3 Mar" in the screen's month names, with the year when the trend spans more than one. */
export function trendDateLabel(date: IsoDate, shortMonths: readonly string[], withYear: boolean): string {
  const [y, m, d] = date.split("-");
  const month = shortMonths[Number(m) - 1];
  if (!y || !m || !d || month === undefined) return date;
  return withYear ? `${Number(d)} ${month} ${y}` : `${Number(d)} ${month}`;
}

/** Whether the trend's dates lie in more than one year. */
export function spansYears(points: readonly TrendPoint[]): boolean {
  return points.length > 0 && points[0]!.date.slice(0, 4) !== points[points.length - 1]!.date.slice(0, 4);
}

/** The part of a debt already repaid, between 0 and 1 once drawn. */
export function debtRatio(debt: Pick<Debt, "original_amount" | "current_balance">): number {
  if (debt.original_amount <= 0) return 0;
  return 1 - debt.current_balance / debt.original_amount;
}

/**
 * The months of payments of `minimum` that repay `current` at a yearly interest of `ratePercent`, each month's
 * interest (the yearly percentage over twelve) added to what is left before the payment: the annuity count
 * n = −ln(1 − r·B/P) / ln(1 + r), rounded up, for the monthly rate r, balance B and payment P; B/P rounded up without
 * interest. Null when the payment does not cover a month's interest, so the debt is never paid off.
 */
export function payoffMonths(current: number, minimum: number, ratePercent: number): number | null {
  if (current <= 0) return 0;
  const r = ratePercent / 100 / 12;
  if (r <= 0) return Math.ceil(current / minimum);
  const covered = (r * current) / minimum;
  if (covered >= 1) return null;
  const n = -Math.log(1 - covered) / Math.log(1 + r);
  // A count that is whole but for the floating-point noise of the logarithms is not one month more.
  return Math.ceil(n - 1e-9);
}

/**
 * "~4 months to payoff": the month count of `payoffMonths`, the text's "(s)" resolved for one or many; the `never`
 * text instead of a count when the payment does not cover the interest.
 */
export function payoffLine(
  current: number,
  minimum: number | null,
  template: string,
  interest: { rate: number; never: string } = { rate: 0, never: "" },
): string | null {
  if (minimum === null || minimum <= 0) return null;
  const n = payoffMonths(current, minimum, interest.rate);
  if (n === null) return interest.never;
  // The dictionaries mark the plural ending in brackets: "month(s)", "maand(en)".
  const words = template.replace("~{count} ", "").replace(/\((s|en)\)/, n === 1 ? "" : "$1");
  return `~${n} ${words}`;
}

/** The typed rate: the number at the start of the text once its first comma is a point, else 0. */
export function parseInterest(text: string): number {
  const rate = Number.parseFloat(text.replace(",", "."));
  return Number.isFinite(rate) ? rate : 0;
}

/** A rate as the form shows it: its decimal text with a comma for the point. */
export function interestInput(rate: number): string {
  return String(rate).replace(".", ",");
}

export function goalRatio(progress: number, target: number): number {
  return target > 0 ? progress / target : 0;
}

/** The ratio as "12,5": one decimal, a decimal comma. */
export function ratioPercent(ratio: number): string {
  return (ratio * 100).toFixed(1).replace(".", ",");
}

/**
 * What must still be saved each month to reach the target by its month: the remainder over the months left
 * (at least one), rounded up to a whole cent. Null without a target date or once the target is reached.
 */
export function goalMonthlyNeed(goal: Pick<SavingsGoal, "target_amount" | "target_date">, progress: number, now: Date): number | null {
  if (!goal.target_date || progress >= goal.target_amount) return null;
  const [y, m] = goal.target_date.split("-").map(Number);
  if (!Number.isFinite(y) || !Number.isFinite(m)) return null;
  const months = Math.max(1, (y! - now.getFullYear()) * 12 + (m! - (now.getMonth() + 1)));
  return Math.ceil((goal.target_amount - progress) / months);
}

/** "DD-MM-YYYY" from the stored "YYYY-MM-DD"; any other text as it is. */
export function dayMonthYear(date: string): string {
  const parts = date.split("-");
  return parts.length === 3 ? `${parts[2]}-${parts[1]}-${parts[0]}` : date;
}

/** Today's date as the date part of the current time in UTC. */
export function todayUtc(now: Date = new Date()): IsoDate {
  return now.toISOString().slice(0, 10);
}

/** Another account of the list (not the edited one) with the same name and bank, trimmed and in lower case. */
export function duplicateAccount(accounts: Account[], name: string, bank: string, editingId: Id | null): boolean {
  const key = (n: string, b: string) => `${n.trim().toLowerCase()}\u0000${b.trim().toLowerCase()}`;
  const wanted = key(name, bank);
  return accounts.some((a) => a.id !== editingId && key(a.name, a.bank_name ?? "") === wanted);
}

/** Whether the active profile counts the account: its own link's flag, or true without a link. */
export function includedForActive(links: PersonAccount[], activeId: Id): boolean {
  return links.find((l) => l.person_id === activeId)?.include_in_budget ?? true;
}

export function isShared(links: PersonAccount[], activeId: Id): boolean {
  return links.some((l) => l.person_id !== activeId);
}

/** The profiles other than the active one that have no link to the account, in the profiles' order. */
export function unlinkedProfiles<P extends { id: Id }>(persons: P[], links: PersonAccount[], activeId: Id): P[] {
  const linked = new Set(links.map((l) => l.person_id));
  return persons.filter((p) => p.id !== activeId && !linked.has(p.id));
}

/**
 * Round steps for a value axis over the values (whole euros): about `count` ticks of 1, 2, 2,5 or 5 times a power
 * of ten, from a multiple of the step at or below the least value to one at or above the greatest.
 */
export function valueTicks(values: readonly number[], count = 5): number[] {
  if (values.length === 0) return [];
  const low = Math.min(...values);
  const high = Math.max(...values);
  const span = high - low;
  const raw = span > 0 ? span / (count - 1) : Math.max(1, Math.abs(high) / 10);
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = Math.max(1, ([1, 2, 2.5, 5, 10].find((f) => f * power >= raw) ?? 10) * power);
  const first = Math.floor(low / step) * step;
  const last = Math.max(first + step, Math.ceil(high / step) * step);
  const ticks: number[] = [];
  for (let at = first; at <= last + step / 2; at += step) ticks.push(Math.round(at));
  return ticks;
}
