// The amount maths of a periodic commitment: months per payment, the amount per payment from either typed
// mode, the yearly total and the monthly share (halves rounded upward, all in whole cents).
import type { Id, PeriodicCommitment } from "../commands";
import { parseMoney } from "../lib/money";

export const PERIOD_MONTHS: Record<string, number> = { monthly: 1, quarterly: 3, yearly: 12 };
export const COMMITMENT_GROUPS = ["inflow", "outflow", "savings_transfer", "debt_payment"] as const;

export type AmountMode = "perPayment" | "total";

/** Months per payment; any period other than quarterly or yearly counts as monthly. */
export function monthsPerPayment(period: string): number {
  return Object.hasOwn(PERIOD_MONTHS, period) ? PERIOD_MONTHS[period]! : 1;
}

/** Division of whole cents rounded to the nearest cent, halves upward. */
export function divideRounded(cents: number, divisor: number): number {
  return Math.floor(cents / divisor + 0.5);
}

export function perPaymentOf(text: string, mode: AmountMode, period: string): number | null {
  const amount = parseMoney(text);
  if (amount === null || amount <= 0) return null;
  return mode === "total" ? divideRounded(amount * monthsPerPayment(period), 12) : amount;
}

export function yearlyTotalOf(perPayment: number, period: string): number {
  return perPayment * (12 / monthsPerPayment(period));
}

export function monthlyShareOf(perPayment: number, period: string): number {
  return divideRounded(perPayment, monthsPerPayment(period));
}

export interface CommitmentFormState {
  name: string;
  categoryId: number | null;
  perPayment: number | null;
  startDate: string;
  endDate: string;
  saving: boolean;
}

export function canSaveCommitment(s: CommitmentFormState): boolean {
  return (
    s.name.trim() !== "" &&
    s.categoryId !== null &&
    s.perPayment !== null &&
    s.perPayment > 0 &&
    s.startDate.length === 10 &&
    !s.saving &&
    (s.endDate === "" || s.endDate >= s.startDate)
  );
}

/** "5 Jan 2025": the day without a leading zero, three letters of the full month name, the year. */
export function commitmentDate(iso: string, monthNames: readonly string[]): string {
  const month = Number(iso.slice(5, 7));
  return `${Number(iso.slice(8, 10))} ${(monthNames[month - 1] ?? "").slice(0, 3)} ${iso.slice(0, 4)}`;
}

/** What the commitment dialog starts with: an existing commitment's values, or those proposed for a new one. */
export interface CommitmentInitial {
  id?: Id;
  name?: string;
  categoryId?: Id;
  amountCents?: number;
  period?: string;
  startDate?: string;
  endDate?: string | null;
  allocationMode?: string;
  autoLink?: boolean;
  isActive?: boolean;
  recurringItemId?: Id;
}

/** A commitment as the backend lists it. */
export type StoredCommitment = Pick<
  PeriodicCommitment,
  "id" | "name" | "category_id" | "amount" | "period" | "start_date" | "end_date" | "allocation_mode" | "auto_link" | "is_active"
>;

/** The dialog's start for editing a stored commitment. */
export function initialOfCommitment(c: StoredCommitment): CommitmentInitial {
  return {
    id: c.id,
    name: c.name,
    categoryId: c.category_id,
    amountCents: c.amount,
    period: c.period,
    startDate: c.start_date,
    endDate: c.end_date,
    allocationMode: c.allocation_mode,
    autoLink: c.auto_link,
    isActive: c.is_active,
  };
}
