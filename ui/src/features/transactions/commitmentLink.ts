// What the commitment block of a transaction reads, and the texts it derives from it.
import type { CommitmentOption as OptionRecord, LinkedCommitment } from "../../commands";
import type { Dictionary } from "../../i18n";
import { fill } from "../../i18n";
import { formatMoney } from "../../lib/money";

export type CurrentCommitment = Pick<LinkedCommitment, "commitment_id" | "name" | "amount" | "period" | "is_active" | "auto_link">;

export type CommitmentOption = Pick<OptionRecord, "commitment_id" | "name" | "amount" | "period" | "start_date" | "end_date" | "in_period" | "suggested" | "account_mismatch">;

type Texts = Dictionary["transactions"];

export function periodLabel(planner: Dictionary["planner"], period: string): string {
  const labels: Record<string, string> = {
    monthly: planner.periodMonthly,
    quarterly: planner.periodQuarterly,
    yearly: planner.periodYearly,
  };
  return Object.hasOwn(labels, period) ? labels[period]! : period;
}

export function blockedText(t: Texts, reason: string): string {
  const reasons = t.commitmentBlockedReasons as Record<string, string>;
  return Object.hasOwn(reasons, reason) ? reasons[reason]! : reason;
}

/**
 * The warnings of one option, in their fixed order. An option outside its period says only that: the amount
 * cannot be judged against a period the payment does not fall in.
 */
export function optionWarnings(t: Texts, option: CommitmentOption): string[] {
  const warnings: string[] = [];
  if (!option.in_period) warnings.push(t.commitmentWarnOutsidePeriod);
  if (option.in_period && !option.suggested) warnings.push(fill(t.commitmentWarnAmount, "amount", formatMoney(option.amount)));
  if (option.account_mismatch) warnings.push(t.commitmentWarnAccount);
  return warnings;
}

/** The confirm button names both commitments when the payment moves from one to another. */
export function confirmText(t: Texts, current: CurrentCommitment | null, chosen: CommitmentOption | undefined): string {
  if (current && chosen && chosen.commitment_id !== current.commitment_id) {
    return fill(fill(t.commitmentDialogConfirmMove, "from", current.name), "to", chosen.name);
  }
  return t.commitmentDialogConfirmLink;
}

/** "YYYY-MM-DD" as "DD-MM-YYYY". */
export function dayMonthYear(iso: string): string {
  return `${iso.slice(8, 10)}-${iso.slice(5, 7)}-${iso.slice(0, 4)}`;
}
