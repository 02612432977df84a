// Categories, accounts, transactions, splits, totals and tags.
import { call } from "./call";
import type {
  Category,
  CategoryChange,
  Cents,
  CreateTransactionCmd,
  Id,
  IsoDate,
  NewCategory,
  SplitInput,
  UpdateTransactionCmd,
} from "./types";

export const listCategories = (personId: Id) => call("list_categories", { personId });
export const listAllCategories = (personId: Id) => call("list_all_categories", { personId });
export const createCategory = (category: NewCategory) => call("create_category", category);
export const createOrGetCategory = (category: NewCategory) => call("create_or_get_category", category);
export const updateCategory = (change: CategoryChange) => call("update_category", change);
/** The change that writes a stored category back as it stands; a caller replaces the fields it changes. */
export const categoryChange = (category: Category): CategoryChange => ({
  id: category.id,
  name: category.name,
  flowTypeGroup: category.flow_type_group,
  scope: category.scope,
  splitRatio: category.split_ratio,
  sortOrder: category.sort_order,
  color: category.color,
});
export const deleteCategory = (id: Id) => call("delete_category", { id });
export const mergeCategories = (sourceId: Id, targetId: Id) => call("merge_categories", { sourceId, targetId });
export const copyCategoriesFromProfile = (sourcePersonId: Id, targetPersonId: Id) =>
  call("copy_categories_from_profile", { sourcePersonId, targetPersonId });

export const listAccounts = (personId: Id) => call("list_accounts", { personId });
export const createAccount = (personId: Id, name: string, bankName: string, accountType: string) =>
  call("create_account", { personId, name, bankName, accountType });
export const updateAccount = (id: Id, name: string, bankName: string, accountType: string) =>
  call("update_account", { id, name, bankName, accountType });
export const deleteAccount = (id: Id) => call("delete_account", { id });
export const getAccountLinks = (accountId: Id) => call("get_account_links", { accountId });
export const linkAccountToProfile = (personId: Id, accountId: Id, includeInBudget: boolean) =>
  call("link_account_to_profile", { personId, accountId, includeInBudget });
export const unlinkAccountFromProfile = (personId: Id, accountId: Id) =>
  call("unlink_account_from_profile", { personId, accountId });
export const setAccountBudgetToggle = (personId: Id, accountId: Id, includeInBudget: boolean) =>
  call("set_account_budget_toggle", { personId, accountId, includeInBudget });
export const setBalanceSnapshot = (accountId: Id, date: IsoDate, balance: Cents) =>
  call("set_balance_snapshot", { accountId, date, balance });
export const listBalanceSnapshots = (accountId: Id) =>
  call("list_balance_snapshots", { accountId });
export const getNetWorth = (personId: Id) => call("get_net_worth", { personId });

export const listTransactions = (personId: Id, year: number, month: number) =>
  call("list_transactions", { personId, year, month });
export const listTransactionsYear = (personId: Id, year: number) =>
  call("list_transactions_year", { personId, year });
export const listTransactionsByBatch = (personId: Id, batchId: string) =>
  call("list_transactions_by_batch", { personId, batchId });
export const createTransaction = (cmd: CreateTransactionCmd) => call("create_transaction", { cmd });
export const updateTransaction = (cmd: UpdateTransactionCmd) => call("update_transaction", { cmd });
export const deleteTransaction = (id: Id) => call("delete_transaction", { id });
export const checkManualDuplicates = (
  personId: Id,
  date: IsoDate,
  amount: Cents,
  flowType: string,
  counterparty: string | null,
  excludeId: Id | null,
) => call("check_manual_duplicates", { personId, date, amount, flowType, counterparty, excludeId });
export const bulkRecategorizeByCounterparty = (
  personId: Id,
  counterparty: string,
  newCategoryId: Id,
  countOnly: boolean,
) => call("bulk_recategorize_by_counterparty", { personId, counterparty, newCategoryId, countOnly });
export const getTransactionSplits = (transactionId: Id) =>
  call("get_transaction_splits", { transactionId });
export const setTransactionSplits = (personId: Id, transactionId: Id, splits: SplitInput[]) =>
  call("set_transaction_splits", { personId, transactionId, splits });
export const getMonthlyTotals = (personId: Id, year: number, month: number) =>
  call("get_monthly_totals", { personId, year, month });
export const getYearlyTotals = (personId: Id, year: number) =>
  call("get_yearly_totals", { personId, year });
export const getCategoryTotals = (personId: Id, year: number, month: number) =>
  call("get_category_totals", { personId, year, month });
export const getCategoryTotalsForYear = (personId: Id, year: number) =>
  call("get_category_totals_for_year", { personId, year });
export const categoryTypicalMonthly = (personId: Id) =>
  call("category_typical_monthly", { personId });

export const listTags = (personId: Id) => call("list_tags", { personId });
export const createTag = (name: string, color: string | null, personId: Id) =>
  call("create_tag", { name, color, personId });
export const updateTag = (id: Id, name: string, color: string | null) => call("update_tag", { id, name, color });
export const deleteTag = (id: Id) => call("delete_tag", { id });
export const getTransactionTags = (transactionId: Id) => call("get_transaction_tags", { transactionId });
export const setTransactionTags = (transactionId: Id, tagIds: Id[]) =>
  call("set_transaction_tags", { transactionId, tagIds });
export const batchTransactionTags = (transactionIds: Id[]) =>
  call("batch_transaction_tags", { transactionIds });
export const listTagSummaries = (personId: Id) => call("list_tag_summaries", { personId });
export const getTagTransactions = (tagId: Id, personId: Id) =>
  call("get_tag_transactions", { tagId, personId });
