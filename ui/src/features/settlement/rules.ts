// The settlement screen's pure rules: who owes whom, and how a shared row's date and split are written.
import type { PersonBalance, SettlementItem as SettlementItemRecord } from "../../commands";

export type { PersonBalance };



export type SettlementItem = Pick<SettlementItemRecord, "transaction_id" | "date" | "description" | "category_name" | "payer_name" | "full_amount" | "split_ratio">;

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

/** "DD-MM" from the stored date; a date without three parts as it is stored. */
export function dayMonth(date: string): string {
  const parts = date.split("-");
  return parts.length === 3 ? `${parts[2]}-${parts[1]}` : date;
}

/** "60/40" for a ratio of 0.6. */
export function splitShares(ratio: number): string {
  return `${Math.round(ratio * 100)}/${Math.round((1 - ratio) * 100)}`;
}
