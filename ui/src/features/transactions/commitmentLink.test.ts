import { describe, expect, it } from "vitest";
import { en } from "../../i18n/en";
import { blockedText, confirmText, optionWarnings, type CommitmentOption } from "./commitmentLink";

const t = en.transactions;
const option = (patch: Partial<CommitmentOption>): CommitmentOption => ({
  commitment_id: 1,
  name: "Insurance",
  amount: 12000,
  period: "yearly",
  start_date: "2025-01-01",
  end_date: null,
  in_period: true,
  suggested: true,
  account_mismatch: false,
  ...patch,
});

describe("the warnings of a commitment option", () => {
  it.each<[string, Partial<CommitmentOption>, string[]]>([
    ["a suggested option", {}, []],
    ["outside its period: only that, not the amount", { in_period: false, suggested: false }, ["Outside the commitment's period"]],
    ["in period with another amount", { suggested: false }, ["Amount differs from the expected €120,00"]],
    [
      "all that applies, in order",
      { suggested: false, account_mismatch: true },
      ["Amount differs from the expected €120,00", "The commitment expects payments from a different account"],
    ],
  ])("%s", (_case, patch, warnings) => {
    expect(optionWarnings(t, option(patch))).toEqual(warnings);
  });
});

describe("the confirm button and the reasons", () => {
  const current = { commitment_id: 1, name: "Insurance", amount: 12000, period: "yearly", is_active: true, auto_link: false };
  it("names both commitments for a move and reads plainly otherwise", () => {
    expect(confirmText(t, current, option({ commitment_id: 2, name: "Car tax" }))).toBe("Move payment from Insurance to Car tax");
    expect(confirmText(t, current, option({}))).toBe("Link payment");
    expect(confirmText(t, null, option({ commitment_id: 2 }))).toBe("Link payment");
  });

  it("shows an unknown reason as it is", () => {
    expect(blockedText(t, "refund")).toBe(t.commitmentBlockedReasons.refund);
    expect(blockedText(t, "archived")).toBe("archived");
  });
});
