import { describe, expect, it } from "vitest";
import { monthNames } from "../../i18n";
import { budgetMonthLabel } from "./TransactionDetail";

describe("the budget month of a transaction's detail", () => {
  const cases: [string, string | null, string, string | null][] = [
    ["2026-12-28", "2027-01-01", "nl", "Januari 2027"],
    ["2026-12-28", "2027-01-01", "en", "January 2027"],
    ["2026-03-30", "2026-04-01", "nl", "April 2026"],
    // Counted in the month it was booked in: nothing to add.
    ["2026-12-05", "2026-12-01", "nl", null],
    ["2026-12-05", "2026-12-05", "en", null],
    ["2026-12-05", null, "en", null],
  ];
  it.each(cases)("%s counted from %s (%s) reads %s", (date, effective, language, expected) => {
    expect(budgetMonthLabel(date, effective, monthNames(language))).toBe(expected);
  });
});
