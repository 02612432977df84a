import { describe, expect, it } from "vitest";
import { dayMonth, settlementPair, splitShares, type PersonBalance } from "./rules";

const balance = (person_id: number, person_name: string, value: number): PersonBalance => ({
  person_id,
  person_name,
  total_paid: 0,
  fair_share: 0,
  balance: value,
});

describe("settlement pair", () => {
  it.each([
    ["two profiles", [balance(1, "Anna", 12000), balance(2, "Bram", -12000)], { debtor: "Bram", creditor: "Anna", amount: 12000 }],
    // The debtor owes its whole shortfall to the one furthest ahead, not the creditor's surplus.
    [
      "three profiles",
      [balance(1, "Anna", -5000), balance(2, "Bram", 2000), balance(3, "Cees", 3000)],
      { debtor: "Anna", creditor: "Cees", amount: 5000 },
    ],
    ["all even", [balance(1, "Anna", 0), balance(2, "Bram", 0)], null],
    ["nobody ahead", [balance(1, "Anna", -10), balance(2, "Bram", 0)], null],
    ["one profile", [balance(1, "Anna", 5000)], null],
    ["none", [], null],
  ])("%s", (_what, balances, pair) => {
    expect(settlementPair(balances)).toEqual(pair);
  });

  it("keeps the backend's list as it is", () => {
    const list = [balance(1, "Anna", 10), balance(2, "Bram", -10)];
    settlementPair(list);
    expect(list.map((b) => b.person_name)).toEqual(["Anna", "Bram"]);
  });
});

describe("row texts", () => {
  it.each([
    ["2025-03-07", "07-03"],
    ["2025-03", "2025-03"],
    ["odd", "odd"],
  ])("writes the date %s as %s", (date, text) => {
    expect(dayMonth(date)).toBe(text);
  });

  it.each([
    [0.6, "60/40"],
    [0.5, "50/50"],
    [1, "100/0"],
    [1 / 3, "33/67"],
  ])("writes the ratio %f as %s", (ratio, text) => {
    expect(splitShares(ratio)).toBe(text);
  });
});
