import type { ReactNode } from "react";
import type { Account, Category, Tag, Transaction } from "../../commands";
import { fill, useDictionary } from "../../i18n";
import { formatMoney } from "../../lib/money";
import { AttachmentsSection } from "../documents/AttachmentsSection";
import { CommitmentSection } from "./CommitmentSection";

function Item({ label, children, wide }: { label: string; children: ReactNode; wide?: boolean }) {
  return (
    <div className={wide ? "col-span-2" : undefined}>
      <div className="uppercase" style={{ fontSize: 10, letterSpacing: "0.08em", color: "var(--color-ink-faint)" }}>
        {label}
      </div>
      <div style={{ fontSize: 13, color: "var(--color-ink)", marginTop: 2 }}>{children}</div>
    </div>
  );
}

interface TransactionDetailProps {
  tx: Transaction;
  category: Category | undefined;
  account: Account | undefined;
  tags: Tag[];
  onEdit(): void;
  onDelete(): void;
  onApplyToAll(): void;
}

/** The panel under an expanded row: everything the ledger knows of the transaction, and its actions. */
export function TransactionDetail({ tx, category, account, tags, onEdit, onDelete, onApplyToAll }: TransactionDetailProps) {
  const dict = useDictionary();
  const t = dict.transactions;
  const flowLabel = Object.hasOwn(dict.flowType, tx.flow_type) ? dict.flowType[tx.flow_type] : tx.flow_type;
  const pill = { fontSize: 12, padding: "3px 12px", borderRadius: 9999, border: "1px solid var(--rule)", background: "transparent" } as const;
  return (
    <div data-testid="transaction-detail" className="pb-4 pl-[68px]">
      <div className="grid grid-cols-3 gap-x-6 gap-y-3 rounded-lg p-4" style={{ background: "var(--color-paper-2)" }}>
        <Item label={t.type}>
          {flowLabel}
          {tx.is_refund && ` · ${t.refundBadge}`}
        </Item>
        {account && <Item label={t.account}>{account.name}</Item>}
        <Item label={t.category}>{category?.name ?? dict.common.unknown}</Item>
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
        {tx.effective_date && tx.effective_date !== tx.date && <Item label={t.effectiveDate}>{tx.effective_date}</Item>}
        <Item label={t.date}>{tx.date}</Item>
        <Item label={t.amount}>
          <span className="font-mono" style={{ color: tx.flow_type === "inflow" ? "var(--color-sage)" : undefined }}>
            {`${tx.flow_type === "inflow" ? "+" : "−"}${formatMoney(tx.amount)}`}
          </span>
        </Item>
        {tx.import_batch_id && <Item label={t.importBatch}>{`${tx.import_batch_id.slice(0, 8)}…`}</Item>}
        {tags.length > 0 && (
          <Item label={dict.tags.title} wide>
            {tags.map((tag) => tag.name).join(", ")}
          </Item>
        )}
      </div>
      <CommitmentSection transactionId={tx.id} personId={tx.person_id} />
      <AttachmentsSection transactionId={tx.id} personId={tx.person_id} />
      <div className="mt-3 flex gap-2">
        <button type="button" style={pill} onClick={onEdit}>
          {dict.common.edit}
        </button>
        <button type="button" style={{ ...pill, color: "var(--color-terracotta)" }} onClick={onDelete}>
          {dict.common.delete}
        </button>
      </div>
    </div>
  );
}
