// The pure rules of the tags tab: the colours offered for a tag, a tag's net, and how its lines are written.
import type { FlowType, TagSummary } from "../../commands";

/** The colours offered first for a tag; a new tag starts with the first. */
export const TAG_COLORS = ["#d4726a", "#7ba37e", "#c8a55a", "#6b8cae", "#a07eae", "#5b9ea6", "#c77d9e", "#8b8b6e"] as const;

/**
 * What came in minus what went out, as the backend's summary counts them (its spending already less the refunds);
 * savings and debt payments are shown apart and do not count here.
 */
export function tagNet(summary: Pick<TagSummary, "received" | "spent">): number {
  return summary.received - summary.spent;
}

/** "+" for zero and above, "−" (U+2212) below zero: the sign written before an absolute amount. */
export function netSign(net: number): string {
  return net >= 0 ? "+" : "−";
}

/**
 * A tag's transaction lists income and refunds with "+" (a refund lowers the tag's spending, as its summary counts
 * it) and every other flow with "−".
 */
export function tagLineSign(flowType: FlowType, isRefund = false): string {
  return flowType === "inflow" || isRefund ? "+" : "−";
}

/** "YYYY-MM-DD" as day-month and the last two digits of the year; other text as it is. */
export function shortDayMonthYear(date: string): string {
  const parts = date.split("-");
  if (parts.length !== 3) return date;
  const [y, m, d] = parts as [string, string, string];
  return `${d}-${m}-${y.slice(-2)}`;
}
