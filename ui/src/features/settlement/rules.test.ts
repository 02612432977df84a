import { describe, expect, it } from "vitest";
import { dayMonth, itemTitle, monthSummary, payerLine, settlementPair, splitShares, type PersonBalance } from "./rules";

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

describe("the month's summary", () => {
  const own = { paid_from_account: null };
  const joint = { paid_from_account: "Gezamenlijk" };
  const even = [balance(1, "Anna", 0), balance(2, "Bram", 0)];
  it.each([
    // The balances already leave the joint rows out; only they decide who owes whom.
    ["an own-account cost", [balance(1, "Anna", 2500), balance(2, "Bram", -2500)], [own, joint], { kind: "owed", pair: { debtor: "Bram", creditor: "Anna", amount: 2500 } }],
    ["only joint rows", even, [joint, joint], { kind: "nothingOwed", jointOnly: true }],
    ["own and joint rows that even out", even, [own, own, joint], { kind: "nothingOwed", jointOnly: false }],
    ["nothing shared", even, [], { kind: "nothingOwed", jointOnly: false }],
    ["balances of a cent each way", [balance(1, "Anna", -1), balance(2, "Bram", 1)], [own], { kind: "owed", pair: { debtor: "Anna", creditor: "Bram", amount: 1 } }],
  ])("%s", (_what, balances, items, summary) => {
    expect(monthSummary(balances, items)).toEqual(summary);
  });
});

describe("row texts", () => {
  it.each([
    ["the counterparty first", { counterparty: "Eneco", description: "Termijn 03", category_name: "Energie" }, "Eneco"],
    ["the description without one", { counterparty: null, description: "Termijn 03", category_name: "Energie" }, "Termijn 03"],
    ["a blank counterparty is none", { counterparty: "  ", description: "Termijn 03", category_name: "Energie" }, "Termijn 03"],
    ["the category without either", { counterparty: null, description: "", category_name: "Energie" }, "Energie"],
  ])("names a row by %s", (_what, item, title) => {
    expect(itemTitle(item)).toBe(title);
  });

  it.each([
    [{ paid_from_account: null, payer_name: "Anna" }, "Paid by Anna"],
    [{ paid_from_account: "Gezamenlijk $&", payer_name: "Anna" }, "From Gezamenlijk $&"],
  ])("writes the payer of %j as %s", (item, line) => {
    expect(payerLine(item, { paidBy: "Paid by", fromAccount: "From {account}" })).toBe(line);
  });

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
