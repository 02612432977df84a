import { describe, expect, it } from "vitest";
import { splitRowsOf } from "./TransactionSplitEditor";

describe("the split dialog's starting rows for a saved transaction", () => {
  it("a transaction without a split starts with its own category and amount and an empty row", () => {
    expect(splitRowsOf({ category_id: 4, amount: 10000 }, [])).toEqual({
      rows: [
        { category_id: 4, amount: "100,00" },
        { category_id: 0, amount: "" },
      ],
      hadSplits: false,
    });
  });

  it("a split transaction starts with its stored parts, in the order received", () => {
    const parts = [
      { id: 1, transaction_id: 9, category_id: 2, amount: 6000, note: null },
      { id: 2, transaction_id: 9, category_id: 3, amount: 2500, note: null },
      { id: 3, transaction_id: 9, category_id: 5, amount: 1500, note: null },
    ];
    expect(splitRowsOf({ category_id: 4, amount: 10000 }, parts)).toEqual({
      rows: [
        { category_id: 2, amount: "60,00" },
        { category_id: 3, amount: "25,00" },
        { category_id: 5, amount: "15,00" },
      ],
      hadSplits: true,
    });
  });
});
