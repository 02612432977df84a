import { describe, expect, it } from "vitest";
import { DICTIONARIES, shortMonthNames } from "../../i18n";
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
  payoffMonths,
  ratioPercent,
  netWorthBreakdown,
  spansYears,
  trendDateLabel,
  valueTicks,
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

  const account = (id: number, name: string) =>
    ({ id, person_id: 1, name, bank_name: "ING", account_type: "current", is_active: true, deleted_at: null }) as never;
  const loan = (id: number, name: string, current_balance: number): Debt => ({ ...debt(current_balance), id, name });

  it.each([
    ["accounts and a debt", [1, 2], [snap(1, "2025-03-01", 1850000), snap(2, "2025-03-02", 38646)], [loan(7, "Studielening", 1850000)]],
    ["an account not counted", [1, 2], [snap(1, "2025-03-01", 100000)], []],
    // Archived but still linked: the total counts it, so the list shows it.
    ["an archived account", [1], [snap(1, "2025-03-01", 100000), snap(9, "2025-02-01", 5000)], [loan(7, "Auto", 20000)]],
    ["only debts", [], [], [loan(7, "Auto", 20000), loan(8, "Creditcard", 1234)]],
  ])("the list adds up to the total: %s", (_what, ids, rows, debts) => {
    const accounts = ids.map((id) => account(id, `Rekening ${id}`));
    const lines = netWorthBreakdown(accounts, rows, debts);
    expect(lines.reduce((s, line) => s + (line.amount ?? 0), 0)).toBe(netWorth(rows, debts));
    expect(lines.filter((l) => l.kind === "debt").map((l) => l.amount)).toEqual(debts.map((d) => -d.current_balance));
    // Every counted balance is on the list once.
    expect(lines.filter((l) => l.kind !== "debt" && l.amount !== null)).toHaveLength(rows.length);
  });

  it("orders the list: the store's accounts, then archived ones, then the debts", () => {
    const lines = netWorthBreakdown([account(2, "B"), account(1, "A")], [snap(9, "2025-01-01", 5), snap(1, "2025-01-01", 7)], [loan(7, "Auto", 3)]);
    expect(lines.map((l) => [l.kind, l.amount])).toEqual([
      ["account", null],
      ["account", 7],
      ["archived", 5],
      ["debt", -3],
    ]);
  });

  it("draws the trend from the figures of the total: newest balance up to each date, less the debts", () => {
    const rows = [snap(1, "2025-03-01", 100000), snap(2, "2025-03-02", 25000)];
    const trend = netWorthTrend(
      rows,
      [
        [snap(1, "2025-01-01", 50000), snap(1, "2025-03-01", 100000)],
        [snap(2, "2025-03-02", 25000), snap(2, "2025-01-01", 1050)],
        // An account the profile does not count is not drawn.
        [snap(3, "2025-02-01", 999999)],
      ],
      [debt(30000)],
    );
    expect(trend).toEqual([
      { date: "2025-01-01", value: 51050 - 30000 },
      { date: "2025-03-01", value: 101050 - 30000 },
      { date: "2025-03-02", value: 125000 - 30000 },
    ]);
    expect(trend.at(-1)!.value).toBe(netWorth(rows, [debt(30000)]));
    expect(netWorthTrend([snap(1, "2025-03-01", 1)], [[snap(1, "2025-03-01", 1)], []], [])).toHaveLength(1);
  });

  it.each([
    ["2025-03-07", "en", false, "7 Mar"],
    ["2025-03-07", "nl", false, "7 Mrt"],
    ["2025-10-01", "nl", true, "1 Okt 2025"],
    ["odd", "en", false, "odd"],
  ])("labels %s in %s (with year: %s) as %s", (date, language, withYear, label) => {
    expect(trendDateLabel(date, shortMonthNames(language), withYear)).toBe(label);
  });

  it.each([
    [[-1400, -1150, -1050], [-1400, -1300, -1200, -1100, -1000]],
    [[18886.46, 386.46], [0, 5000, 10000, 15000, 20000]],
    [[1000, 1250, 1350], [1000, 1100, 1200, 1300, 1400]],
    // One value, or all equal: a step around it.
    [[500, 500], [500, 550]],
    [[0.4, 0.6], [0, 1]],
  ])("the value axis over %j steps roundly: %j", (values, ticks) => {
    expect(valueTicks(values)).toEqual(ticks);
  });

  it("adds the year once the trend spans two", () => {
    expect(spansYears([{ date: "2024-12-01", value: 0 }, { date: "2025-01-01", value: 0 }])).toBe(true);
    expect(spansYears([{ date: "2025-01-01", value: 0 }, { date: "2025-12-01", value: 0 }])).toBe(false);
    expect(spansYears([])).toBe(false);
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
    [100000, 25000, nl, "~4 maanden tot afgelost"],
    [20000, 25000, nl, "~1 maand tot afgelost"],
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
    // Just above the interest, almost all of every payment goes to the interest: 695 months, not 100.
    [100000, 1001, 12, "~695 months to payoff"],
    // The interest of four months needs a fifth payment.
    [100000, 25000, 3.5, "~5 months to payoff"],
    // 18.500,00 at 2,56 % with 120,00 a month: n = 187.15, so the 188th payment clears it, not the 155th.
    [1850000, 12000, 2.56, "~188 months to payoff"],
    [100000, 500, 0, "~200 months to payoff"],
    [0, 500, 12, "~0 months to payoff"],
  ])("%i left at %i a month and %f%% interest", (current, minimum, rate, line) => {
    expect(payoffLine(current, minimum, en, { rate, never })).toBe(line);
  });

  it("counts the months as paying month by month would", () => {
    // Each month the interest on what is left is added and the payment taken off, until nothing is left.
    const simulated = (balance: number, payment: number, rate: number) => {
      let months = 0;
      for (let left = balance; left > 0; months++) left = left * (1 + rate / 100 / 12) - payment;
      return months;
    };
    for (const [balance, payment, rate] of [
      [1850000, 12000, 2.56],
      [500000, 15000, 7.9],
      [2000000, 100000, 0.5],
      [99999, 100000, 19],
    ] as const) {
      expect(payoffMonths(balance, payment, rate), `${balance} at ${payment}, ${rate}%`).toBe(simulated(balance, payment, rate));
    }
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
    { id: 1, person_id: 1, name: "Main", bank_name: "ING", account_type: "current", is_active: true, deleted_at: null, import_account_number: null },
    { id: 2, person_id: 1, name: "Spaar", bank_name: "", account_type: "savings", is_active: true, deleted_at: null, import_account_number: null },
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
