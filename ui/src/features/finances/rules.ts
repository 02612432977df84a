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

export interface TrendPoint {
  label: string;
  value: number;
}

/**
 * One point per snapshot date: the sum of the balances recorded on that date (balances are not carried forward
 * to later dates), in euros, labelled "MM-DD", in date order.
 */
export function netWorthTrend(lists: BalanceSnapshot[][]): TrendPoint[] {
  const byDate = new Map<string, number>();
  for (const list of lists) for (const s of list) byDate.set(s.date, (byDate.get(s.date) ?? 0) + s.balance);
  return [...byDate.keys()]
    .sort()
    .map((date) => ({ label: date.slice(5), value: byDate.get(date)! / 100 }));
}

/** The trend tooltip's value: the euro sign and Dutch digit grouping with at least two decimals. */
export function trendValue(euros: number): string {
  return `€${euros.toLocaleString("nl-NL", { minimumFractionDigits: 2 })}`;
}

/** The part of a debt already repaid, between 0 and 1 once drawn. */
export function debtRatio(debt: Pick<Debt, "original_amount" | "current_balance">): number {
  if (debt.original_amount <= 0) return 0;
  return 1 - debt.current_balance / debt.original_amount;
}

/**
 * "~4 months to payoff": the month count rounded up, the text's "(s)" resolved for one or many. A payment that does
 * not cover a month's interest on what is left (the yearly percentage over twelve) never pays the debt off, and the
 * `never` text says so instead of a count.
 */
export function payoffLine(
  current: number,
  minimum: number | null,
  template: string,
  interest: { rate: number; never: string } = { rate: 0, never: "" },
): string | null {
  if (minimum === null || minimum <= 0) return null;
  if (current > 0 && interest.rate > 0 && minimum <= (current * interest.rate) / 100 / 12) return interest.never;
  const n = Math.ceil(current / minimum);
  const words = template.replace("~{count} ", "").replace("(s)", n === 1 ? "" : "s");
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
