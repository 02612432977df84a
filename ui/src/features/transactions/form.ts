// The pure rules of the transaction form: its values, the type rule, when it may be sent, and the command records
// it sends. The form component only wires these to the fields.
import type {
  Account,
  Category,
  CreateTransactionCmd,
  FlowType,
  Id,
  Transaction,
  UpdateTransactionCmd,
} from "../../commands";
import { asFlowType } from "../../commands";
import { isValidDate, todayLocal } from "../../lib/dates";
import { centsToInput, parseMoney } from "../../lib/money";

export const FLOW_TYPES: FlowType[] = ["inflow", "outflow", "savings_transfer", "debt_payment", "internal_transfer"];

export interface TransactionFormValues {
  date: string;
  flow_type: FlowType;
  category_id: Id;
  account_id: Id;
  /** The receiving account of an internal transfer (0 = none chosen); the ledger refuses a transfer without one. */
  destination_account_id: Id;
  amount: string;
  description: string;
  counterparty: string;
  tag_ids: Id[];
  is_refund: boolean;
}

export function emptyForm(accounts: readonly Account[], today: string = todayLocal()): TransactionFormValues {
  return {
    date: today,
    flow_type: "outflow",
    category_id: 0,
    account_id: accounts.length === 1 ? accounts[0]!.id : 0,
    destination_account_id: 0,
    amount: "",
    description: "",
    counterparty: "",
    tag_ids: [],
    is_refund: false,
  };
}

export function formFromTransaction(tx: Transaction, tagIds: Id[]): TransactionFormValues {
  return {
    date: tx.date,
    flow_type: asFlowType(tx.flow_type),
    category_id: tx.category_id,
    account_id: tx.account_id,
    destination_account_id: tx.destination_account_id ?? 0,
    amount: centsToInput(tx.amount),
    description: tx.description ?? "",
    counterparty: tx.counterparty ?? "",
    tag_ids: tagIds,
    is_refund: tx.is_refund,
  };
}

export function categoriesForType(categories: readonly Category[], type: FlowType): Category[] {
  return categories.filter((c) => c.flow_type_group === type);
}

/**
 * Runs whenever the type or its category list changes: a refund exists only for expenses, and a category that is
 * not of the chosen type gives way to the first one that is. A type without categories has none chosen, so a
 * category of another type that the field no longer shows is never sent; until the categories are known at all
 * (`listKnown` false) the choice is left alone.
 */
export function applyTypeRule(values: TransactionFormValues, forType: readonly Category[], listKnown = true): TransactionFormValues {
  let next = values;
  if (next.is_refund && next.flow_type !== "outflow") next = { ...next, is_refund: false };
  if (forType.some((c) => c.id === next.category_id)) return next;
  if (forType.length > 0) return { ...next, category_id: forType[0]!.id };
  if (listKnown && next.category_id !== 0) return { ...next, category_id: 0 };
  return next;
}

/** The accounts a transfer may go to: the profile's other accounts. */
export function destinationChoices(accounts: readonly Account[], from: Id): Account[] {
  return accounts.filter((a) => a.id !== from);
}

export function needsDestination(values: TransactionFormValues): boolean {
  return values.flow_type === "internal_transfer";
}

export function canSubmit(values: TransactionFormValues): boolean {
  if (values.amount.trim() === "" || values.category_id === 0 || values.account_id === 0) return false;
  if (!isValidDate(values.date)) return false;
  if (needsDestination(values)) {
    return values.destination_account_id !== 0 && values.destination_account_id !== values.account_id;
  }
  return true;
}

/** The amount as positive cents, or null when the form must not be sent. */
export function amountCents(values: TransactionFormValues): number | null {
  const cents = parseMoney(values.amount);
  return cents !== null && cents > 0 ? cents : null;
}

const blankToNull = (text: string) => (text.trim() === "" ? null : text.trim());
const descriptionOf = (text: string) => (text === "" ? null : text);
const refundOf = (values: TransactionFormValues) => values.is_refund && values.flow_type === "outflow";

export function buildCreateCmd(
  values: TransactionFormValues,
  personId: Id,
  cents: number,
  allowBeforeStart: boolean,
): CreateTransactionCmd {
  return {
    person_id: personId,
    account_id: values.account_id,
    destination_account_id: needsDestination(values) ? values.destination_account_id : null,
    date: values.date,
    flow_type: values.flow_type,
    category_id: values.category_id,
    amount: cents,
    description: descriptionOf(values.description),
    counterparty: blankToNull(values.counterparty),
    is_refund: refundOf(values),
    allow_before_start: allowBeforeStart,
  };
}

export function buildUpdateCmd(
  values: TransactionFormValues,
  stored: Pick<Transaction, "id" | "destination_account_id">,
  cents: number,
  allowBeforeStart: boolean,
): UpdateTransactionCmd {
  return {
    id: stored.id,
    account_id: values.account_id,
    date: values.date,
    flow_type: values.flow_type,
    category_id: values.category_id,
    amount: cents,
    description: descriptionOf(values.description),
    destination_account_id: needsDestination(values) ? values.destination_account_id : (stored.destination_account_id ?? null),
    counterparty: blankToNull(values.counterparty),
    is_refund: refundOf(values),
    allow_before_start: allowBeforeStart,
  } as UpdateTransactionCmd;
}
