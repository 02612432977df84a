// The settlement screen's pure rules: who owes whom, what the month's summary says, and how a shared row's title,
// payer, date and split are written.
import type { PersonBalance, SettlementItem as SettlementItemRecord } from "../../commands";

export type { PersonBalance };

export type SettlementItem = Pick<
  SettlementItemRecord,
  "transaction_id" | "date" | "description" | "counterparty" | "category_name" | "payer_name" | "full_amount" | "split_ratio" | "paid_from_account" | "shares" | "payer_person_id"
>;

export interface SettlementPair {
  debtor: string;
  creditor: string;
  amount: number;
}

/**
 * Who pays whom to even out the month: the profile furthest behind pays the one furthest ahead as much as either
 * lacks or has over, then the next, until nobody is behind or nobody ahead. With two profiles that is the one
 * behind owing the one ahead its whole shortfall; with more, every profile that owes or is owed is named. Profiles
 * of equal balance keep the backend's order (primary first, then by id).
 */
export function settlementTransfers(balances: readonly PersonBalance[]): SettlementPair[] {
  if (balances.length < 2) return [];
  const debtors = balances.filter((b) => b.balance < 0).map((b) => ({ name: b.person_name, left: -b.balance }));
  const creditors = balances.filter((b) => b.balance > 0).map((b) => ({ name: b.person_name, left: b.balance }));
  debtors.sort((a, b) => b.left - a.left);
  creditors.sort((a, b) => b.left - a.left);
  // With two profiles the one behind owes its whole shortfall, even where the two balances do not quite mirror.
  if (debtors.length === 1 && creditors.length === 1) {
    return [{ debtor: debtors[0]!.name, creditor: creditors[0]!.name, amount: debtors[0]!.left }];
  }
  const transfers: SettlementPair[] = [];
  let d = 0;
  let c = 0;
  while (d < debtors.length && c < creditors.length) {
    const debtor = debtors[d]!;
    const creditor = creditors[c]!;
    const amount = Math.min(debtor.left, creditor.left);
    transfers.push({ debtor: debtor.name, creditor: creditor.name, amount });
    debtor.left -= amount;
    creditor.left -= amount;
    if (debtor.left === 0) d++;
    if (creditor.left === 0) c++;
  }
  return transfers;
}

/** The first of the month's transfers: the one sentence of a two-profile household. */
export function settlementPair(balances: PersonBalance[]): SettlementPair | null {
  return settlementTransfers(balances)[0] ?? null;
}

/**
 * What the summary of a household's month says: who owes whom, or that nobody owes anything, and then whether
 * that is because every shared cost came from a joint account (which settles no one).
 */
export type MonthSummary = { kind: "owed"; transfers: SettlementPair[] } | { kind: "nothingOwed"; jointOnly: boolean };

/** The summary from the backend's balances (own-account payments only) and the month's shared rows. */
export function monthSummary(balances: PersonBalance[], items: readonly Pick<SettlementItem, "paid_from_account">[]): MonthSummary {
  const transfers = settlementTransfers(balances);
  if (transfers.length > 0) return { kind: "owed", transfers };
  const jointOnly = items.length > 0 && items.every(isJoint);
  return { kind: "nothingOwed", jointOnly };
}

/** Whether the joint account paid the row (it then settles no one). */
export const isJoint = (item: Pick<SettlementItem, "paid_from_account">): boolean => item.paid_from_account !== null;

const filled = (text: string | null): string | null => (text !== null && text.trim() !== "" ? text : null);

/** A row is named by its counterparty, else its description, else its category. */
export function itemTitle(item: Pick<SettlementItem, "counterparty" | "description" | "category_name">): string {
  return filled(item.counterparty) ?? filled(item.description) ?? item.category_name;
}

/** "From {account}" for a row the joint account paid, else "Paid by {name}". */
export function payerLine(item: Pick<SettlementItem, "paid_from_account" | "payer_name">, texts: { paidBy: string; fromAccount: string }): string {
  if (isJoint(item)) return texts.fromAccount.replace("{account}", () => item.paid_from_account!);
  return `${texts.paidBy} ${item.payer_name}`;
}

/** "DD-MM" from the stored date; a date without three parts as it is stored. */
export function dayMonth(date: string): string {
  const parts = date.split("-");
  return parts.length === 3 ? `${parts[2]}-${parts[1]}` : date;
}

/** "60/40" for a ratio of 0.6. */
export function splitShares(ratio: number): string {
  return `${Math.round(ratio * 100)}/${Math.round((1 - ratio) * 100)}`;
}

type SplitOf = Pick<SettlementItem, "shares" | "payer_person_id" | "split_ratio">;

/** The shares of a row, the payer's first and then the other sharers' in profile order, as the split is read. */
function payerFirst(item: SplitOf): NonNullable<SettlementItem["shares"]> {
  const shares = item.shares ?? [];
  return [...shares.filter((s) => s.person_id === item.payer_person_id), ...shares.filter((s) => s.person_id !== item.payer_person_id)];
}

/**
 * The sharers' percentages of a row, the payer's first and then the others' in profile order ("45/45/10"), made
 * whole so that they add up to 100 (the largest remainders get the points left over). A row without shares falls
 * back to its ratio, payer first.
 */
export function itemSplit(item: SplitOf): string {
  const shares = payerFirst(item);
  const whole = shares.reduce((sum, s) => sum + Math.abs(s.share), 0);
  if (shares.length === 0 || whole === 0) return splitShares(item.split_ratio);
  const exact = shares.map((s) => (Math.abs(s.share) * 100) / whole);
  const points = exact.map(Math.floor);
  let left = 100 - points.reduce((sum, p) => sum + p, 0);
  const order = exact.map((value, index) => ({ index, rest: value - points[index]! })).sort((a, b) => b.rest - a.rest);
  for (let step = 0; left > 0 && order.length > 0; step++, left--) points[order[step % order.length]!.index]! += 1;
  return points.join("/");
}

/** "Anna 45% · Bram 45% · Lotte 10%": who bears which part of a row, in the order of its split, for its label. */
export function itemSplitNames(item: SplitOf, names: ReadonlyMap<number, string>): string {
  const shares = payerFirst(item);
  const parts = itemSplit(item).split("/");
  if (shares.length !== parts.length) return "";
  return shares.map((s, index) => `${names.get(s.person_id) ?? ""} ${parts[index]}%`).join(" · ");
}

/** What comes before the part at `index` of a list of `count` in a sentence: nothing, ", " or " and ". */
export function listSeparator(index: number, count: number, and: string): string {
  if (index === 0) return "";
  return index === count - 1 ? ` ${and} ` : ", ";
}
