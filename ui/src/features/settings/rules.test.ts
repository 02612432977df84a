import { describe, expect, it } from "vitest";
import { formatBackupSize, numberInRange, parseWholeNumber } from "./rules";

describe("settings rules", () => {
  it.each([
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [5_242_880, "5.0 MB"],
  ])("a restore point of %i bytes reads %s", (bytes, text) => {
    expect(formatBackupSize(bytes)).toBe(text);
  });

  it.each([
    ["0", null],
    ["32", null],
    ["", null],
    ["abc", null],
    ["1", 1],
    ["31", 31],
  ])("the threshold day %j writes %j", (text, expected) => {
    expect(numberInRange(text, 1, 31)).toBe(expected);
  });

  it("reads a stored day as a decimal integer, and no number from other text", () => {
    expect(parseWholeNumber("27")).toBe(27);
    expect(parseWholeNumber("soon")).toBeNull();
    expect(parseWholeNumber(undefined)).toBeNull();
  });
});
