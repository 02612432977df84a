// The visible list of the transactions screen: search, filters and a stable sort over the store's list.
import type { Account, Category, FlowType, Id, Tag, TagsById, Transaction } from "../../commands";
import { parseMoney } from "../../lib/money";

export interface Filters {
  accountId: Id | null;
  categoryId: Id | null;
  flowType: FlowType | null;
  tagId: Id | null;
  amountMin: string;
  amountMax: string;
}

export const EMPTY_FILTERS: Filters = { accountId: null, categoryId: null, flowType: null, tagId: null, amountMin: "", amountMax: "" };

export function hasActiveFilters(f: Filters): boolean {
  return f.accountId !== null || f.categoryId !== null || f.flowType !== null || f.tagId !== null || f.amountMin !== "" || f.amountMax !== "";
}

export type SortField = "date" | "category" | "counterparty" | "account" | "amount";
export type SortDirection = "asc" | "desc";
export interface Sort {
  field: SortField;
  direction: SortDirection;
}

export const INITIAL_SORT: Sort = { field: "date", direction: "desc" };

/** Clicking the active field flips it; another field starts descending for dates and ascending otherwise. */
export function toggleSort(sort: Sort, field: SortField): Sort {
  if (sort.field === field) return { field, direction: sort.direction === "asc" ? "desc" : "asc" };
  return { field, direction: field === "date" ? "desc" : "asc" };
}

export function transactionCategoryIds(tx: Transaction): Id[] {
  if (!tx.has_splits) return [tx.category_id];
  return [...new Set(tx.split_category_ids ?? [])];
}

export function primaryCategoryId(tx: Transaction): Id {
  return tx.has_splits && (tx.split_category_ids ?? []).length > 0 ? tx.split_category_ids[0]! : tx.category_id;
}

/** Income and refunds count as positive, everything else as negative. */
export function signedAmount(tx: Transaction): number {
  return tx.flow_type === "inflow" || tx.is_refund ? tx.amount : -tx.amount;
}

export interface Lookups {
  categories: ReadonlyMap<Id, Category>;
  accounts: ReadonlyMap<Id, Account>;
  tagsById: TagsById;
}

export function lookupsOf(categories: readonly Category[], accounts: readonly Account[], tagsById: TagsById): Lookups {
  return {
    categories: new Map(categories.map((c) => [c.id, c])),
    accounts: new Map(accounts.map((a) => [a.id, a])),
    tagsById,
  };
}

export function tagsOf(lookups: Lookups, tx: Transaction): Tag[] {
  return Object.hasOwn(lookups.tagsById, String(tx.id)) ? lookups.tagsById[String(tx.id)]! : [];
}

const collator = new Intl.Collator(undefined, { sensitivity: "base" });

export function visibleTransactions(
  transactions: readonly Transaction[],
  search: string,
  filters: Filters,
  sort: Sort,
  lookups: Lookups,
): Transaction[] {
  let list = transactions.slice();
  if (search.trim() !== "") {
    // The query keeps its blanks: only an all-blank text means "no search".
    const q = search.toLowerCase();
    list = list.filter(
      (tx) =>
        (tx.counterparty ?? "").toLowerCase().includes(q) ||
        (tx.description ?? "").toLowerCase().includes(q) ||
        transactionCategoryIds(tx).some((id) => (lookups.categories.get(id)?.name ?? "").toLowerCase().includes(q)) ||
        tx.flow_type.includes(q),
    );
  }
  if (filters.accountId !== null) list = list.filter((tx) => tx.account_id === filters.accountId);
  if (filters.categoryId !== null) list = list.filter((tx) => transactionCategoryIds(tx).includes(filters.categoryId!));
  if (filters.flowType !== null) list = list.filter((tx) => tx.flow_type === filters.flowType);
  if (filters.tagId !== null) list = list.filter((tx) => tagsOf(lookups, tx).some((t) => t.id === filters.tagId));
  const min = filters.amountMin === "" ? null : parseMoney(filters.amountMin);
  const max = filters.amountMax === "" ? null : parseMoney(filters.amountMax);
  if (min !== null) list = list.filter((tx) => tx.amount >= min);
  if (max !== null) list = list.filter((tx) => tx.amount <= max);

  const key: Record<SortField, (a: Transaction, b: Transaction) => number> = {
    date: (a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0),
    amount: (a, b) => signedAmount(a) - signedAmount(b),
    category: (a, b) =>
      collator.compare(lookups.categories.get(primaryCategoryId(a))?.name ?? "", lookups.categories.get(primaryCategoryId(b))?.name ?? ""),
    counterparty: (a, b) => collator.compare(a.counterparty || a.description || "", b.counterparty || b.description || ""),
    account: (a, b) => collator.compare(lookups.accounts.get(a.account_id)?.name ?? "", lookups.accounts.get(b.account_id)?.name ?? ""),
  };
  const compare = key[sort.field];
  const sign = sort.direction === "desc" ? -1 : 1;
  // Array.prototype.sort is stable, so ties keep the store's order in both directions.
  return list.sort((a, b) => sign * compare(a, b));
}

export interface CategoryCell {
  /** The colours of up to four distinct split categories (null where a category has none or is unknown). */
  dots: (string | null)[];
  /** How many distinct split categories are not drawn as a dot. */
  rest: number;
  /** The tooltip: the split categories' names joined by ", ". */
  title: string;
}

/** What a split transaction's category cell draws: a few coloured dots, the count of the rest, and the names. */
export function splitCell(tx: Transaction, lookups: Lookups, unknown: string): CategoryCell {
  const ids = transactionCategoryIds(tx);
  return {
    dots: ids.slice(0, 4).map((id) => lookups.categories.get(id)?.color ?? null),
    rest: Math.max(ids.length - 4, 0),
    title: ids.map((id) => lookups.categories.get(id)?.name ?? unknown).join(", "),
  };
}
