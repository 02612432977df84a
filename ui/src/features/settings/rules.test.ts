import { describe, expect, it } from "vitest";
import { monthNames } from "../../i18n";
import { formatBackupSize, formatRestorePointTime, numberInRange, parseWholeNumber, restorePointLabel } from "./rules";

describe("settings rules", () => {
  it.each([
    [1023, "nl", "1023 B"],
    [1024, "nl", "1,0 kB"],
    [1536, "nl", "1,5 kB"],
    [1536, "en", "1.5 kB"],
    [729_088, "nl", "712 kB"],
    [5_242_880, "nl", "5,0 MB"],
    [52_428_800, "en", "50 MB"],
  ])("a restore point of %i bytes reads in %s as %s", (bytes, language, text) => {
    expect(formatBackupSize(bytes, language)).toBe(text);
  });

  it.each([
    ["corvanest_manual_20261217_022821-2.db", "manual"],
    ["corvanest_pre_restore_20261217_022821-12.db", "pre_restore"],
    ["corvanest_pre-migration_20250101_000000.db", "pre-migration"],
    ["corvanest_auto_20261217_022821-3.db", "auto"],
    ["someone-elses.db", null],
  ])("the restore point %s is of the kind %s", (filename, label) => {
    expect(restorePointLabel(filename)).toBe(label);
  });

  it.each([
    ["2026-12-17 02:28:21", "nl", "17 december 2026, 02:28"],
    ["2026-03-05 14:07:00", "en", "5 March 2026, 14:07"],
    ["yesterday", "nl", "yesterday"],
  ])("the time %s reads in %s as %s", (text, language, expected) => {
    expect(formatRestorePointTime(text, monthNames(language), language)).toBe(expected);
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
