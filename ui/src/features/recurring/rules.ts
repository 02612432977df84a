// The recurring screen's pure rules: the records it reads, the form's values and checks, the command arguments
// built from them, and the labels of accounts, categories and dates.
import type {
  Account,
  Category,
  Cents,
  FlowType,
  Id,
  IsoDate,
  RecurringItem as RecurringRecord,
  RecurringSuggestion as SuggestionRecord,
  CatchupBlockedItem as BlockedItem,
  CatchupPreview,
  CatchupResult,
  NextDue,
} from "../../commands";
import type { StoredCommitment } from "../../components/commitment";
import { asFlowType } from "../../commands";

export type { BlockedItem, CatchupPreview, CatchupResult, NextDue };
import type { Dictionary } from "../../i18n";
import { centsToInput, parseMoney } from "../../lib/money";

export type RecurringFlow = Exclude<FlowType, "internal_transfer">;
export const RECURRING_FLOWS: readonly RecurringFlow[] = ["inflow", "outflow", "savings_transfer", "debt_payment"];
export const BILLING_CYCLES = ["monthly", "quarterly", "yearly"] as const;

export type RecurringItem = Pick<RecurringRecord, "id" | "name" | "flow_type" | "category_id" | "amount" | "billing_cycle" | "billing_day" | "start_date" | "end_date" | "is_active" | "auto_create" | "account_id">;

export type RecurringSuggestion = Pick<SuggestionRecord, "counterparty" | "flow_type" | "suggested_category_id" | "suggested_category_name" | "typical_amount" | "months_seen" | "first_seen" | "already_tracked">;

export type LinkedCommitment = StoredCommitment & { recurring_item_id: Id | null };

/** The form's values as typed; nothing is read as a number until the form is saved. */
export interface RecurringForm {
  name: string;
  flowType: RecurringFlow;
  categoryId: Id | null;
  amount: string;
  billingCycle: string;
  billingDay: string;
  startDate: string;
  endDate: string;
  accountId: Id | null;
  autoCreate: boolean;
  isActive: boolean;
}

export type FormField = "name" | "amount" | "category" | "account" | "billingDay" | "startDate" | "endDate";
export type FormErrors = Partial<Record<FormField, string>>;

/** The recurring form starts at today's date in UTC, unlike the local date of the transaction form. */
export function todayUtc(now: Date = new Date()): IsoDate {
  return now.toISOString().slice(0, 10);
}

export function emptyForm(today: IsoDate): RecurringForm {
  return {
    name: "",
    flowType: "outflow",
    categoryId: null,
    amount: "",
    billingCycle: "monthly",
    billingDay: "1",
    startDate: today,
    endDate: "",
    accountId: null,
    autoCreate: true,
    isActive: true,
  };
}

export function formFromItem(item: RecurringItem): RecurringForm {
  return {
    name: item.name,
    flowType: asFlowType(item.flow_type) as RecurringFlow,
    categoryId: item.category_id,
    amount: centsToInput(item.amount),
    billingCycle: item.billing_cycle,
    billingDay: String(item.billing_day),
    startDate: item.start_date,
    endDate: item.end_date ?? "",
    accountId: item.account_id,
    autoCreate: item.auto_create,
    isActive: item.is_active,
  };
}

const ISO_SHAPE = /^\d{4}-\d{2}-\d{2}$/;

/** A detected pattern as a new item: monthly, billed on the day it was first seen, from that day on. */
export function formFromSuggestion(s: RecurringSuggestion, accounts: readonly Account[], today: IsoDate): RecurringForm {
  const day = Number(s.first_seen.slice(8, 10));
  const flow = (RECURRING_FLOWS as readonly string[]).includes(s.flow_type) ? (s.flow_type as RecurringFlow) : "outflow";
  return {
    ...emptyForm(today),
    name: s.counterparty,
    flowType: flow,
    categoryId: s.suggested_category_id,
    amount: centsToInput(s.typical_amount),
    billingDay: String(Number.isInteger(day) && day >= 1 && day <= 31 ? day : 1),
    startDate: ISO_SHAPE.test(s.first_seen) ? s.first_seen : today,
    accountId: accounts.length === 1 ? accounts[0]!.id : null,
  };
}

export interface CheckedForm {
  errors: FormErrors;
  amount: Cents | null;
  day: number;
}

/** Every field error at once; the form is sent only when there is none. */
export function checkForm(form: RecurringForm, editing: boolean, t: Dictionary["recurring"]): CheckedForm {
  const amount = parseMoney(form.amount);
  const day = form.billingDay.trim() === "" ? Number.NaN : Number(form.billingDay);
  const errors: FormErrors = {};
  if (form.name.trim() === "") errors.name = t.validationNameRequired;
  if (amount === null || amount <= 0) errors.amount = t.validationAmountRequired;
  if (form.categoryId === null) errors.category = t.validationCategoryRequired;
  if (!editing && form.accountId === null) errors.account = t.validationAccountRequired;
  if (!Number.isInteger(day) || day < 1 || day > 31) errors.billingDay = t.validationBillingDay;
  if (!ISO_SHAPE.test(form.startDate)) errors.startDate = t.validationStartDateRequired;
  if (form.endDate !== "" && (!ISO_SHAPE.test(form.endDate) || form.endDate < form.startDate)) {
    errors.endDate = t.validationEndBeforeStart;
  }
  return { errors, amount, day };
}

export const hasErrors = (errors: FormErrors) => Object.keys(errors).length > 0;

export interface RecurringValues {
  name: string;
  flowType: RecurringFlow;
  categoryId: Id;
  amount: Cents;
  billingCycle: string;
  billingDay: number;
  startDate: IsoDate;
  endDate: IsoDate | null;
  isActive: boolean;
  accountId: Id | null;
  autoCreate: boolean;
}

/** The values a checked form sends; call only when `checkForm` found no error. */
export function valuesOf(form: RecurringForm, checked: CheckedForm): RecurringValues {
  return {
    name: form.name.trim(),
    flowType: form.flowType,
    categoryId: form.categoryId!,
    amount: checked.amount!,
    billingCycle: form.billingCycle,
    billingDay: checked.day,
    startDate: form.startDate,
    endDate: form.endDate === "" ? null : form.endDate,
    isActive: form.isActive,
    accountId: form.accountId,
    autoCreate: form.autoCreate,
  };
}

/** A stored item with every value kept and only its active flag flipped: pause or resume. */
export function toggledValues(item: RecurringItem): RecurringValues {
  return {
    name: item.name,
    flowType: asFlowType(item.flow_type) as RecurringFlow,
    categoryId: item.category_id,
    amount: item.amount,
    billingCycle: item.billing_cycle,
    billingDay: item.billing_day,
    startDate: item.start_date,
    endDate: item.end_date,
    isActive: !item.is_active,
    accountId: item.account_id,
    autoCreate: item.auto_create,
  };
}

export function accountLabel(accounts: readonly Account[], id: Id | null, none: string): string {
  const account = id === null ? undefined : accounts.find((a) => a.id === id);
  if (!account) return none;
  return account.bank_name ? `${account.name} (${account.bank_name})` : account.name;
}

export function categoryLabel(categories: readonly Category[], id: Id | null): string {
  return categories.find((c) => c.id === id)?.name ?? "—";
}

/** "YYYY-MM-DD" as "DD-MM-YYYY". */
export function dayMonthYear(iso: string): string {
  return `${iso.slice(8, 10)}-${iso.slice(5, 7)}-${iso.slice(0, 4)}`;
}

/** The budget month of an occurrence, "March 2025", and whether it differs from the month of its date. */
export function budgetMonth(date: IsoDate, effective: IsoDate | null, monthNames: readonly string[]) {
  const shown = effective ?? date;
  return {
    label: `${monthNames[Number(shown.slice(5, 7)) - 1] ?? ""} ${shown.slice(0, 4)}`,
    shifted: shown.slice(0, 7) !== date.slice(0, 7),
  };
}

export function textOf(table: Record<string, string>, key: string): string {
  return Object.hasOwn(table, key) ? table[key]! : key;
}

export function cycleLabel(t: Dictionary["recurring"], cycle: string): string {
  return textOf({ monthly: t.cycleMonthly, quarterly: t.cycleQuarterly, yearly: t.cycleYearly }, cycle);
}

/** The preview line next to the catch-up button. */
export function previewSummary(t: Dictionary["recurring"], preview: CatchupPreview | null): string {
  if (!preview) return "";
  const parts: string[] = [];
  if (preview.ready.length > 0) parts.push(t.catchupReady.replace("{count}", String(preview.ready.length)));
  if (preview.blocked.length > 0) parts.push(t.catchupBlocked.replace("{count}", String(preview.blocked.length)));
  return parts.length > 0 ? parts.join(" · ") : t.catchupEmpty;
}
