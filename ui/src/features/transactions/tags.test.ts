import { describe, expect, it } from "vitest";
import { netSign, shortDayMonthYear, tagLineSign, tagNet } from "./tags";

describe("the tags tab's figures", () => {
  it.each([
    ["no transactions", 0, 0, "+", 0],
    ["an outflow of 40,00 and an inflow of 10,00", 1000, 4000, "−", -3000],
    ["more received than spent", 5000, 1200, "+", 3800],
  ])("net: %s", (_what, received, spent, sign, net) => {
    expect(tagNet({ received, spent })).toBe(net);
    expect(netSign(tagNet({ received, spent }))).toBe(sign);
  });

  it("lists income and refunds with a plus and every other flow with a minus", () => {
    expect(tagLineSign("inflow")).toBe("+");
    // A refund lowers the tag's spending, so its line may not read as more spending.
    expect(tagLineSign("outflow", true)).toBe("+");
    for (const flow of ["outflow", "savings_transfer", "debt_payment", "internal_transfer"] as const) expect(tagLineSign(flow)).toBe("−");
  });

  it.each([
    ["2025-03-07", "07-03-25"],
    ["1999-12-31", "31-12-99"],
    ["2025-03", "2025-03"],
  ])("date %s reads %s", (date, shown) => {
    expect(shortDayMonthYear(date)).toBe(shown);
  });
});
