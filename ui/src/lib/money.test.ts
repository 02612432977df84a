import { afterEach, describe, expect, it } from "vitest";
import { centsToInput, formatMoney, formatMoneyCompact, formatMoneyWhole, formatPercent, parseMoney, savingsRate, setNumberFormat } from "./money";

afterEach(() => setNumberFormat("nl-NL"));

describe("parseMoney", () => {
  it.each([
    ["12", 1200],
    ["12,5", 1250],
    ["12.5", 1250],
    ["1.234", 123400],
    ["1.234,56", 123456],
    ["1.234.56", 123456],
    ["€ 1.000", 100000],
    ["0,05", 5],
    ["  12  ", 1200],
    ["1.2", 120],
    ["1.23", 123],
    ["1.234.567,8", 123456780],
  ])("reads %j as %i cents", (text, cents) => {
    expect(parseMoney(text)).toBe(cents);
  });

  it.each(["1,234.56", "12,345", ",50", "-5", "12a", "€", "", "   ", "1,2,3", "+5", "1,2.3"])("refuses %j", (text) => {
    expect(parseMoney(text)).toBeNull();
  });
});

describe("formatMoney", () => {
  it.each([
    ["nl-NL", 123456, "€1.234,56"],
    ["en-GB", 123456, "€1,234.56"],
    ["de-DE", 123456, "1.234,56 €"],
    ["nl-NL", 0, "€0,00"],
    ["nl-NL", -1, "−€0,01"],
    ["nl-NL", -1250, "−€12,50"],
    ["de-DE", -1250, "−12,50 €"],
    ["de-DE", 100000000, "1.000.000,00 €"],
    ["en-GB", 99, "€0.99"],
    ["en-GB", -123456789, "−€1,234,567.89"],
  ])("%s writes %i as %s", (format, cents, text) => {
    setNumberFormat(format);
    expect(formatMoney(cents)).toBe(text);
  });

  it("keeps the previous format when the code is unknown", () => {
    setNumberFormat("en-GB");
    setNumberFormat("fr-FR");
    setNumberFormat(undefined);
    expect(formatMoney(123456)).toBe("€1,234.56");
  });
});

describe("formatMoneyCompact", () => {
  it.each([
    ["nl-NL", 99949, "€999"],
    ["nl-NL", 99999, "€1000"],
    ["nl-NL", 100000, "€1,0k"],
    ["en-GB", 100000, "€1.0k"],
    ["nl-NL", 150000, "€1,5k"],
    ["nl-NL", -250000, "−€2,5k"],
    ["de-DE", 125000, "1,3k €"],
    ["nl-NL", 0, "€0"],
  ])("%s writes %i as %s", (format, cents, text) => {
    setNumberFormat(format);
    expect(formatMoneyCompact(cents)).toBe(text);
  });
});

describe("formatMoneyWhole", () => {
  it.each([
    ["nl-NL", 1890000, "€18.900"],
    ["en-GB", 1890000, "€18,900"],
    ["de-DE", 123456789, "1.234.568 €"],
    ["nl-NL", -40000, "−€400"],
    // Less than half a euro below zero is no negative euro.
    ["nl-NL", -40, "€0"],
    ["nl-NL", 0, "€0"],
  ])("%s writes %i as %s", (format, cents, text) => {
    setNumberFormat(format);
    expect(formatMoneyWhole(cents)).toBe(text);
  });
});

describe("savingsRate and formatPercent", () => {
  const totals = { income: 200000, expenses: 150000, savings: 25000, debt_payments: 0 };
  it.each([
    ["allocated", totals, 0.125],
    ["passive", totals, 0.25],
    ["anything", totals, 0.25],
    ["allocated", { ...totals, income: 0 }, 0],
    ["passive", { ...totals, income: -5 }, 0],
  ])("mode %s", (mode, t, ratio) => {
    expect(savingsRate(mode, t)).toBeCloseTo(ratio, 10);
  });

  it.each([
    [0.125, "12,5%"],
    [0, "0,0%"],
    [-0.03, "-3,0%"],
    [1, "100,0%"],
  ])("formats %f as %s", (ratio, text) => {
    expect(formatPercent(ratio)).toBe(text);
  });
});

describe("centsToInput", () => {
  it.each([
    [123450, "1234,50"],
    [5, "0,05"],
    [0, "0,00"],
    [100, "1,00"],
  ])("writes %i as %s", (cents, text) => {
    expect(centsToInput(cents)).toBe(text);
  });

  it("round-trips through parseMoney", () => {
    for (const cents of [0, 1, 99, 100, 123456, 99999999]) expect(parseMoney(centsToInput(cents))).toBe(cents);
  });
});
