import { afterEach, describe, expect, it } from "vitest";
import type { Account } from "../../commands";
import { en } from "../../i18n/en";
import { formatMoney, setNumberFormat } from "../../lib/money";
import {
  budgetMonth,
  checkForm,
  emptyForm,
  formFromItem,
  formFromSuggestion,
  previewSummary,
  toggledValues,
  valuesOf,
  type RecurringForm,
  type RecurringItem,
  type RecurringSuggestion,
} from "./rules";

const t = en.recurring;
const valid: RecurringForm = { ...emptyForm("2025-03-01"), name: "Rent", categoryId: 2, accountId: 1, amount: "950,00" };
const item: RecurringItem = {
  id: 7,
  name: "Rent",
  flow_type: "outflow",
  category_id: 2,
  amount: 125000,
  billing_cycle: "monthly",
  billing_day: 28,
  start_date: "2025-01-28",
  end_date: null,
  is_active: true,
  auto_create: true,
  account_id: 1,
};

describe("the recurring form's checks", () => {
  it.each<[string, Partial<RecurringForm>, boolean, Record<string, string>]>([
    ["a complete form", {}, false, {}],
    [
      "an empty name, an amount of 0 and day 32 at once",
      { name: "   ", amount: "0", billingDay: "32" },
      false,
      { name: t.validationNameRequired, amount: t.validationAmountRequired, billingDay: t.validationBillingDay },
    ],
    ["an unreadable amount", { amount: "twelve" }, false, { amount: t.validationAmountRequired }],
    ["no category", { categoryId: null }, false, { category: t.validationCategoryRequired }],
    ["no account for a new item", { accountId: null }, false, { account: t.validationAccountRequired }],
    ["no account while editing", { accountId: null }, true, {}],
    ["day 0", { billingDay: "0" }, false, { billingDay: t.validationBillingDay }],
    ["day 31", { billingDay: "31" }, false, {}],
    ["a fractional day", { billingDay: "1.5" }, false, { billingDay: t.validationBillingDay }],
    ["an empty day", { billingDay: "" }, false, { billingDay: t.validationBillingDay }],
    ["no start date", { startDate: "" }, false, { startDate: t.validationStartDateRequired }],
    ["an end date equal to the start", { endDate: "2025-03-01" }, false, {}],
    ["an end date a day before the start", { endDate: "2025-02-28" }, false, { endDate: t.validationEndBeforeStart }],
    ["an end date of the wrong form", { endDate: "2025-3-9" }, false, { endDate: t.validationEndBeforeStart }],
  ])("%s", (_case, patch, editing, errors) => {
    expect(checkForm({ ...valid, ...patch }, editing, t).errors).toEqual(errors);
  });

  it("sends the trimmed name, cents, the day as a number and an empty end date as null", () => {
    const form = { ...valid, name: "  Rent  ", amount: "1.250,5", billingDay: "28" };
    const checked = checkForm(form, false, t);
    expect(valuesOf(form, checked)).toMatchObject({ name: "Rent", amount: 125050, billingDay: 28, endDate: null, accountId: 1 });
  });
});

describe("amounts between the stored item and the form", () => {
  afterEach(() => setNumberFormat("nl-NL"));

  it.each(["nl-NL", "en-GB", "de-DE"])("an item of 1.250,00 opens as 1250,00 and saves unchanged (%s)", (code) => {
    setNumberFormat(code);
    const form = formFromItem(item);
    expect(form.amount).toBe("1250,00");
    const checked = checkForm(form, true, t);
    expect(checked.errors).toEqual({});
    expect(valuesOf(form, checked)).toEqual({ ...toggledValues(item), isActive: true });
    // The display differs per format; the field and the stored cents do not.
    expect(formatMoney(item.amount)).toBe({ "nl-NL": "€1.250,00", "en-GB": "€1,250.00", "de-DE": "1.250,00 €" }[code]);
  });
});

describe("pause and resume", () => {
  it("flip only the active flag and keep every stored value, the missing account included", () => {
    expect(toggledValues({ ...item, account_id: null, end_date: "2026-01-01" })).toEqual({
      name: "Rent",
      flowType: "outflow",
      categoryId: 2,
      amount: 125000,
      billingCycle: "monthly",
      billingDay: 28,
      startDate: "2025-01-28",
      endDate: "2026-01-01",
      isActive: false,
      accountId: null,
      autoCreate: true,
    });
  });
});

describe("a suggestion as a new item", () => {
  const suggestion: RecurringSuggestion = {
    counterparty: "Vitens",
    flow_type: "outflow",
    suggested_category_id: 4,
    suggested_category_name: "Water",
    typical_amount: 2399,
    months_seen: 5,
    first_seen: "2025-03-31",
    already_tracked: false,
  };
  const one = [{ id: 3, name: "Betaal", bank_name: "ING" }] as Account[];
  const two = [...one, { id: 4, name: "Spaar", bank_name: "" }] as Account[];

  it("bills on the day it was first seen, from that date, with the only account", () => {
    expect(formFromSuggestion(suggestion, one, "2026-06-01")).toMatchObject({
      name: "Vitens",
      flowType: "outflow",
      categoryId: 4,
      amount: "23,99",
      billingCycle: "monthly",
      billingDay: "31",
      startDate: "2025-03-31",
      endDate: "",
      accountId: 3,
      autoCreate: true,
      isActive: true,
    });
  });

  it("falls back to day 1 and today when the first sighting is not a date, and leaves the account open among several", () => {
    expect(formFromSuggestion({ ...suggestion, first_seen: "unknown" }, two, "2026-06-01")).toMatchObject({
      billingDay: "1",
      startDate: "2026-06-01",
      accountId: null,
    });
  });
});

describe("catch-up texts", () => {
  const ready = (n: number) => Array.from({ length: n }, () => ({}) as never);
  it.each([
    [2, 1, "2 ready to generate · 1 need attention"],
    [2, 0, "2 ready to generate"],
    [0, 3, "3 need attention"],
    [0, 0, "Nothing is due right now."],
  ])("%i ready and %i blocked", (r, b, text) => {
    expect(previewSummary(t, { ready: ready(r), blocked: ready(b) })).toBe(text);
  });

  it("marks a budget month that differs from the month of the date", () => {
    const months = Object.values(en.months);
    expect(budgetMonth("2025-03-28", "2025-04-01", months)).toEqual({ label: "April 2025", shifted: true });
    expect(budgetMonth("2025-03-05", "2025-03-01", months)).toEqual({ label: "March 2025", shifted: false });
  });
});
