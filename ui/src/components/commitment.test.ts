import { describe, expect, it } from "vitest";
import {
  PERIOD_MONTHS,
  canSaveCommitment,
  commitmentDate,
  initialOfCommitment,
  monthlyShareOf,
  monthsPerPayment,
  perPaymentOf,
  yearlyTotalOf,
} from "./commitment";

describe("commitment amounts", () => {
  it("months per payment", () => {
    expect(PERIOD_MONTHS).toEqual({ monthly: 1, quarterly: 3, yearly: 12 });
    expect(monthsPerPayment("weekly")).toBe(1);
  });

  it.each([
    // text, mode, period → per payment, yearly total, monthly share
    ["1.200,00", "perPayment", "yearly", 120000, 120000, 10000],
    ["600,00", "total", "quarterly", 15000, 60000, 5000],
    ["100,00", "perPayment", "yearly", 10000, 10000, 833],
    ["100", "total", "monthly", 833, 9996, 833],
    ["0,05", "perPayment", "quarterly", 5, 20, 2],
    ["0,01", "total", "yearly", 1, 1, 0],
  ] as const)("%s as %s %s", (text, mode, period, perPayment, total, share) => {
    const p = perPaymentOf(text, mode, period)!;
    expect(p).toBe(perPayment);
    expect(yearlyTotalOf(p, period)).toBe(total);
    expect(monthlyShareOf(p, period)).toBe(share);
  });

  it.each(["", "0", "0,00", "abc", "-5"])("%j gives no amount", (text) => {
    expect(perPaymentOf(text, "perPayment", "yearly")).toBeNull();
  });

  const ok = { name: "Internet", categoryId: 1, perPayment: 100, startDate: "2026-01-01", endDate: "", saving: false };
  it.each([
    [{}, true],
    [{ endDate: "2026-01-01" }, true],
    [{ endDate: "2025-12-31" }, false],
    [{ name: "   " }, false],
    [{ categoryId: null }, false],
    [{ perPayment: null }, false],
    [{ startDate: "2026-1-1" }, false],
    [{ saving: true }, false],
  ])("save with %j: %s", (change, expected) => {
    expect(canSaveCommitment({ ...ok, ...change })).toBe(expected);
  });

  it("writes dates as day, three letters and year", () => {
    const months = ["January", "February", "March"];
    expect(commitmentDate("2025-01-05", months)).toBe("5 Jan 2025");
    expect(commitmentDate("2025-03-15", ["januari", "februari", "maart"])).toBe("15 maa 2025");
  });
});

describe("the dialog's start for a stored commitment", () => {
  it("carries every stored value under the dialog's names", () => {
    const stored = {
      id: 7,
      name: "Insurance",
      category_id: 3,
      amount: 48000,
      period: "yearly",
      start_date: "2025-02-01",
      end_date: null,
      allocation_mode: "spread",
      auto_link: true,
      is_active: false,
    };
    expect(initialOfCommitment(stored)).toEqual({
      id: 7,
      name: "Insurance",
      categoryId: 3,
      amountCents: 48000,
      period: "yearly",
      startDate: "2025-02-01",
      endDate: null,
      allocationMode: "spread",
      autoLink: true,
      isActive: false,
    });
  });
});
