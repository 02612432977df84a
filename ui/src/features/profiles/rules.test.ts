import { describe, expect, it } from "vitest";
import { planningStartYearArg, startYearOptions } from "./rules";

const values = (o: { value: number }[]) => o.map((x) => x.value);

describe("planning start year choices", () => {
  it("offer the default and the last ten years while no year is set", () => {
    const options = startYearOptions(2026, null);
    expect(options[0]).toEqual({ value: 0, isDefault: true });
    expect(values(options.slice(1))).toEqual([2026, 2025, 2024, 2023, 2022, 2021, 2020, 2019, 2018, 2017]);
  });

  it("leave the default out once a year is set, since a null year changes nothing", () => {
    const options = startYearOptions(2026, 2024);
    expect(options.some((o) => o.isDefault)).toBe(false);
    expect(values(options)).toContain(2024);
  });

  it("keep a stored year older than the offered ten, so saving untouched sends it again", () => {
    expect(values(startYearOptions(2026, 2010)).at(-1)).toBe(2010);
  });

  it.each([
    [0, null],
    [2024, 2024],
  ])("choice %i is sent as %s", (chosen, arg) => {
    expect(planningStartYearArg(chosen)).toBe(arg);
  });
});
