import { describe, expect, it } from "vitest";
import type { Account, Category, Transaction } from "../../commands";
import { applyTypeRule, buildCreateCmd, buildUpdateCmd, canSubmit, amountCents, emptyForm, formFromTransaction, type TransactionFormValues } from "./form";

const cat = (id: number, group: Category["flow_type_group"]) => ({ id, flow_type_group: group, name: `c${id}` }) as Category;
const acc = (id: number) => ({ id, name: `a${id}`, bank_name: "" }) as Account;
const base: TransactionFormValues = { ...emptyForm([], "2025-03-04"), category_id: 2, account_id: 1, amount: "12,50" };

describe("the form's starting values", () => {
  it("preselect the only account", () => {
    expect(emptyForm([acc(7)], "2025-01-01").account_id).toBe(7);
    expect(emptyForm([acc(7), acc(8)], "2025-01-01").account_id).toBe(0);
  });

  it("fill an edit from the stored transaction", () => {
    const tx = { id: 3, date: "2025-02-01", flow_type: "inflow", category_id: 4, account_id: 1, destination_account_id: null, amount: 123450, description: null, counterparty: null, is_refund: false } as Transaction;
    expect(formFromTransaction(tx, [9])).toMatchObject({ amount: "1234,50", description: "", counterparty: "", tag_ids: [9], destination_account_id: 0 });
  });
});

describe("the type rule", () => {
  const expenses = [cat(2, "outflow"), cat(3, "outflow")];
  const income = [cat(5, "inflow"), cat(6, "inflow")];
  it.each([
    ["a refund switched to income clears the flag and picks the first income category", { ...base, is_refund: true, flow_type: "inflow" as const }, income, { is_refund: false, category_id: 5 }],
    ["an expense keeps its refund and its category", { ...base, is_refund: true }, expenses, { is_refund: true, category_id: 2 }],
    ["a category no longer listed gives way to the first", { ...base, category_id: 99 }, expenses, { category_id: 2 }],
    ["a type without categories chooses none", { ...base, flow_type: "internal_transfer" as const }, [], { category_id: 0 }],
    ["a type without categories keeps none chosen", { ...base, flow_type: "debt_payment" as const, category_id: 0 }, [], { category_id: 0 }],
  ])("%s", (_t, values, list, expected) => {
    expect(applyTypeRule(values, list)).toMatchObject(expected);
  });

  it("leaves the choice alone while no categories are known at all", () => {
    expect(applyTypeRule({ ...base, flow_type: "debt_payment" }, [], false)).toMatchObject({ category_id: 2 });
  });
});

describe("when the form may be sent", () => {
  it.each([
    ["complete", base, true],
    ["blank amount", { ...base, amount: "  " }, false],
    ["no category", { ...base, category_id: 0 }, false],
    ["no account", { ...base, account_id: 0 }, false],
    ["an impossible date", { ...base, date: "2025-02-29" }, false],
    ["a leap day", { ...base, date: "2024-02-29" }, true],
    ["a transfer without a destination", { ...base, flow_type: "internal_transfer" as const }, false],
    ["a transfer to the same account", { ...base, flow_type: "internal_transfer" as const, destination_account_id: 1 }, false],
    ["a transfer with a destination", { ...base, flow_type: "internal_transfer" as const, destination_account_id: 2 }, true],
  ])("%s", (_t, values, expected) => {
    expect(canSubmit(values)).toBe(expected);
  });

  it.each([
    ["0", null],
    ["-5", null],
    ["abc", null],
    ["1.234,56", 123456],
    ["12.5", 1250],
  ])("amount %j is %s cents", (amount, cents) => {
    expect(amountCents({ ...base, amount })).toBe(cents);
  });
});

describe("the command records", () => {
  it("create: fields in order, untrimmed description, trimmed counterparty, refund only for expenses", () => {
    const cmd = buildCreateCmd({ ...base, description: "  boodschappen ", counterparty: "  AH  ", is_refund: true }, 2, 1250, false);
    expect(Object.keys(cmd)).toEqual(["person_id", "account_id", "destination_account_id", "date", "flow_type", "category_id", "amount", "description", "counterparty", "is_refund", "allow_before_start"]);
    expect(cmd).toMatchObject({ person_id: 2, destination_account_id: null, description: "  boodschappen ", counterparty: "AH", is_refund: true, amount: 1250 });
    expect(buildCreateCmd({ ...base, counterparty: "   ", is_refund: true, flow_type: "inflow" }, 1, 5, true)).toMatchObject({ description: null, counterparty: null, is_refund: false, allow_before_start: true });
  });

  it("create: a transfer carries its destination account", () => {
    expect(buildCreateCmd({ ...base, flow_type: "internal_transfer", destination_account_id: 4 }, 1, 100, false).destination_account_id).toBe(4);
  });

  it("update: fields in order, the stored destination kept for other types", () => {
    const cmd = buildUpdateCmd(base, { id: 8, destination_account_id: 3 }, 1250, false);
    expect(Object.keys(cmd)).toEqual(["id", "account_id", "date", "flow_type", "category_id", "amount", "description", "destination_account_id", "counterparty", "is_refund", "allow_before_start"]);
    expect(cmd.destination_account_id).toBe(3);
    expect(buildUpdateCmd(base, { id: 8, destination_account_id: null }, 1, false).destination_account_id).toBeNull();
    expect(buildUpdateCmd({ ...base, flow_type: "internal_transfer", destination_account_id: 5 }, { id: 8, destination_account_id: 3 }, 1, false).destination_account_id).toBe(5);
  });
});
