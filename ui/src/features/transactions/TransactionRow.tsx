import { memo } from "react";
import type { Transaction } from "../../commands";
import { useDictionary } from "../../i18n";
import { formatMoney } from "../../lib/money";
import { splitCell, tagsOf, type Lookups } from "./list";
import { Dot, TagChip } from "./marks";
import { TransactionDetail } from "./TransactionDetail";
import { ACCOUNT_COLUMN } from "./ListParts";

const MUTE = "var(--color-ink-mute)";

/** "YYYY-MM-DD" as "DD-MM"; other text as it is. */
export function dayMonth(date: string): string {
  const parts = date.split("-");
  return parts.length === 3 ? `${parts[2]}-${parts[1]}` : date;
}

export interface RowActions {
  toggle(id: number): void;
  edit(tx: Transaction): void;
  split(tx: Transaction): void;
  remove(tx: Transaction): void;
  applyToAll(tx: Transaction): void;
}

interface TransactionRowProps {
  tx: Transaction;
  lookups: Lookups;
  expanded: boolean;
  actions: RowActions;
}

/** One transaction of the list, and its detail panel while expanded. Drawn again only when its own props change. */
export const TransactionRow = memo(function TransactionRow({ tx, lookups, expanded, actions }: TransactionRowProps) {
  const dict = useDictionary();
  const t = dict.transactions;
  const category = lookups.categories.get(tx.category_id);
  const account = lookups.accounts.get(tx.account_id);
  const tags = tagsOf(lookups, tx);
  const positive = tx.flow_type === "inflow" || tx.is_refund;
  const cell = tx.has_splits ? splitCell(tx, lookups, dict.common.unknown) : null;
  const who = tx.counterparty || tx.description || category?.name || dict.common.unknown;
  return (
    <div style={{ borderBottom: "1px solid var(--rule-soft)" }}>
      <button
        type="button"
        data-testid="transaction-row"
        data-transaction-id={tx.id}
        aria-expanded={expanded}
        className="list-row flex w-full items-center gap-4 py-2.5 text-left"
        style={{ fontSize: 13.5, border: "none", background: "transparent" }}
        onClick={() => actions.toggle(tx.id)}
      >
        <span className="shrink-0 font-mono" style={{ width: 52, color: MUTE }}>
          {dayMonth(tx.date)}
        </span>
        {cell ? (
          <span data-testid="split-cell" title={cell.title} className="flex shrink-0 items-center gap-1" style={{ width: 140 }}>
            {cell.dots.map((color, i) => (
              <Dot key={i} color={color} />
            ))}
            {cell.rest > 0 && <span style={{ fontSize: 11.5, color: MUTE }}>{`+${cell.rest}`}</span>}
            <span className="ml-1 rounded-full px-1.5" style={{ fontSize: 10.5, border: "1px solid var(--rule)", color: "var(--color-ink-2)" }}>
              {dict.split.badge}
            </span>
          </span>
        ) : (
          <span className="flex shrink-0 items-center gap-2" style={{ width: 140, color: "var(--color-ink-2)" }}>
            <Dot color={category?.color} />
            <span className="truncate" title={category?.name}>
              {category?.name ?? dict.common.unknown}
            </span>
          </span>
        )}
        <span className="flex min-w-0 flex-1 items-center gap-2">
          <span className="truncate" title={who}>
            {who}
          </span>
          {tags.length > 0 && (
            // The chips share the room with the name: those that find none are cut off, and all are named on hover.
            <span className="flex min-w-0 items-center gap-2 overflow-hidden" style={{ flex: "0 1 auto" }} title={tags.map((tag) => tag.name).join(", ")}>
              {tags.map((tag) => (
                <TagChip key={tag.id} tag={tag} />
              ))}
            </span>
          )}
          {tx.is_refund && (
            <span title={t.refundTooltip} className="ml-auto shrink-0 rounded-full px-1.5" style={{ fontSize: 10.5, border: "1px solid var(--color-sage)", color: "var(--color-sage)" }}>
              {t.refundBadge}
            </span>
          )}
        </span>
        <span className="shrink-0 truncate @max-2xl:hidden" title={account?.name} style={{ width: ACCOUNT_COLUMN, color: MUTE, fontSize: 12.5 }}>
          {account?.name ?? ""}
        </span>
        <span className="shrink-0 whitespace-nowrap text-right font-mono" style={{ width: 100, color: positive ? "var(--color-sage)" : "var(--color-ink)" }}>
          {`${positive ? "+" : "−"}${formatMoney(Math.abs(tx.amount))}`}
        </span>
        <span aria-hidden="true" className="inline-block shrink-0 text-center" style={{ width: 16, color: MUTE, transform: expanded ? "rotate(180deg)" : "none", transition: "transform 0.15s" }}>
          ▾
        </span>
      </button>
      {expanded && (
        <TransactionDetail
          tx={tx}
          lookups={lookups}
          tags={tags}
          onEdit={() => actions.edit(tx)}
          onSplit={() => actions.split(tx)}
          onDelete={() => actions.remove(tx)}
          onApplyToAll={() => actions.applyToAll(tx)}
        />
      )}
    </div>
  );
});
