import type { ReactNode, RefObject } from "react";
import type { Id, Transaction } from "../../commands";
import { useDictionary } from "../../i18n";
import type { Lookups, Sort, SortField } from "./list";
import { ACCOUNT_COLUMN, SortHeader } from "./ListParts";
import { TransactionRow, type RowActions } from "./TransactionRow";

interface TransactionListProps {
  loaded: boolean;
  /** Every transaction that the search and filters let through, in order. */
  visible: readonly Transaction[];
  /** The first of them, as far as the list has grown. */
  shown: readonly Transaction[];
  /** Whether more rows follow: the sentinel below the rows then asks for them. */
  more: boolean;
  sentinel: RefObject<HTMLDivElement | null>;
  sort: Sort;
  onSort(field: SortField): void;
  /** The text of an empty list. */
  emptyText: string;
  /** The line that counts the rows and says what they match. */
  countLine: string;
  /** The transaction being edited: its row is replaced by the form. */
  editingId: Id | null;
  editForm: ReactNode;
  lookups: Lookups;
  expandedId: Id | null;
  rowActions: RowActions;
}

/** The sortable column heads, the rows of the period and the count below them. */
export function TransactionList(props: TransactionListProps) {
  const { loaded, visible, shown, more, sentinel, sort, onSort, emptyText, countLine, editingId, editForm, lookups, expandedId, rowActions } =
    props;
  const dict = useDictionary();
  const t = dict.transactions;
  return (
    // The account column shows only when the list has room for it beside the others, whatever the window's width.
    <div className="@container">
      <div className="mt-6 flex items-center gap-4 pb-2" style={{ borderBottom: "1px solid var(--rule)" }}>
        <SortHeader field="date" label={t.date} sort={sort} onSort={onSort} width={52} />
        <SortHeader field="category" label={t.category} sort={sort} onSort={onSort} width={140} />
        <SortHeader field="counterparty" label={t.counterparty} sort={sort} onSort={onSort} />
        <SortHeader field="account" label={t.account} sort={sort} onSort={onSort} width={ACCOUNT_COLUMN} className="@max-2xl:hidden" />
        <SortHeader field="amount" label={t.amount} sort={sort} onSort={onSort} width={100} align="right" />
        <span className="shrink-0" style={{ width: 16 }} />
      </div>
      <div data-testid="transaction-list">
        {!loaded ? (
          <p style={{ fontSize: 14, color: "var(--color-ink-mute)", padding: "20px 0" }}>{dict.common.loading}</p>
        ) : (
          visible.length === 0 && <p style={{ fontSize: 14, color: "var(--color-ink-mute)", padding: "20px 0" }}>{emptyText}</p>
        )}
        {loaded &&
          shown.map((tx) =>
            editingId === tx.id ? (
              <div key={tx.id} className="py-3">
                {editForm}
              </div>
            ) : (
              <TransactionRow
                key={tx.id}
                tx={tx}
                lookups={lookups}
                expanded={expandedId === tx.id}
                actions={rowActions}
              />
            ),
          )}
      </div>

      {loaded && more && <div ref={sentinel} data-testid="more-rows" style={{ height: 1 }} />}
      {loaded && visible.length > 0 && (
        <div data-testid="count-line" className="mt-3" style={{ fontSize: 12.5, color: "var(--color-ink-mute)" }}>
          {countLine}
        </div>
      )}
    </div>
  );
}
