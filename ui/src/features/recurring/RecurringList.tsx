import type { Account, Category, Id } from "../../commands";
import { SecondaryButton } from "../../components/PillButton";
import { useDictionary } from "../../i18n";
import { formatMoney } from "../../lib/money";
import { accountLabel, categoryLabel, cycleLabel, dayMonthYear, textOf, type BlockedItem, type NextDue, type RecurringItem } from "./rules";

export interface ItemActions {
  edit(item: RecurringItem): void;
  commitment(item: RecurringItem): void;
  togglePause(item: RecurringItem): void;
  archive(item: RecurringItem): void;
}

interface RecurringListProps {
  loading: boolean;
  items: RecurringItem[];
  /** With the form open an empty list shows no empty note. */
  formShown: boolean;
  dueOf: ReadonlyMap<Id, NextDue>;
  blockedOf: ReadonlyMap<Id, BlockedItem>;
  /** The items that have a commitment. */
  linkedItems: ReadonlySet<Id | null>;
  /** Whether the linked commitments are known yet: until then the commitment button waits. */
  linkedKnown: boolean;
  accounts: readonly Account[];
  categories: readonly Category[];
  actions: ItemActions;
}

/** The profile's recurring items, or the note that there are none. */
export function RecurringList({ loading, items, formShown, dueOf, blockedOf, ...rest }: RecurringListProps) {
  const t = useDictionary().recurring;
  if (loading) return <p style={{ color: "var(--color-ink-mute)" }}>…</p>;
  if (items.length === 0 && !formShown) {
    return (
      <div data-testid="recurring-empty" className="rounded-xl px-5 py-6" style={{ border: "1px dashed var(--rule)" }}>
        <p style={{ fontSize: 15, margin: 0 }}>{t.empty}</p>
        <p style={{ fontSize: 13, color: "var(--color-ink-mute)", margin: "4px 0 0" }}>{t.emptyHint}</p>
      </div>
    );
  }
  return (
    <>
      {items.map((item) => (
        <RecurringItemCard key={item.id} item={item} due={dueOf.get(item.id)} blocked={blockedOf.get(item.id)} {...rest} />
      ))}
    </>
  );
}

interface RecurringItemCardProps {
  item: RecurringItem;
  due: NextDue | undefined;
  blocked: BlockedItem | undefined;
  linkedItems: ReadonlySet<Id | null>;
  linkedKnown: boolean;
  accounts: readonly Account[];
  categories: readonly Category[];
  actions: ItemActions;
}

function RecurringItemCard({ item, due, blocked, linkedItems, linkedKnown, accounts, categories, actions }: RecurringItemCardProps) {
  const t = useDictionary().recurring;
  return (
    <div data-testid="recurring-item" className="rounded-xl px-5 py-4" style={{ border: "1px solid var(--rule-soft)" }}>
      <div className="flex items-center gap-2">
        <span style={{ fontSize: 15, fontWeight: 500 }}>{item.name}</span>
        {item.is_active ? (
          <span className="rounded-full px-2 py-0.5" style={{ fontSize: 11, background: "var(--rule-soft)", color: "var(--color-ink-2)" }}>
            {t.statusActive}
          </span>
        ) : (
          <span className="rounded-full px-2 py-0.5" style={{ fontSize: 11, color: "var(--color-ochre)", border: "1px solid var(--color-ochre)" }}>
            {t.statusPaused}
          </span>
        )}
      </div>
      <div style={{ fontSize: 12.5, color: "var(--color-ink-mute)", marginTop: 2 }}>
        {categoryLabel(categories, item.category_id)} · {accountLabel(accounts, item.account_id, t.noAccountSelected)} ·{" "}
        <span className="font-mono" style={{ color: "var(--color-ink-2)" }}>
          {formatMoney(item.amount)}
        </span>{" "}
        · {cycleLabel(t, item.billing_cycle)}
      </div>
      {due && (
        <div data-testid="next-due" style={{ fontSize: 12.5, color: "var(--color-sage)", marginTop: 2 }}>
          {t.nextDue}: {dayMonthYear(due.date)}
        </div>
      )}
      {blocked && (
        <div data-testid="blocked-reason" style={{ fontSize: 12.5, color: "var(--color-terracotta)", marginTop: 2 }}>
          {t.blockedReason}: {textOf(t.blockedReasons, blocked.reason)}
        </div>
      )}
      <div className="mt-3 flex flex-wrap gap-2">
        <SecondaryButton onClick={() => actions.edit(item)}>{t.edit}</SecondaryButton>
        {item.flow_type === "outflow" && (
          <SecondaryButton style={{ opacity: linkedKnown ? 1 : 0.5 }} disabled={!linkedKnown} onClick={() => actions.commitment(item)}>
            {linkedItems.has(item.id) ? t.viewCommitment : t.createCommitment}
          </SecondaryButton>
        )}
        <SecondaryButton onClick={() => actions.togglePause(item)}>{item.is_active ? t.pause : t.resume}</SecondaryButton>
        <SecondaryButton style={{ color: "var(--color-terracotta)" }} onClick={() => actions.archive(item)}>
          {t.archive}
        </SecondaryButton>
      </div>
    </div>
  );
}
