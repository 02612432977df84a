// The settlement screen's pure rules: who owes whom, what the month's summary says, and how a shared row's title,
// payer, date and split are written.
import type { PersonBalance, SettlementItem as SettlementItemRecord } from "../../commands";

export type { PersonBalance };

export type SettlementItem = Pick<
  SettlementItemRecord,
  "transaction_id" | "date" | "description" | "counterparty" | "category_name" | "payer_name" | "full_amount" | "split_ratio" | "paid_from_account"
>;

export interface SettlementPair {
  debtor: string;
  creditor: string;
  amount: number;
}

/**
 * The one sentence of the month: the profile furthest behind owes the one furthest ahead the whole of its own
 * shortfall. No pair with fewer than two profiles or when nobody is ahead.
 */
export function settlementPair(balances: PersonBalance[]): SettlementPair | null {
  if (balances.length < 2) return null;
  const sorted = [...balances].sort((a, b) => a.balance - b.balance);
  const debtor = sorted[0]!;
  const creditor = sorted[sorted.length - 1]!;
  if (creditor.balance <= 0) return null;
  return { debtor: debtor.person_name, creditor: creditor.person_name, amount: Math.abs(debtor.balance) };
}

/**
 * What the summary of a household's month says: who owes whom, or that nobody owes anything, and then whether
 * that is because every shared cost came from a joint account (which settles no one).
 */
export type MonthSummary = { kind: "owed"; pair: SettlementPair } | { kind: "nothingOwed"; jointOnly: boolean };

/** The summary from the backend's balances (own-account payments only) and the month's shared rows. */
export function monthSummary(balances: PersonBalance[], items: readonly Pick<SettlementItem, "paid_from_account">[]): MonthSummary {
  const pair = settlementPair(balances);
  if (pair) return { kind: "owed", pair };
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
