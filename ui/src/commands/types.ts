// Records as the backend writes them (snake_case keys, cents as integers, dates as "YYYY-MM-DD").
// Records the page only passes through are typed as open objects until a screen reads their fields.

export type Id = number;
export type Cents = number;
export type IsoDate = string;
export type FlowType = "inflow" | "outflow" | "savings_transfer" | "debt_payment" | "internal_transfer";
export type OpenRecord = Record<string, unknown>;

export interface SettingsValues {
  values: Record<string, string>;
}

export interface Person {
  id: Id;
  name: string;
  is_primary: boolean;
  planning_start_year: number | null;
}

export interface Category {
  id: Id;
  person_id: Id;
  name: string;
  flow_type_group: FlowType;
  scope: string;
  split_ratio: number;
  sort_order: number | null;
  is_active: boolean;
  color: string | null;
  deleted_at: string | null;
}

export interface Account {
  id: Id;
  person_id: Id;
  name: string;
  bank_name: string;
  account_type: string;
  is_active: boolean;
  deleted_at: string | null;
}

export interface PersonAccount {
  person_id: Id;
  account_id: Id;
  include_in_budget: boolean;
}

export interface BalanceSnapshot {
  id: Id;
  account_id: Id;
  date: IsoDate;
  balance: Cents;
}

export interface Transaction {
  id: Id;
  person_id: Id;
  account_id: Id;
  destination_account_id: Id | null;
  date: IsoDate;
  effective_date: IsoDate | null;
  flow_type: FlowType;
  category_id: Id;
  amount: Cents;
  description: string | null;
  recurring_id: Id | null;
  generated_for_period: string | null;
  import_hash: string | null;
  import_batch_id: string | null;
  counterparty: string | null;
  is_refund: boolean;
  counter_account: string | null;
  mutation_type: string | null;
  memo: string | null;
  has_splits: boolean;
  split_category_ids: Id[];
}

export interface CreateTransactionCmd {
  person_id: Id;
  account_id: Id;
  destination_account_id?: Id | null;
  date: IsoDate;
  effective_date?: IsoDate | null;
  flow_type: FlowType;
  category_id: Id;
  amount: Cents;
  description: string | null;
  counterparty: string | null;
  is_refund: boolean;
  allow_before_start?: boolean;
}

export interface UpdateTransactionCmd extends CreateTransactionCmd {
  id: Id;
}

export interface MonthlyTotals {
  income: Cents;
  expenses: Cents;
  savings: Cents;
  debt_payments: Cents;
}

export interface YearlyTotals {
  year: number;
  months: MonthlyTotals[];
}

export interface SplitInput {
  category_id: Id;
  amount: Cents;
  /** Notes are neither shown nor kept by the split dialogs, which always send null. */
  note?: string | null;
}

export interface TransactionSplit extends SplitInput {
  id: Id;
  transaction_id: Id;
}

export interface Tag {
  id: Id;
  name: string;
  color: string | null;
}

export type TagsById = Record<string, Tag[]>;

export interface TagSummary {
  tag_id: Id;
  tag_name: string;
  tag_color: string | null;
  spent: Cents;
  received: Cents;
  savings: Cents;
  debt_payments: Cents;
  transaction_count: number;
}

/** One entry of the catch-up preview's ready list; it carries more than the backend reads back. */
export interface CatchupReadyItem extends OpenRecord {
  recurring_id: Id;
  period: string;
  name: string;
  amount: Cents;
  category_id: Id;
  account_id: Id;
  flow_type: FlowType;
  date: IsoDate;
  effective_date: IsoDate | null;
}

export interface ConfirmedItem {
  recurring_id: Id;
  period: string;
  name: string;
  amount: Cents;
  category_id: Id;
  account_id: Id;
  flow_type: FlowType;
  date: IsoDate;
  effective_date: IsoDate | null;
}

export interface CreateDocumentArgs {
  personId: Id;
  transactionId: Id | null;
  title: string;
  description: string | null;
  docDate: IsoDate | null;
  originalFilename: string;
  mimeType: string;
  bytes: number[];
}

export interface UpdateDocumentArgs {
  personId: Id;
  id: Id;
  title: string;
  description: string | null;
  docDate: IsoDate | null;
  tagIds: Id[];
}

export interface CreateCommitmentArgs {
  personId: Id;
  name: string;
  categoryId: Id;
  amount: Cents;
  period: string;
  startDate: IsoDate;
  endDate: IsoDate | null;
  allocationMode: string;
  autoLink?: boolean | null;
  recurringItemId?: Id | null;
}

export interface UpdateCommitmentArgs {
  id: Id;
  name: string;
  categoryId: Id;
  amount: Cents;
  period: string;
  startDate: IsoDate;
  endDate: IsoDate | null;
  isActive: boolean;
  allocationMode: string;
  autoLink?: boolean | null;
}
