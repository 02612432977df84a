// Categories, accounts, transactions, splits, totals and tags.
import { invoke } from "../shell";
import type {
  Account,
  BalanceSnapshot,
  Category,
  Cents,
  CreateTransactionCmd,
  Id,
  IsoDate,
  MonthlyTotals,
  OpenRecord,
  PersonAccount,
  SplitInput,
  Tag,
  TagsById,
  TagSummary,
  Transaction,
  TransactionSplit,
  UpdateTransactionCmd,
  YearlyTotals,
} from "./types";

export const listCategories = (personId: Id) => invoke<Category[]>("list_categories", { personId });
export const listAllCategories = (personId: Id) => invoke<Category[]>("list_all_categories", { personId });
export const createCategory = (
  personId: Id,
  name: string,
  flowTypeGroup: string,
  scope: string,
  splitRatio: number,
  sortOrder: number | null,
  color: string | null,
) => invoke<Category>("create_category", { personId, name, flowTypeGroup, scope, splitRatio, sortOrder, color });
export const createOrGetCategory = (
  personId: Id,
  name: string,
  flowTypeGroup: string,
  scope: string,
  splitRatio: number,
  sortOrder: number | null,
  color: string | null,
) =>
  invoke<Category>("create_or_get_category", { personId, name, flowTypeGroup, scope, splitRatio, sortOrder, color });
export const updateCategory = (
  id: Id,
  name: string,
  flowTypeGroup: string,
  scope: string,
  splitRatio: number,
  sortOrder: number | null,
  color: string | null,
) => invoke<Category>("update_category", { id, name, flowTypeGroup, scope, splitRatio, sortOrder, color });
export const deleteCategory = (id: Id) => invoke<null>("delete_category", { id });
export const mergeCategories = (sourceId: Id, targetId: Id) => invoke<null>("merge_categories", { sourceId, targetId });
export const copyCategoriesFromProfile = (sourcePersonId: Id, targetPersonId: Id) =>
  invoke<number>("copy_categories_from_profile", { sourcePersonId, targetPersonId });

export const listAccounts = (personId: Id) => invoke<Account[]>("list_accounts", { personId });
export const createAccount = (personId: Id, name: string, bankName: string, accountType: string) =>
  invoke<Account>("create_account", { personId, name, bankName, accountType });
export const updateAccount = (id: Id, name: string, bankName: string, accountType: string) =>
  invoke<Account>("update_account", { id, name, bankName, accountType });
export const deleteAccount = (id: Id) => invoke<null>("delete_account", { id });
export const getAccountLinks = (accountId: Id) => invoke<PersonAccount[]>("get_account_links", { accountId });
export const linkAccountToProfile = (personId: Id, accountId: Id, includeInBudget: boolean) =>
  invoke<null>("link_account_to_profile", { personId, accountId, includeInBudget });
export const unlinkAccountFromProfile = (personId: Id, accountId: Id) =>
  invoke<null>("unlink_account_from_profile", { personId, accountId });
export const setAccountBudgetToggle = (personId: Id, accountId: Id, includeInBudget: boolean) =>
  invoke<null>("set_account_budget_toggle", { personId, accountId, includeInBudget });
export const setBalanceSnapshot = (accountId: Id, date: IsoDate, balance: Cents) =>
  invoke<null>("set_balance_snapshot", { accountId, date, balance });
export const listBalanceSnapshots = (accountId: Id) =>
  invoke<BalanceSnapshot[]>("list_balance_snapshots", { accountId });
export const getNetWorth = (personId: Id) => invoke<BalanceSnapshot[]>("get_net_worth", { personId });

export const listTransactions = (personId: Id, year: number, month: number) =>
  invoke<Transaction[]>("list_transactions", { personId, year, month });
export const listTransactionsYear = (personId: Id, year: number) =>
  invoke<Transaction[]>("list_transactions_year", { personId, year });
export const listTransactionsByBatch = (personId: Id, batchId: string) =>
  invoke<Transaction[]>("list_transactions_by_batch", { personId, batchId });
export const createTransaction = (cmd: CreateTransactionCmd) => invoke<Transaction>("create_transaction", { cmd });
export const updateTransaction = (cmd: UpdateTransactionCmd) => invoke<Transaction>("update_transaction", { cmd });
export const deleteTransaction = (id: Id) => invoke<null>("delete_transaction", { id });
export const checkManualDuplicates = (
  personId: Id,
  date: IsoDate,
  amount: Cents,
  flowType: string,
  counterparty: string | null,
  excludeId: Id | null,
) => invoke<OpenRecord[]>("check_manual_duplicates", { personId, date, amount, flowType, counterparty, excludeId });
export const bulkRecategorizeByCounterparty = (
  personId: Id,
  counterparty: string,
  newCategoryId: Id,
  countOnly: boolean,
) => invoke<number>("bulk_recategorize_by_counterparty", { personId, counterparty, newCategoryId, countOnly });
export const getTransactionSplits = (transactionId: Id) =>
  invoke<TransactionSplit[]>("get_transaction_splits", { transactionId });
export const setTransactionSplits = (personId: Id, transactionId: Id, splits: SplitInput[]) =>
  invoke<null>("set_transaction_splits", { personId, transactionId, splits });
export const getMonthlyTotals = (personId: Id, year: number, month: number) =>
  invoke<MonthlyTotals>("get_monthly_totals", { personId, year, month });
export const getYearlyTotals = (personId: Id, year: number) =>
  invoke<YearlyTotals>("get_yearly_totals", { personId, year });
export const getCategoryTotals = (personId: Id, year: number, month: number) =>
  invoke<OpenRecord[]>("get_category_totals", { personId, year, month });
export const getCategoryTotalsForYear = (personId: Id, year: number) =>
  invoke<OpenRecord[]>("get_category_totals_for_year", { personId, year });
export const categoryTypicalMonthly = (personId: Id) =>
  invoke<OpenRecord[]>("category_typical_monthly", { personId });

export const listTags = (personId: Id) => invoke<Tag[]>("list_tags", { personId });
export const createTag = (name: string, color: string | null, personId: Id) =>
  invoke<Tag>("create_tag", { name, color, personId });
export const updateTag = (id: Id, name: string, color: string | null) => invoke<Tag>("update_tag", { id, name, color });
export const deleteTag = (id: Id) => invoke<null>("delete_tag", { id });
export const getTransactionTags = (transactionId: Id) => invoke<Tag[]>("get_transaction_tags", { transactionId });
export const setTransactionTags = (transactionId: Id, tagIds: Id[]) =>
  invoke<null>("set_transaction_tags", { transactionId, tagIds });
export const batchTransactionTags = (transactionIds: Id[]) =>
  invoke<TagsById>("batch_transaction_tags", { transactionIds });
export const listTagSummaries = (personId: Id) => invoke<TagSummary[]>("list_tag_summaries", { personId });
export const getTagTransactions = (tagId: Id, personId: Id) =>
  invoke<Transaction[]>("get_tag_transactions", { tagId, personId });
