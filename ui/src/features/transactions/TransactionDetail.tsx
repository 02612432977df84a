import type { ReactNode } from "react";
import { asFlowType, type Tag, type Transaction, type TransactionSplit } from "../../commands";
import { useCommand } from "../../lib/query";
import { fill, monthNames, useDictionary, useLanguage } from "../../i18n";
import { formatMoney } from "../../lib/money";
import { AttachmentsSection } from "../documents/AttachmentsSection";
import { CommitmentSection } from "./CommitmentSection";
import { dayMonthYear } from "./commitmentLink";
import type { Lookups } from "./list";
import { ItemActions, pill } from "./ItemActions";
import { Dot, TagChip } from "./marks";

function Item({ label, children, wide, full }: { label: string; children: ReactNode; wide?: boolean; full?: boolean }) {
  return (
    <div className={full ? "col-span-3" : wide ? "col-span-2" : undefined}>
      <div className="uppercase" style={{ fontSize: 10, letterSpacing: "0.08em", color: "var(--color-ink-faint)" }}>
        {label}
      </div>
      <div style={{ fontSize: 13, color: "var(--color-ink)", marginTop: 2 }}>{children}</div>
    </div>
  );
}

interface TransactionDetailProps {
  tx: Transaction;
  lookups: Lookups;
  tags: Tag[];
  onEdit(): void;
  onSplit(): void;
  onDelete(): void;
  onApplyToAll(): void;
}

interface Breakdown {
  splits: TransactionSplit[];
  failed: boolean;
}

const NO_SPLITS: TransactionSplit[] = [];

/** A split transaction's parts, read when the panel opens; a split save makes them stale (its change event). */
function useSplitBreakdown(tx: Transaction): Breakdown {
  const query = useCommand("get_transaction_splits", { transactionId: tx.id }, { enabled: tx.has_splits, ownError: true });
  return { splits: query.data ?? NO_SPLITS, failed: query.isError };
}

/** The panel under an expanded row: everything the ledger knows of the transaction, and its actions. */
/**
 * The month a transaction counts for, as "January 2027", when that is another month than the one it was booked
 * in (income that arrives late in a month counts for the next); null otherwise.
 */
export function budgetMonthLabel(date: string, effectiveDate: string | null | undefined, names: readonly string[]): string | null {
  if (!effectiveDate || effectiveDate.slice(0, 7) === date.slice(0, 7)) return null;
  const month = Number(effectiveDate.slice(5, 7));
  const name = names[month - 1];
  return name ? `${name} ${effectiveDate.slice(0, 4)}` : effectiveDate;
}

export function TransactionDetail({ tx, lookups, tags, onEdit, onSplit, onDelete, onApplyToAll }: TransactionDetailProps) {
  const dict = useDictionary();
  const t = dict.transactions;
  const category = lookups.categories.get(tx.category_id);
  const account = lookups.accounts.get(tx.account_id);
  const breakdown = useSplitBreakdown(tx);
  const budgetMonth = budgetMonthLabel(tx.date, tx.effective_date, monthNames(useLanguage()));
  const flowLabel = Object.hasOwn(dict.flowType, tx.flow_type) ? dict.flowType[asFlowType(tx.flow_type)] : tx.flow_type;
  return (
    <div data-testid="transaction-detail" className="pb-4 pl-[68px]">
      <div className="grid grid-cols-3 gap-x-6 gap-y-3 rounded-lg p-4" style={{ background: "var(--color-paper-2)" }}>
        <Item label={t.type}>
          {flowLabel}
          {tx.is_refund && (
            <span title={t.refundTooltip} className="ml-2 rounded-full px-1.5" style={{ fontSize: 10.5, border: "1px solid var(--color-sage)", color: "var(--color-sage)" }}>
              {t.refundBadge}
            </span>
          )}
        </Item>
        {account && <Item label={t.account}>{account.name}</Item>}
        {tx.has_splits ? (
          <Item label={dict.split.breakdownTitle} full>
            <div data-testid="split-breakdown" className="flex flex-col gap-1">
              {breakdown.failed && <span style={{ color: "var(--color-terracotta)" }}>{dict.split.loadFailed}</span>}
              {breakdown.splits.map((part) => {
                const partCategory = lookups.categories.get(part.category_id);
                return (
                  <span key={part.id} className="flex items-center gap-2">
                    <Dot color={partCategory?.color} size={8} />
                    <span className="min-w-0 flex-1 truncate">{partCategory?.name ?? "—"}</span>
                    <span className="font-mono">{formatMoney(part.amount)}</span>
                  </span>
                );
              })}
            </div>
          </Item>
        ) : (
          <Item label={t.category}>
            <span className="inline-flex items-center gap-2">
              <Dot color={category?.color} size={8} />
              {category?.name ?? dict.common.unknown}
            </span>
          </Item>
        )}
        {tx.counterparty && (
          <Item label={t.counterparty}>
            {tx.counterparty}
            {!tx.has_splits && (
              <button
                type="button"
                title={fill(t.bulkRecategorizeHint, "name", tx.counterparty)}
                className="ml-2 rounded-full px-2"
                style={{ fontSize: 11.5, border: "1px solid var(--rule)", background: "transparent", color: "var(--color-ink-2)" }}
                onClick={onApplyToAll}
              >
                {t.bulkRecategorize}
              </button>
            )}
          </Item>
        )}
        {tx.description && tx.counterparty && (
          <Item label={t.description} wide>
            {tx.description}
          </Item>
        )}
        {tx.counter_account && (
          <Item label={t.counterAccount}>
            <span className="font-mono">{tx.counter_account}</span>
          </Item>
        )}
        {tx.mutation_type && <Item label={t.mutationType}>{tx.mutation_type}</Item>}
        {tx.memo && (
          <Item label={t.memo} wide>
            {tx.memo}
          </Item>
        )}
        {budgetMonth && <Item label={t.budgetMonth}>{budgetMonth}</Item>}
        <Item label={t.date}>{dayMonthYear(tx.date)}</Item>
        <Item label={t.amount}>
          <span className="font-mono" style={{ color: tx.flow_type === "inflow" ? "var(--color-sage)" : undefined }}>
            {`${tx.flow_type === "inflow" ? "+" : "−"}${formatMoney(tx.amount)}`}
          </span>
        </Item>
        {tx.import_batch_id && <Item label={t.importBatch}>{`${tx.import_batch_id.slice(0, 8)}…`}</Item>}
        {tags.length > 0 && (
          <Item label={dict.tags.title} full>
            <span className="flex flex-wrap gap-1.5">
              {tags.map((tag) => (
                <TagChip key={tag.id} tag={tag} />
              ))}
            </span>
          </Item>
        )}
      </div>
      <CommitmentSection transactionId={tx.id} personId={tx.person_id} />
      <AttachmentsSection transactionId={tx.id} personId={tx.person_id} />
      <ItemActions onEdit={onEdit} onDelete={onDelete}>
        <button type="button" style={pill} onClick={onSplit}>
          {tx.has_splits ? dict.split.editAction : dict.split.splitAction}
        </button>
      </ItemActions>
    </div>
  );
}
