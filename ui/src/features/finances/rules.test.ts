import { describe, expect, it } from "vitest";
import { DICTIONARIES } from "../../i18n";
import {
  debtRatio,
  duplicateAccount,
  goalMonthlyNeed,
  goalRatio,
  includedForActive,
  isShared,
  netWorth,
  netWorthTrend,
  parseInterest,
  payoffLine,
  ratioPercent,
  trendValue,
  unlinkedProfiles,
  type Debt,
} from "./rules";

const snap = (account_id: number, date: string, balance: number) => ({ id: account_id * 1000 + Number(date.slice(8)), account_id, date, balance });
const debt = (current_balance: number, original_amount = 1_000_000): Debt => ({
  id: 1,
  name: "Loan",
  original_amount,
  current_balance,
  interest_rate: 0,
  minimum_payment: null,
  start_date: "2024-01-01",
  category_id: null,
  is_active: true,
});

describe("net worth", () => {
  it.each([
    [[debt(30000)], 95000],
    [[debt(200000)], -75000],
    [[], 125000],
    [[debt(30000), debt(20000)], 75000],
  ])("accounts of 1.000,00 and 250,00 with debts %j", (debts, expected) => {
    expect(netWorth([snap(1, "2025-01-01", 100000), snap(2, "2025-01-02", 25000)], debts)).toBe(expected);
  });

  it("adds the balances of each date without carrying them forward, in date order", () => {
    const trend = netWorthTrend([
      [snap(1, "2025-03-01", 100000), snap(1, "2025-01-01", 50000)],
      [snap(2, "2025-03-02", 25000), snap(2, "2025-01-01", 1050)],
    ]);
    expect(trend).toEqual([
      { label: "01-01", value: 510.5 },
      { label: "03-01", value: 1000 },
      { label: "03-02", value: 250 },
    ]);
    expect(netWorthTrend([[snap(1, "2025-03-01", 1)], []])).toHaveLength(1);
  });

  it("writes the trend value in Dutch grouping whatever the number format", () => {
    expect(trendValue(1234.5)).toBe("€1.234,50");
    expect(trendValue(-7)).toBe("€-7,00");
    expect(trendValue(0.125)).toBe("€0,125");
  });
});

describe("debts", () => {
  it.each([
    [800000, 1_000_000, 0.2],
    [240000, 1_000_000, 0.76],
    [0, 1_000_000, 1],
    [500, 0, 0],
    [500, -10, 0],
  ])("%i left of %i is %f repaid", (current, original, ratio) => {
    expect(debtRatio({ current_balance: current, original_amount: original })).toBeCloseTo(ratio, 10);
  });

  const en = DICTIONARIES.en!.finances.monthsToPayoff;
  const nl = DICTIONARIES.nl!.finances.monthsToPayoff;
  it.each([
    [100000, 25000, en, "~4 months to payoff"],
    [20000, 25000, en, "~1 month to payoff"],
    [25000, 25000, en, "~1 month to payoff"],
    [25001, 25000, en, "~2 months to payoff"],
    [100000, 25000, nl, "~4 maand(en) tot afgelost"],
    [100000, null, en, null],
    [100000, 0, en, null],
  ])("%i left at %j a month", (current, minimum, template, line) => {
    expect(payoffLine(current, minimum, template)).toBe(line);
  });

  const never = DICTIONARIES.en!.finances.neverPaidOff;
  it.each([
    // 12% a year on 1.000,00 is 10,00 a month.
    [100000, 1000, 12, never],
    [100000, 999, 12, never],
    [100000, 1001, 12, "~100 months to payoff"],
    [100000, 25000, 3.5, "~4 months to payoff"],
    [100000, 500, 0, "~200 months to payoff"],
    [0, 500, 12, "~0 months to payoff"],
  ])("%i left at %i a month and %f%% interest", (current, minimum, rate, line) => {
    expect(payoffLine(current, minimum, en, { rate, never })).toBe(line);
  });

  it.each([
    ["3,75", 3.75],
    ["3.5", 3.5],
    [" 4,2 %", 4.2],
    ["2,5,1", 2.5],
    ["abc", 0],
    ["", 0],
    ["%3", 0],
  ])("reads the rate %j as %f", (text, rate) => {
    expect(parseInterest(text)).toBe(rate);
  });
});

describe("savings goals", () => {
  const now = new Date(2025, 2, 10);
  it.each([
    ["nine months ahead", "2025-12-31", 30000, 10000],
    ["the current month", "2025-03-31", 30000, 90000],
    ["a past month", "2024-11-01", 30000, 90000],
    ["three months ahead", "2025-06-01", 0, 40000],
    ["an odd remainder", "2025-10-01", 1, 17143],
    ["reached", "2025-12-31", 120000, null],
    ["no date", null, 0, null],
  ])("%s", (_what, date, progress, need) => {
    expect(goalMonthlyNeed({ target_amount: 120000, target_date: date }, progress, now)).toBe(need);
  });

  it("gives the reached share with a decimal comma, 0 without a target", () => {
    expect(ratioPercent(goalRatio(30000, 120000))).toBe("25,0");
    expect(ratioPercent(goalRatio(1, 3))).toBe("33,3");
    expect(goalRatio(500, 0)).toBe(0);
  });
});

describe("accounts and sharing", () => {
  const accounts = [
    { id: 1, person_id: 1, name: "Main", bank_name: "ING", account_type: "current", is_active: true, deleted_at: null },
    { id: 2, person_id: 1, name: "Spaar", bank_name: "", account_type: "savings", is_active: true, deleted_at: null },
  ];

  it.each([
    ["same name and bank, other case and blanks", " main ", "ing ", null, true],
    ["the edited account itself", "Main", "ING", 1, false],
    ["another bank", "Main", "Rabo", null, false],
    ["no bank on both", "spaar", "", null, true],
  ])("%s", (_what, name, bank, editing, duplicate) => {
    expect(duplicateAccount(accounts, name, bank, editing)).toBe(duplicate);
  });

  const link = (person_id: number, include_in_budget = true) => ({ person_id, account_id: 1, include_in_budget });
  it("reads the sharing of an account for the active profile", () => {
    const persons = [{ id: 1 }, { id: 2 }, { id: 3 }];
    expect(isShared([link(1)], 1)).toBe(false);
    expect(isShared([link(1), link(2)], 1)).toBe(true);
    expect(includedForActive([link(1, false), link(2)], 1)).toBe(false);
    expect(includedForActive([link(2, false)], 1)).toBe(true);
    expect(unlinkedProfiles(persons, [link(1), link(3)], 1)).toEqual([{ id: 2 }]);
    expect(unlinkedProfiles(persons, [link(1), link(2), link(3)], 1)).toEqual([]);
  });
});
