import type { Category, FlowType, SplitInput } from "../commands";
import { parseMoney } from "../lib/money";

/** One line of the split dialog: a category (0 = none chosen yet) and the amount as typed. */
export interface SplitRow {
  category_id: number;
  amount: string;
}

export interface SplitTotals {
  /** The parsed amount of every row but the first (the remainder row), null where the text does not parse. */
  parsed: (number | null)[];
  /** The amount to divide minus the typed rows; it may be 0 or negative. */
  remainder: number;
  savable: boolean;
}

/** What the dialog derives on every change: the remainder row's value and whether the split may be saved. */
export function splitTotals(parentAmount: number, rows: SplitRow[]): SplitTotals {
  const parsed = rows.slice(1).map((row) => parseMoney(row.amount));
  const others = parsed.reduce<number>((sum, value) => sum + (value ?? 0), 0);
  const remainder = parentAmount - others;
  const savable =
    rows.length >= 2 &&
    remainder > 0 &&
    rows.every((row) => row.category_id > 0) &&
    parsed.every((value) => value !== null && value > 0);
  return { parsed, remainder, savable };
}

/** The parts sent on save, in row order: the first row takes the remainder, the others their parsed cents. */
export function splitInputs(rows: SplitRow[], totals: SplitTotals): SplitInput[] {
  return rows.map((row, index) => ({
    category_id: row.category_id,
    amount: index === 0 ? totals.remainder : (totals.parsed[index - 1] ?? 0),
    note: null,
  }));
}

/** The categories a split of this flow type may use: active ones of the same group, in list order. */
export function splitCategories(categories: Category[], flowType: FlowType): Category[] {
  return categories.filter((category) => category.flow_type_group === flowType && category.is_active);
}
