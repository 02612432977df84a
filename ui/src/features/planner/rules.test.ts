import { describe, expect, it } from "vitest";
import type { Category } from "../../commands";
import { storedCategory } from "../../test/records";
import { shortMonthNames } from "../../i18n";
import { cellInputValue, cellTooltip } from "./Grid";
import { buildConversions, conversionResult } from "./ConversionDialog";
import { removedPayments } from "./LinkPaymentsDialog";
import {
  buildLookups,
  cellLook,
  createCoalescer,
  fillAllowed,
  groupCategories,
  monthHead,
  nextMonth,
  nextSortOrder,
  planningStartYear,
  previousMonth,
  previousYears,
  remainingForMonth,
  remainingForPreviousYear,
  remainingTone,
  showDebtGroup,
  shownSuggestions,
  typicalByCategory,
  typicalPeriodLabel,
  type Budget,
  type Suggestion,
} from "./rules";

const cat = (id: number, flow: Category["flow_type_group"], sort: number | null = null): Category =>
  storedCategory({ id, name: `c${id}`, flow_type_group: flow, sort_order: sort });
const budget = (category_id: number, month: number, planned_amount: number, is_locked = false, year = 2026): Budget => ({
  id: category_id * 100 + month,
  category_id,
  year,
  month,
  planned_amount,
  is_locked,
});

describe("cell look", () => {
  it.each([
    // planned, allocation, tracked → mark, shown amount, tone
    [10000, 0, 10000, false, 10000, "sage"],
    [10000, 0, 10001, false, 10000, "terracotta"],
    [10000, 0, 9999, false, 10000, "ink"],
    [10000, 0, 0, false, 10000, "ink"],
    [0, 0, 500, false, null, "faint"],
    [0, 0, 0, false, null, "faint"],
    [7000, 2000, 7000, true, 7000, "ink"],
    [7000, 2000, 99999, true, 7000, "ink"],
  ] as const)("P %i C %i A %i", (planned, allocation, tracked, mark, amount, tone) => {
    expect(cellLook(planned, allocation, tracked)).toEqual({ mark, amount, tone });
  });

  it("the tooltip lists the breakdown with an allocation and offers the match only without one", () => {
    const t = { breakdownManual: "Manual", breakdownPlanned: "Planned", trackedLabel: "Tracked", rightClickToMatch: "right-click to match" };
    expect(cellTooltip(t, 5000, [{ name: "Internet", amount: 2000 }], 2000, 3000)).toBe(
      "Manual: €50,00\n• Internet: €20,00\nPlanned: €70,00\nTracked: €30,00",
    );
    expect(cellTooltip(t, 5000, [], 0, 3000)).toBe("Tracked: €30,00 — right-click to match");
    expect(cellTooltip(t, 5000, [], 0, 0)).toBeUndefined();
    expect(cellTooltip(t, 5000, [], 0, -300)).toBeUndefined();
  });

  it.each([
    ["", 0],
    ["   ", 0],
    ["1.234,5", 123450],
    ["12.5", 1250],
    ["€ 7", 700],
    ["abc", null],
    ["-5", null],
  ])("cell text %j saves %j", (text, value) => {
    expect(cellInputValue(text)).toBe(value);
  });
});

describe("lookups and totals", () => {
  const categories = [cat(1, "inflow"), cat(2, "outflow"), cat(3, "savings_transfer"), cat(4, "debt_payment"), cat(5, "internal_transfer")];
  const lookups = buildLookups(
    [budget(1, 1, 300000), budget(2, 1, 150000, true), budget(3, 1, 50000), budget(4, 1, 20000), budget(5, 1, 99999), budget(2, 2, 0)],
    [{ category_id: 2, month: 1, total: 140000 }],
    [
      { commitment_id: 9, category_id: 2, month: 1, amount: 30000 },
      { commitment_id: 8, category_id: 2, month: 1, amount: 50000 },
    ],
    [{ id: 9, name: "Insurance" } as never],
  );

  it("sums allocations with their names and reads locks from any row of the month", () => {
    expect(lookups.allocation(2, 1)).toBe(80000);
    expect(lookups.breakdown(2, 1)).toEqual([
      { name: "Insurance", amount: 30000 },
      { name: "—", amount: 50000 },
    ]);
    expect(lookups.locked(1)).toBe(true);
    expect(lookups.locked(2)).toBe(false);
    expect(lookups.manual(1, 3)).toBe(0);
    expect(lookups.tracked(2, 1)).toBe(140000);
  });

  it("remaining to allocate subtracts every spending group and ignores transfers", () => {
    // 3000 − (1500 + 800) − 500 − 200
    expect(remainingForMonth(categories, lookups, 1)).toBe(0);
    expect(remainingTone(0)).toBe("sage");
    expect(remainingTone(-1)).toBe("terracotta");
    expect(remainingTone(1)).toBe("ink");
    expect(remainingForMonth(categories, lookups, 2)).toBe(0);
  });

  it("a previous year counts only manual amounts of live categories", () => {
    const rows = [budget(1, 1, 100000, false, 2025), budget(2, 3, 40000, false, 2025), budget(77, 1, 50000, false, 2025)];
    expect(remainingForPreviousYear(categories, rows)).toBe(60000);
  });

  it("shows the debt group when edit mode, an active debt or any figure asks for it", () => {
    const debt = [cat(4, "debt_payment")];
    const empty = buildLookups([], [], [], []);
    expect(showDebtGroup(false, false, debt, empty)).toBe(false);
    expect(showDebtGroup(true, false, debt, empty)).toBe(true);
    expect(showDebtGroup(false, true, debt, empty)).toBe(true);
    expect(showDebtGroup(false, false, debt, buildLookups([], [{ category_id: 4, month: 7, total: 1 }], [], []))).toBe(true);
    expect(showDebtGroup(false, false, debt, buildLookups([budget(4, 3, 0)], [], [], []))).toBe(false);
  });
});

describe("categories", () => {
  it("orders a group by sort order, a missing one last, equal keys in store order", () => {
    const list = [cat(1, "outflow", 2), cat(2, "outflow", null), cat(3, "outflow", 1), cat(4, "inflow", 0), cat(5, "outflow", 2)];
    expect(groupCategories(list, "outflow").map((c) => c.id)).toEqual([3, 1, 5, 2]);
  });

  it.each([
    [[1, 2, null], 3],
    [[null], 1],
    [[], 1],
    [[5, 2], 6],
  ])("sort orders %j give a new category %i", (orders, expected) => {
    expect(nextSortOrder(orders.map((o, i) => cat(i, "outflow", o)), "outflow")).toBe(expected);
  });
});

describe("years and months", () => {
  it("falls back to the year before the current one and lists earlier years oldest first", () => {
    expect(planningStartYear(null, 2026)).toBe(2025);
    expect(planningStartYear(2020, 2026)).toBe(2020);
    expect(previousYears(2025, 2026)).toEqual([2025]);
    expect(previousYears(2026, 2026)).toEqual([]);
  });

  it.each([
    [{ year: 2026, month: 1 }, { year: 2025, month: 12 }, { year: 2026, month: 2 }],
    [{ year: 2026, month: 12 }, { year: 2026, month: 11 }, { year: 2027, month: 1 }],
    [{ year: 2026, month: 6 }, { year: 2026, month: 5 }, { year: 2026, month: 7 }],
  ])("around %j", (focused, before, after) => {
    expect(previousMonth(focused)).toEqual(before);
    expect(nextMonth(focused)).toEqual(after);
  });

  it("fill from the previous month needs an unlocked month and a source inside the planning years", () => {
    expect(fillAllowed({ year: 2026, month: 1 }, false, 2025)).toBe(true);
    expect(fillAllowed({ year: 2026, month: 1 }, false, 2026)).toBe(false);
    expect(fillAllowed({ year: 2026, month: 2 }, false, 2026)).toBe(true);
    expect(fillAllowed({ year: 2026, month: 2 }, true, 2020)).toBe(false);
  });

  it("month heads are the language's short names in upper case", () => {
    expect(shortMonthNames("nl").map(monthHead)).toEqual(["JAN", "FEB", "MRT", "APR", "MEI", "JUN", "JUL", "AUG", "SEP", "OKT", "NOV", "DEC"]);
    expect(shortMonthNames("en").map(monthHead)).toEqual(["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]);
  });
});

describe("suggestions and typical hints", () => {
  const s = (over: Partial<Suggestion>): Suggestion => ({
    counterparty: "x",
    flow_type: "outflow",
    suggested_category_id: null,
    suggested_category_name: null,
    typical_amount: 100,
    min_amount: 100,
    max_amount: 100,
    months_seen: 3,
    first_seen: "2026-01-01",
    already_tracked: false,
    is_high_variance: false,
    ...over,
  });

  it("shows untracked outflow patterns only, in the backend's order", () => {
    const list = [s({ counterparty: "a" }), s({ counterparty: "b", already_tracked: true }), s({ counterparty: "c", flow_type: "inflow" }), s({ counterparty: "d" })];
    expect(shownSuggestions(list).map((x) => x.counterparty)).toEqual(["a", "d"]);
    expect(shownSuggestions([list[1]!, list[2]!])).toEqual([]);
  });

  it("keeps categories active in at least two months", () => {
    const row = (category_id: number, active_months: number) => ({
      category_id,
      average_monthly: 3000,
      period_start: "2025-03-01",
      period_end: "2026-03-01",
      months: 12,
      active_months,
    });
    expect([...typicalByCategory([row(1, 1), row(2, 2), row(3, 3)]).keys()]).toEqual([2, 3]);
  });

  it.each([
    [{ period_start: "2025-03-01", period_end: "2026-03-01" }, ["Jan", "Feb", "Mar"], "Mar 2025 – Feb 2026"],
    [{ period_start: "2025-03-01", period_end: "2026-03-01" }, ["Jan", "Feb", "Mrt"], "Mrt 2025 – Feb 2026"],
    [{ period_start: "2025-01-01", period_end: "2026-01-01" }, ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"], "Jan 2025 – Dec 2025"],
  ])("period label of %j", (entry, months, label) => {
    const names = [...months, ...Array(12 - months.length).fill("?")];
    expect(typicalPeriodLabel(entry, names)).toBe(label);
  });
});

describe("conversion and payments", () => {
  const overlap = { year: 2026, month: 3, existing_manual: 8000, commitment_alloc: 10000, is_locked: false };
  it("converting never goes below zero; keeping leaves the manual amount", () => {
    expect(conversionResult(overlap, "convert")).toBe(0);
    expect(conversionResult(overlap, "keep")).toBe(8000);
    expect(conversionResult({ ...overlap, existing_manual: 15000 }, "convert")).toBe(5000);
  });

  it("sends one conversion per overlap, locked ones included, convert by default", () => {
    const locked = { ...overlap, month: 4, is_locked: true };
    expect(buildConversions([overlap, locked], { "2026-3": "keep" })).toEqual([
      { year: 2026, month: 3, action: "keep", commitment_alloc: 10000 },
      { year: 2026, month: 4, action: "convert", commitment_alloc: 10000 },
    ]);
  });

  it("removed payments are the ones linked at opening and no longer selected", () => {
    const c = (id: number, linked: boolean) => ({ transaction_id: id, date: "", amount: 0, description: "", linked, in_period: true, suggested: false });
    expect(removedPayments([c(1, true), c(2, true), c(3, false)], new Set([2, 3]))).toEqual([1]);
  });
});

describe("colour coalescer", () => {
  it("sends the first value at once, then only the newest of those that came in meanwhile", async () => {
    const sent: string[] = [];
    const answers: (() => void)[] = [];
    const push = createCoalescer<string>(
      (value) => {
        sent.push(value);
        return new Promise<void>((resolve) => answers.push(resolve));
      },
      (error) => {
        throw error;
      },
    );
    push("#000001");
    push("#000002");
    push("#000003");
    push("#000004");
    expect(sent).toEqual(["#000001"]);
    answers.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual(["#000001", "#000004"]);
    answers.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    push("#000005");
    expect(sent).toEqual(["#000001", "#000004", "#000005"]);
  });

  it("goes on after a failed send and hands the failure on", async () => {
    const sent: string[] = [];
    const failures: unknown[] = [];
    let fail = true;
    const push = createCoalescer<string>(
      async (value) => {
        sent.push(value);
        if (fail) {
          fail = false;
          throw new Error("refused");
        }
      },
      (error) => failures.push(error),
    );
    push("a");
    push("b");
    await new Promise((r) => setTimeout(r, 0));
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual(["a", "b"]);
    expect(failures).toEqual([new Error("refused")]);
  });
});
