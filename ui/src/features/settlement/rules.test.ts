import { describe, expect, it } from "vitest";
import { dayMonth, itemSplit, itemTitle, listSeparator, monthSummary, payerLine, settlementPair, settlementTransfers, splitShares, type PersonBalance } from "./rules";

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
    // With more than two, the first of the transfers: the one furthest behind pays the one furthest ahead.
    [
      "three profiles",
      [balance(1, "Anna", -5000), balance(2, "Bram", 2000), balance(3, "Cees", 3000)],
      { debtor: "Anna", creditor: "Cees", amount: 3000 },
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

describe("settlement transfers", () => {
  it.each([
    ["two profiles", [balance(1, "Anna", 12000), balance(2, "Bram", -12000)], [["Bram", "Anna", 12000]]],
    // Two balances a cent apart still make one transfer of the whole shortfall.
    ["two profiles a cent apart", [balance(1, "Anna", -1), balance(2, "Bram", 2)], [["Anna", "Bram", 1]]],
    [
      "one owes two",
      [balance(1, "Anna", -5000), balance(2, "Bram", 2000), balance(3, "Cees", 3000)],
      [
        ["Anna", "Cees", 3000],
        ["Anna", "Bram", 2000],
      ],
    ],
    [
      "two owe one",
      [balance(1, "Anna", 4000), balance(2, "Bram", -3000), balance(3, "Cees", -1000)],
      [
        ["Bram", "Anna", 3000],
        ["Cees", "Anna", 1000],
      ],
    ],
    [
      "one even, the others settle",
      [balance(1, "Anna", 0), balance(2, "Bram", -700), balance(3, "Cees", 700)],
      [["Bram", "Cees", 700]],
    ],
    [
      "equal balances keep the profiles' order",
      [balance(1, "Anna", 500), balance(2, "Bram", 500), balance(3, "Cees", -1000)],
      [
        ["Cees", "Anna", 500],
        ["Cees", "Bram", 500],
      ],
    ],
    ["all even", [balance(1, "Anna", 0), balance(2, "Bram", 0), balance(3, "Cees", 0)], []],
    ["one profile", [balance(1, "Anna", 5000)], []],
  ])("%s", (_what, balances, transfers) => {
    expect(settlementTransfers(balances).map((t) => [t.debtor, t.creditor, t.amount])).toEqual(transfers);
  });
});

describe("an item's split", () => {
  const shares = (...parts: [number, number][]) => parts.map(([person_id, share]) => ({ person_id, share }));
  it.each([
    ["three sharers", shares([1, 4500], [2, 4500], [3, 1000]), 1, 0.45, "45/45/10"],
    ["the payer first, then the others in profile order", shares([1, 4500], [2, 4500], [3, 1000]), 3, 0.1, "10/45/45"],
    ["two sharers, the payer first", shares([1, 6000], [2, 4000]), 2, 0.4, "40/60"],
    ["a refund", shares([1, -450], [2, -451], [3, -100]), 1, 0.45, "45/45/10"],
    ["thirds add up to a hundred", shares([1, 3334], [2, 3333], [3, 3333]), 1, 0.5, "34/33/33"],
    ["no shares: the ratio, payer first", [], 1, 0.7, "70/30"],
  ])("%s", (_what, list, payer_person_id, split_ratio, text) => {
    expect(itemSplit({ shares: list, payer_person_id, split_ratio })).toBe(text);
  });

  it.each([
    [0, 3, ""],
    [1, 3, ", "],
    [2, 3, " and "],
    [1, 2, " and "],
  ])("puts before part %i of %i %j", (index, count, text) => {
    expect(listSeparator(index, count, "and")).toBe(text);
  });
});

describe("the month's summary", () => {
  const own = { paid_from_account: null };
  const joint = { paid_from_account: "Gezamenlijk" };
  const even = [balance(1, "Anna", 0), balance(2, "Bram", 0)];
  it.each([
    // The balances already leave the joint rows out; only they decide who owes whom.
    ["an own-account cost", [balance(1, "Anna", 2500), balance(2, "Bram", -2500)], [own, joint], { kind: "owed", transfers: [{ debtor: "Bram", creditor: "Anna", amount: 2500 }] }],
    ["only joint rows", even, [joint, joint], { kind: "nothingOwed", jointOnly: true }],
    ["own and joint rows that even out", even, [own, own, joint], { kind: "nothingOwed", jointOnly: false }],
    ["nothing shared", even, [], { kind: "nothingOwed", jointOnly: false }],
    ["balances of a cent each way", [balance(1, "Anna", -1), balance(2, "Bram", 1)], [own], { kind: "owed", transfers: [{ debtor: "Anna", creditor: "Bram", amount: 1 }] }],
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
