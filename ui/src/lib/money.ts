// Money on the page is integer cents. Shown amounts pass through `formatMoney`, typed ones through `parseMoney`.
import type { MonthlyTotals } from "../commands/types";

interface NumberFormat {
  thousands: string;
  decimal: string;
  signBefore: boolean;
  space: boolean;
}

export const NUMBER_FORMATS = {
  "nl-NL": { thousands: ".", decimal: ",", signBefore: true, space: false },
  "en-GB": { thousands: ",", decimal: ".", signBefore: true, space: false },
  "de-DE": { thousands: ".", decimal: ",", signBefore: false, space: true },
} as const satisfies Record<string, NumberFormat>;

export type NumberFormatCode = keyof typeof NUMBER_FORMATS;

const MINUS = "\u2212";
let current: NumberFormat = NUMBER_FORMATS["nl-NL"];

/** Switches the page-wide number format; an unknown code leaves the previous one in force. */
export function setNumberFormat(code: string | undefined): void {
  if (code !== undefined && Object.hasOwn(NUMBER_FORMATS, code)) current = NUMBER_FORMATS[code as NumberFormatCode];
}

function withEuro(number: string, negative: boolean): string {
  const body = current.signBefore ? `€${number}` : `${number}${current.space ? " " : ""}€`;
  return negative ? MINUS + body : body;
}

function groupThousands(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, current.thousands);
}

export function formatMoney(cents: number): string {
  const magnitude = Math.abs(cents);
  const euros = Math.floor(magnitude / 100);
  const rest = magnitude % 100;
  const number = `${groupThousands(String(euros))}${current.decimal}${String(rest).padStart(2, "0")}`;
  return withEuro(number, cents < 0);
}

/** Whole euros with the thousands separator, for chart axes whose steps are whole: "€18.900", "−€400". */
export function formatMoneyWhole(cents: number): string {
  const euros = Math.round(Math.abs(cents) / 100);
  return withEuro(groupThousands(String(euros)), cents < 0 && euros !== 0);
}

/** A short text for chart axes: whole euros below 1,000, else thousands with one decimal and "k". */
export function formatMoneyCompact(cents: number): string {
  const euros = Math.abs(cents) / 100;
  let number: string;
  if (euros >= 1000) {
    const tenths = Math.floor((euros / 1000) * 10 + 0.5);
    number = `${Math.floor(tenths / 10)}${current.decimal}${tenths % 10}k`;
  } else {
    number = String(Math.round(euros));
  }
  return withEuro(number, cents < 0);
}

const DOTTED_DECIMAL = /^\d+(\.\d{3})*\.\d{1,2}$/;

/** Reads a typed amount (Dutch or English habits) as non-negative cents, or null when it is not an amount. */
export function parseMoney(text: string): number | null {
  let s = text.replace(/€/g, "").replace(/\s/g, "");
  if (s === "") return null;
  if (s.includes(",")) {
    if (s.lastIndexOf(".") > s.indexOf(",")) return null;
    s = s.replace(/\./g, "");
  } else if (s.includes(".")) {
    if (DOTTED_DECIMAL.test(s)) {
      const last = s.lastIndexOf(".");
      s = `${s.slice(0, last).replace(/\./g, "")},${s.slice(last + 1)}`;
    } else {
      s = s.replace(/\./g, "");
    }
  }
  const parts = s.split(",");
  if (parts.length > 2) return null;
  const [whole, fraction] = parts as [string, string | undefined];
  if (!/^\d+$/.test(whole)) return null;
  let cents = 0;
  if (fraction !== undefined) {
    if (!/^\d{1,2}$/.test(fraction)) return null;
    cents = Number(fraction.padEnd(2, "0"));
  }
  return Number(whole) * 100 + cents;
}

/** "allocated": the share of income saved; any other mode: the share of income not spent. */
export function savingsRate(mode: string | undefined, totals: MonthlyTotals): number {
  if (totals.income <= 0) return 0;
  if (mode === "allocated") return totals.savings / totals.income;
  return (totals.income - totals.expenses) / totals.income;
}

/** One decimal with a comma, whatever the number format: 0.125 is "12,5%". */
export function formatPercent(ratio: number): string {
  return `${(ratio * 100).toFixed(1).replace(".", ",")}%`;
}

/** The text that fills an editable amount field: two decimals, a decimal comma, no thousands marks. */
export function centsToInput(cents: number): string {
  return (cents / 100).toFixed(2).replace(".", ",");
}
