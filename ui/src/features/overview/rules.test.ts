import { describe, expect, it } from "vitest";
import type { Category } from "../../commands";
import { storedCategory } from "../../test/records";
import {
  barBlocks,
  donutSlices,
  groupRows,
  hasTrendData,
  netIncome,
  periodProgress,
  remainingToAllocate,
  rowCompletion,
  sliceShare,
  totalCompletion,
  trendRows,
  type GroupRow,
  type YearMonthTotals,
} from "./rules";

const cat = (id: number, flow: Category["flow_type_group"], color: string | null = null): Category =>
  storedCategory({ id, name: `c${id}`, flow_type_group: flow, sort_order: id, color });

const SHORT = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const month = (m: number, income = 0, expenses = 0, savings = 0): YearMonthTotals => ({ month: m, income, expenses, savings, debt_payments: 0 });
const year = (fill: (m: number) => YearMonthTotals = (m) => month(m)) => Array.from({ length: 12 }, (_, i) => fill(i + 1));

describe("group rows", () => {
  const categories = [cat(1, "outflow"), cat(2, "outflow", "#aaa"), cat(3, "outflow"), cat(4, "inflow"), cat(5, "outflow"), cat(6, "outflow")];

  it("takes the group's categories, drops rows with nothing above 0 and sorts by tracked, ties in list order", () => {
    const totals = [
      { category_id: 1, total: 5000 },
      { category_id: 2, total: 9000 },
      { category_id: 3, total: 5000 },
      { category_id: 4, total: 300000 },
      { category_id: 6, total: -2000 },
      { category_id: 99, total: 7000 },
    ];
    const budgets = [
      { category_id: 3, planned_amount: 6000 },
      { category_id: 5, planned_amount: 0 },
      { category_id: 6, planned_amount: 1000 },
      { category_id: 99, planned_amount: 500 },
    ];
    const rows = groupRows("outflow", categories, totals, budgets);
    expect(rows.map((r) => [r.id, r.tracked, r.budgeted])).toEqual([
      [2, 9000, 0],
      [1, 5000, 0],
      [3, 5000, 6000],
      // A refund larger than the spending keeps its row through its budget, with a negative tracked amount.
      [6, -2000, 1000],
    ]);
    expect(rows[0]!.color).toBe("#aaa");
    expect(groupRows("inflow", categories, totals, budgets).map((r) => r.id)).toEqual([4]);
    expect(groupRows("debt_payment", categories, totals, budgets)).toEqual([]);
  });
});

describe("completion cells", () => {
  it.each([
    // tracked, budgeted, percent, tone, remaining, excess
    [9000, 10000, 90, "ochre", 1000, 0],
    [8500, 10000, 85, "ochre", 1500, 0],
    // 84.99 shows as 85 but the colour test uses the unrounded value.
    [8499, 10000, 85, "mute", 1501, 0],
    [10000, 10000, 100, "ochre", 0, 0],
    [10001, 10000, 100, "terracotta", 0, 1],
    [15000, 10000, 150, "terracotta", 0, 5000],
    [5000, 0, null, "mute", 0, 5000],
    [-2000, 1000, -200, "mute", 3000, 0],
  ])("tracked %i against %i", (tracked, budgeted, percent, tone, remaining, excess) => {
    expect(rowCompletion(tracked, budgeted)).toEqual({ percent, tone, remaining, excess });
  });

  const row = (tracked: number, budgeted: number): GroupRow => ({ id: tracked, name: "x", color: null, tracked, budgeted });

  it("computes the total from the sums, with no ochre step", () => {
    // Row by row the remaining would add to 6000; from the sums it is 1000.
    expect(totalCompletion([row(15000, 10000), row(4000, 10000)])).toEqual({
      tracked: 19000,
      budgeted: 20000,
      percent: 95,
      tone: "mute",
      remaining: 1000,
      excess: 0,
    });
    expect(totalCompletion([row(15000, 10000), row(6000, 10000)])).toMatchObject({ percent: 105, tone: "terracotta", excess: 1000 });
    expect(totalCompletion([row(500, 0)])).toMatchObject({ percent: null, tone: "mute", excess: 500 });
  });
});

describe("period progress", () => {
  it.each([
    ["a past month", 2025, 5, new Date(2025, 5, 10), 100],
    ["a month of an earlier year", 2024, 12, new Date(2025, 0, 1), 100],
    ["a future month", 2025, 7, new Date(2025, 5, 30, 23, 59), 0],
    ["the 15th of a 30-day month", 2025, 6, new Date(2025, 5, 15), 50],
    ["the first of a 31-day month", 2025, 1, new Date(2025, 0, 1), 3],
    ["the last day", 2024, 2, new Date(2024, 1, 29), 100],
    // 14 / 28 = 50 %; 1 / 28 = 3.57 % rounds to 4.
    ["February 14th", 2025, 2, new Date(2025, 1, 14), 50],
    ["February 1st", 2025, 2, new Date(2025, 1, 1), 4],
  ])("%s", (_what, y, m, now, expected) => {
    expect(periodProgress(y, m, now)).toBe(expected);
  });
});

describe("head figures", () => {
  it("remaining to allocate is tracked income minus the spending, saving and debt budgets", () => {
    const rows = {
      inflow: [{ id: 1, name: "", color: null, tracked: 300000, budgeted: 999999 }],
      outflow: [{ id: 2, name: "", color: null, tracked: 0, budgeted: 150000 }],
      savings_transfer: [{ id: 3, name: "", color: null, tracked: 0, budgeted: 60000 }],
      debt_payment: [{ id: 4, name: "", color: null, tracked: 0, budgeted: 20000 }],
    };
    expect(remainingToAllocate(300000, rows)).toBe(70000);
    expect(remainingToAllocate(0, { inflow: [], outflow: [], savings_transfer: [], debt_payment: [] })).toBe(0);
  });

  it("net income takes every outgoing flow from the income", () => {
    expect(netIncome({ income: 300000, expenses: 200000, savings: 60000, debt_payments: 50000 })).toBe(-10000);
  });
});

describe("donut slices", () => {
  const palette = ["a", "b", "c", "d", "e", "f", "g"];

  it("colours only the slices above 0 in turn, wrapping after seven", () => {
    const items = [
      { name: "zero", value: 0 },
      ...Array.from({ length: 8 }, (_, i) => ({ name: `s${i}`, value: 100 })),
    ];
    const { total, slices } = donutSlices(items, palette);
    expect(total).toBe(800);
    expect(slices.map((s) => s.color)).toEqual(["a", "b", "c", "d", "e", "f", "g", "a"]);
    expect(donutSlices([{ name: "x", value: 0 }], palette)).toEqual({ total: 0, slices: [] });
    expect(sliceShare(1, 3)).toBe("33.3%");
  });
});

describe("trend rows", () => {
  const categories = [cat(1, "inflow"), cat(2, "outflow"), cat(3, "savings_transfer"), cat(4, "debt_payment")];
  const budgets = [
    { category_id: 1, month: 1, planned_amount: 300000 },
    { category_id: 2, month: 1, planned_amount: 100000 },
    { category_id: 2, month: 1, planned_amount: 5000 },
    { category_id: 3, month: 2, planned_amount: 40000 },
    { category_id: 4, month: 1, planned_amount: 25000 },
    { category_id: 77, month: 1, planned_amount: 1 },
  ];

  it("sums the budgets by group per month, leaves out debt and unknown categories, and takes the peaks", () => {
    const rows = trendRows(year((m) => month(m, m === 1 ? 250000 : 0, m === 1 ? 120000 : 0)), budgets, categories, [], false, SHORT);
    expect(rows).toHaveLength(12);
    expect(rows[0]).toEqual({
      label: "Jan",
      incomeTracked: 250000,
      incomeBudget: 300000,
      incomePeak: 300000,
      expensesTracked: 120000,
      expensesBudget: 105000,
      expensesPeak: 120000,
      savingsTracked: 0,
      savingsBudget: 0,
      savingsPeak: 0,
    });
    expect(rows[1]).toMatchObject({ label: "Feb", savingsBudget: 40000, savingsPeak: 40000 });
  });

  it("adds the month deltas to the tracked side only in the smooth view", () => {
    // A yearly payment of 1.200,00 in March, spread as 100,00 a month.
    const months = year((m) => month(m, 0, m === 3 ? 120000 : 0));
    const deltas = Array.from({ length: 12 }, (_, i) => ({ month: i + 1, income: 0, expenses: i === 2 ? -110000 : 10000, savings: 0 }));
    const plain = trendRows(months, [], categories, deltas, false, SHORT);
    const smooth = trendRows(months, [], categories, deltas, true, SHORT);
    expect(plain.map((r) => r.expensesTracked).slice(0, 4)).toEqual([0, 0, 120000, 0]);
    expect(smooth.map((r) => r.expensesTracked).slice(0, 4)).toEqual([10000, 10000, 10000, 10000]);
    expect(smooth.map((r) => r.expensesBudget)).toEqual(plain.map((r) => r.expensesBudget));
  });

  it("has data only when some month has an income or expenses peak", () => {
    const savingsOnly = trendRows(year((m) => month(m, 0, 0, 5000)), [], categories, [], false, SHORT);
    expect(hasTrendData(savingsOnly)).toBe(false);
    const budgetOnly = trendRows(year(), [{ category_id: 2, month: 6, planned_amount: 1 }], categories, [], false, SHORT);
    expect(hasTrendData(budgetOnly)).toBe(true);
  });

  it("sizes the bar blocks by the peak", () => {
    expect(barBlocks(200, 100, 200, 80)).toEqual({ budgetHeight: 40, trackedHeight: 80 });
    expect(barBlocks(100, -5, 100, 50)).toEqual({ budgetHeight: 0, trackedHeight: 50 });
    expect(barBlocks(0, 0, -100, 50)).toBeNull();
    expect(barBlocks(100, 100, 100, 0)).toBeNull();
  });
});
