import { describe, expect, it } from "vitest";
import type { Account, Category, Transaction } from "../../commands";
import { EMPTY_FILTERS, INITIAL_SORT, hasActiveFilters, lookupsOf, splitCell, toggleSort, transactionCategoryIds, visibleTransactions, type Sort } from "./list";

const cat = (id: number, name: string) => ({ id, name, flow_type_group: "outflow" }) as Category;
const acc = (id: number, name: string) => ({ id, name, bank_name: "" }) as Account;
const tx = (id: number, over: Partial<Transaction> = {}): Transaction =>
  ({ id, date: `2025-03-${String(30 - id).padStart(2, "0")}`, flow_type: "outflow", category_id: 1, account_id: 1, amount: 1000, description: null, counterparty: null, is_refund: false, has_splits: false, split_category_ids: [], ...over }) as Transaction;

const categories = [cat(1, "Boodschappen"), cat(2, "Huur"), cat(3, "Abonnementen"), cat(4, "Salaris")];
const accounts = [acc(1, "Betaal"), acc(2, "Amex")];
const split = tx(5, { has_splits: true, split_category_ids: [3, 2, 3], category_id: 1, counterparty: "Split shop" });
const list = [
  tx(1, { counterparty: "Albert Heijn", amount: 1250 }),
  tx(2, { description: "huur maart", category_id: 2, amount: 90000, account_id: 2 }),
  tx(3, { flow_type: "inflow", category_id: 4, counterparty: "Werkgever", amount: 300000 }),
  tx(4, { is_refund: true, counterparty: "Zalando", amount: 1000 }),
  split,
];
const lookups = lookupsOf(categories, accounts, { "1": [{ id: 9, name: "vakantie", color: null }] });
const ids = (search: string, filters = EMPTY_FILTERS, sort: Sort = INITIAL_SORT) => visibleTransactions(list, search, filters, sort, lookups).map((t) => t.id);

describe("the visible list", () => {
  it.each([
    ["", [1, 2, 3, 4, 5]],
    ["   ", [1, 2, 3, 4, 5]],
    ["albert", [1]],
    ["HUUR", [2, 5]],
    ["abonnement", [5]],
    ["out", [1, 2, 4, 5]],
    ["flow", [1, 2, 3, 4, 5]],
    [" heijn", [1]],
    ["heijn ", []],
  ])("search %j", (search, expected) => {
    expect(ids(search)).toEqual(expected);
  });

  it.each([
    ["account", { accountId: 2 }, [2]],
    ["a split matches each of its categories", { categoryId: 2 }, [2, 5]],
    ["type", { flowType: "inflow" as const }, [3]],
    ["tag", { tagId: 9 }, [1]],
    ["minimum 12,50", { amountMin: "12,50" }, [1, 2, 3]],
    ["minimum that does not parse", { amountMin: "abc" }, [1, 2, 3, 4, 5]],
    ["maximum", { amountMax: "10" }, [4, 5]],
  ])("filter: %s", (_t, filter, expected) => {
    expect(ids("", { ...EMPTY_FILTERS, ...filter })).toEqual(expected);
  });

  it("knows when filters are active", () => {
    expect(hasActiveFilters(EMPTY_FILTERS)).toBe(false);
    expect(hasActiveFilters({ ...EMPTY_FILTERS, amountMax: "1" })).toBe(true);
  });

  it.each([
    [{ field: "date", direction: "desc" }, [1, 2, 3, 4, 5]],
    [{ field: "date", direction: "asc" }, [5, 4, 3, 2, 1]],
    [{ field: "amount", direction: "asc" }, [2, 1, 5, 4, 3]],
    [{ field: "category", direction: "asc" }, [5, 1, 4, 2, 3]],
    [{ field: "counterparty", direction: "asc" }, [1, 2, 5, 3, 4]],
    [{ field: "account", direction: "asc" }, [2, 1, 3, 4, 5]],
  ] as [Sort, number[]][])("sort %j", (sort, expected) => {
    expect(ids("", EMPTY_FILTERS, sort)).toEqual(expected);
  });

  it("a refund sorts as a positive amount", () => {
    const sorted = ids("", EMPTY_FILTERS, { field: "amount", direction: "desc" });
    expect(sorted.indexOf(4)).toBeLessThan(sorted.indexOf(1));
  });

  it("split categories are distinct in first-seen order", () => {
    expect(transactionCategoryIds(split)).toEqual([3, 2]);
  });

  it("sort toggles", () => {
    const asc = toggleSort(INITIAL_SORT, "date");
    expect(asc).toEqual({ field: "date", direction: "asc" });
    expect(toggleSort(asc, "amount")).toEqual({ field: "amount", direction: "asc" });
    expect(toggleSort({ field: "amount", direction: "asc" }, "date")).toEqual({ field: "date", direction: "desc" });
  });

  it("a split's category cell: distinct dots, the count of the rest, every name in the tooltip", () => {
    const colored = lookupsOf([{ ...cat(1, "A"), color: "#111111" }, cat(2, "B"), { ...cat(3, "C"), color: "#333333" }, cat(4, "D"), cat(6, "F")], accounts, {});
    expect(splitCell(tx(9, { has_splits: true, split_category_ids: [1, 2, 1] }), colored, "?")).toEqual({ dots: ["#111111", null], rest: 0, title: "A, B" });
    const wide = splitCell(tx(9, { has_splits: true, split_category_ids: [1, 2, 3, 4, 6, 7] }), colored, "?");
    expect([wide.dots.length, wide.rest, wide.title]).toEqual([4, 2, "A, B, C, D, F, ?"]);
  });
});
