import { describe, expect, it } from "vitest";
import { preferenceWrites, thresholdDay } from "./rules";

describe("wizard choices", () => {
  it("finishing with the defaults writes active, 27 and allocated", () => {
    expect(preferenceWrites(true, "27", "allocated")).toEqual([
      ["late_income_shift", "active"],
      ["late_income_day", "27"],
      ["savings_rate_mode", "allocated"],
    ]);
  });

  it("the shift switched off still writes the day the field held", () => {
    expect(preferenceWrites(false, "25", "passive")).toEqual([
      ["late_income_shift", "inactive"],
      ["late_income_day", "25"],
      ["savings_rate_mode", "passive"],
    ]);
  });

  it.each(["0", "32", "", " ", "-3", "2.5", "abc", "100", "1e1"])("a threshold %j is not written", (text) => {
    expect(thresholdDay(text)).toBeNull();
    expect(preferenceWrites(true, text, "allocated").map(([key]) => key)).toEqual(["late_income_shift", "savings_rate_mode"]);
  });

  it.each([
    ["1", 1],
    ["31", 31],
    [" 7 ", 7],
    ["07", 7],
  ])("a threshold %j is day %i", (text, day) => {
    expect(thresholdDay(text)).toBe(day);
  });
});
