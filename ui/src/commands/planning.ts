// Budgets, recurring items, commitments, debts, goals and settlement.
import { call } from "./call";
import type {
  CatchupReadyItem,
  Cents,
  ConfirmedItem,
  ConversionAction,
  CreateCommitmentArgs,
  Id,
  IsoDate,
  NewRecurring,
  RecurringChange,
  UpdateCommitmentArgs,
} from "./types";

export const listBudgets = (personId: Id, year: number, month: number) =>
  call("list_budgets", { personId, year, month });
export const listBudgetsForYear = (personId: Id, year: number) =>
  call("list_budgets_for_year", { personId, year });
export const setBudget = (personId: Id, categoryId: Id, year: number, month: number, plannedAmount: Cents) =>
  call("set_budget", { personId, categoryId, year, month, plannedAmount });
export const lockMonth = (personId: Id, year: number, month: number, locked: boolean) =>
  call("lock_month", { personId, year, month, locked });
export const copyBudgetsForward = (
  personId: Id,
  srcYear: number,
  srcMonth: number,
  dstYear: number,
  dstMonth: number,
  overwrite?: boolean,
) =>
  call("copy_budgets_forward", {
    personId,
    srcYear,
    srcMonth,
    dstYear,
    dstMonth,
    overwrite: overwrite ?? false,
  });
export const previewBudgetsForward = (personId: Id, srcYear: number, srcMonth: number, dstYear: number, dstMonth: number) =>
  call("preview_budgets_forward", { personId, srcYear, srcMonth, dstYear, dstMonth });

export const listRecurring = (personId: Id) => call("list_recurring", { personId });
export const createRecurring = (item: NewRecurring) => call("create_recurring", item);
export const updateRecurring = (change: RecurringChange) => call("update_recurring", change);
export const deleteRecurring = (id: Id) => call("delete_recurring", { id });
export const recurringNextDue = (personId: Id) => call("recurring_next_due", { personId });
export const recurringCatchupPreview = (personId: Id) => call("recurring_catchup_preview", { personId });
export const runRecurringCatchup = (personId: Id, confirmed: ConfirmedItem[]) =>
  call("run_recurring_catchup", { personId, confirmed });
export const suggestRecurring = (personId: Id) => call("suggest_recurring", { personId });

/** Copies exactly the nine fields the catch-up run reads back; the preview's extra fields stay behind. */
export function toConfirmedItem(item: CatchupReadyItem): ConfirmedItem {
  return {
    recurring_id: item.recurring_id,
    period: item.period,
    name: item.name,
    amount: item.amount,
    category_id: item.category_id,
    account_id: item.account_id,
    flow_type: item.flow_type,
    date: item.date,
    effective_date: item.effective_date,
  };
}

export const listCommitments = (personId: Id) => call("list_commitments", { personId });
export const listRecurringLinkedCommitments = (personId: Id) =>
  call("list_recurring_linked_commitments", { personId });
export const commitmentAllocations = (personId: Id, year: number) =>
  call("commitment_allocations", { personId, year });
export const createCommitment = (args: CreateCommitmentArgs) =>
  call("create_commitment", {
    ...args,
    autoLink: args.autoLink ?? false,
    recurringItemId: args.recurringItemId ?? null,
  });
export const updateCommitment = (args: UpdateCommitmentArgs) =>
  call("update_commitment", { ...args, autoLink: args.autoLink ?? false });
export const deleteCommitment = (id: Id) => call("delete_commitment", { id });
export const commitmentReserves = (personId: Id) => call("commitment_reserves", { personId });
export const commitmentMonthDeltas = (personId: Id, year: number) =>
  call("commitment_month_deltas", { personId, year });
export const commitmentPaymentCandidates = (personId: Id, commitmentId: Id) =>
  call("commitment_payment_candidates", { personId, commitmentId });
export const setCommitmentPayments = (
  personId: Id,
  commitmentId: Id,
  transactionIds: Id[],
  ignoreTransactionIds: Id[],
) => call("set_commitment_payments", { personId, commitmentId, transactionIds, ignoreTransactionIds });
export const checkCommitmentOverlaps = (personId: Id, commitmentId: Id, year: number) =>
  call("check_commitment_overlaps", { personId, commitmentId, year });
export const applyCommitmentConversion = (personId: Id, categoryId: Id, conversions: ConversionAction[]) =>
  call("apply_commitment_conversion", { personId, categoryId, conversions });
export const transactionCommitmentState = (personId: Id, transactionId: Id) =>
  call("transaction_commitment_state", { personId, transactionId });
export const linkTransactionCommitment = (
  personId: Id,
  transactionId: Id,
  newCommitmentId: Id,
  expectedCurrentCommitmentId: Id | null,
) =>
  call("link_transaction_commitment", {
    personId,
    transactionId,
    newCommitmentId,
    expectedCurrentCommitmentId,
  });
export const unlinkTransactionCommitment = (
  personId: Id,
  transactionId: Id,
  expectedCommitmentId: Id,
  ignore: boolean,
) => call("unlink_transaction_commitment", { personId, transactionId, expectedCommitmentId, ignore });

export const listDebts = (personId: Id) => call("list_debts", { personId });
export const createDebt = (
  personId: Id,
  name: string,
  originalAmount: Cents,
  currentBalance: Cents,
  interestRate: number,
  minimumPayment: Cents | null,
  startDate: IsoDate,
  categoryId: Id | null,
) =>
  call("create_debt", {
    personId,
    name,
    originalAmount,
    currentBalance,
    interestRate,
    minimumPayment,
    startDate,
    categoryId,
  });
export const updateDebt = (
  id: Id,
  name: string,
  currentBalance: Cents,
  interestRate: number,
  minimumPayment: Cents | null,
  isActive: boolean,
) => call("update_debt", { id, name, currentBalance, interestRate, minimumPayment, isActive });
export const listGoals = (personId: Id) => call("list_goals", { personId });
export const createGoal = (
  personId: Id,
  name: string,
  targetAmount: Cents,
  targetDate: IsoDate | null,
  categoryId: Id | null,
) => call("create_goal", { personId, name, targetAmount, targetDate, categoryId });
export const updateGoal = (
  id: Id,
  name: string,
  targetAmount: Cents,
  targetDate: IsoDate | null,
  categoryId: Id | null,
  isActive: boolean,
) => call("update_goal", { id, name, targetAmount, targetDate, categoryId, isActive });
export const getGoalProgress = (categoryId: Id, personId: Id) =>
  call("get_goal_progress", { categoryId, personId });
export const getSettlements = (year: number, month: number) =>
  call("get_settlements", { year, month });
export const getSettlementItems = (year: number, month: number) =>
  call("get_settlement_items", { year, month });
