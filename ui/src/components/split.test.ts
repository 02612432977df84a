import { describe, expect, it } from "vitest";
import type { Category } from "../commands";
import { splitCategories, splitInputs, splitTotals, type SplitRow } from "./split";

const rows = (...amounts: string[]): SplitRow[] => amounts.map((amount, i) => ({ category_id: i + 1, amount }));

describe("splitTotals", () => {
  it.each([
    // typed rows (after the remainder row), remainder, savable
    [["30"], 7000, true],
    [["60,00", "25,00"], 1500, true],
    [["100,00"], 0, false], // the remainder row would be empty
    [["120"], -2000, false],
    [["abc"], 10000, false],
    [["0"], 10000, false],
    [[""], 10000, false],
  ])("a 100,00 transaction with %j leaves %i", (typed, remainder, savable) => {
    const totals = splitTotals(10000, rows("", ...typed));
    expect(totals.remainder).toBe(remainder);
    expect(totals.savable).toBe(savable);
  });

  it("needs a category on every row and at least two rows", () => {
    expect(splitTotals(10000, [{ category_id: 1, amount: "" }, { category_id: 0, amount: "30" }]).savable).toBe(false);
    expect(splitTotals(10000, [{ category_id: 1, amount: "" }]).savable).toBe(false);
  });
});

describe("splitInputs", () => {
  it("gives the first row the remainder, ignoring what it held, and sends no notes", () => {
    const typed = rows("999,99", "60,00", "25,00");
    expect(splitInputs(typed, splitTotals(10000, typed))).toEqual([
      { category_id: 1, amount: 1500, note: null },
      { category_id: 2, amount: 6000, note: null },
      { category_id: 3, amount: 2500, note: null },
    ]);
  });
});

describe("splitCategories", () => {
  it("keeps the active categories of the flow type in list order", () => {
    const cat = (id: number, flow_type_group: Category["flow_type_group"], is_active = true) =>
      ({ id, flow_type_group, is_active, name: `c${id}` }) as Category;
    const list = [cat(3, "outflow"), cat(1, "inflow"), cat(2, "outflow", false), cat(4, "outflow")];
    expect(splitCategories(list, "outflow").map((c) => c.id)).toEqual([3, 4]);
  });
});
