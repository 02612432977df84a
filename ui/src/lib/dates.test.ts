import { describe, expect, it } from "vitest";
import { isValidDate, stepMonth, todayLocal } from "./dates";

describe("isValidDate", () => {
  it.each(["2024-02-29", "2025-12-31", "0100-01-01", "2000-02-29", "2025-04-30"])("accepts %s", (text) => {
    expect(isValidDate(text)).toBe(true);
  });
  it.each(["2025-02-29", "0001-01-01", "0099-12-31", "1900-02-29", "2025-04-31", "2025-13-01", "2025-00-10", "2025-01-00", "2025-1-01", "25-01-01", " 2025-01-01", "2025-01-01T00:00", ""])(
    "refuses %j",
    (text) => {
      expect(isValidDate(text)).toBe(false);
    },
  );
});

describe("todayLocal", () => {
  it("writes the local date with padded parts", () => {
    expect(todayLocal(new Date(2025, 0, 5, 23, 59))).toBe("2025-01-05");
  });
});

describe("month steps", () => {
  it.each([
    [2026, 1, -1, 2025, 12],
    [2025, 12, 1, 2026, 1],
    [2025, 6, 1, 2025, 7],
  ] as const)("%i-%i by %i", (y, m, by, ey, em) => {
    expect(stepMonth(y, m, by)).toEqual({ year: ey, month: em });
  });
});
