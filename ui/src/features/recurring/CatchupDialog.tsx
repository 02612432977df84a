import type { Account, Category } from "../../commands";
import { Modal, accentStyle, buttonQuiet } from "../../components/Modal";
import { monthNames, useDictionary, useLanguage } from "../../i18n";
import { formatMoney } from "../../lib/money";
import { accountLabel, budgetMonth, categoryLabel, dayMonthYear, textOf, type CatchupPreview } from "./rules";

interface CatchupDialogProps {
  plan: CatchupPreview;
  error: string | null;
  generating: boolean;
  accounts: readonly Account[];
  categories: readonly Category[];
  onConfirm(): void;
  onClose(): void;
}

/** The review of a catch-up run: exactly the occurrences shown here are the ones confirmed. */
export function CatchupDialog({ plan, error, generating, accounts, categories, onConfirm, onClose }: CatchupDialogProps) {
  const dict = useDictionary();
  const t = dict.recurring;
  const names = monthNames(useLanguage());
  const close = () => {
    if (!generating) onClose();
  };
  const canConfirm = !generating && plan.ready.length > 0;

  return (
    <Modal
      title={t.catchupDialogTitle}
      width={600}
      maxHeight="80vh"
      padding={24}
      column
      heading={{ fontSize: 17, margin: "0 0 14px" }}
      busy={generating}
      onClose={onClose}
    >
      {plan.ready.length === 0 && plan.blocked.length === 0 && (
        <p style={{ fontSize: 13.5, color: "var(--color-ink-mute)" }}>{t.catchupDialogEmpty}</p>
      )}
      {/* Only the lists scroll: the title, the error and the buttons stay in view however many items are due. */}
      <div data-testid="catchup-lists" style={{ flex: "1 1 auto", minHeight: 0, overflowY: "auto" }}>
        {plan.ready.length > 0 && (
          <section data-testid="catchup-ready">
            <h3 className="uppercase" style={{ fontSize: 11, letterSpacing: "0.08em", color: "var(--color-ink-mute)", margin: "0 0 6px" }}>
              {t.catchupDialogReadyHeading} ({plan.ready.length})
            </h3>
            {plan.ready.map((r) => {
              const month = budgetMonth(r.date, r.effective_date, names);
              return (
                <div key={`${r.recurring_id}-${r.period}`} data-testid="catchup-ready-item" style={{ padding: "8px 0", borderTop: "1px solid var(--rule-soft)" }}>
                  <div className="flex items-baseline gap-3" style={{ fontSize: 13.5 }}>
                    <span style={{ fontWeight: 500 }}>{r.name}</span>
                    <span style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>{textOf(dict.flowType, r.flow_type)}</span>
                    <span className="ml-auto font-mono">{formatMoney(r.amount)}</span>
                  </div>
                  <div style={{ fontSize: 12, color: "var(--color-ink-mute)", marginTop: 2 }}>
                    {dayMonthYear(r.date)} · {t.period} {r.period} · {t.catchupDialogBudgetMonth}{" "}
                    <span style={month.shifted ? { color: "var(--color-ochre)", fontWeight: 500 } : undefined}>{month.label}</span> ·{" "}
                    {accountLabel(accounts, r.account_id, t.noAccountSelected)} · {categoryLabel(categories, r.category_id)}
                  </div>
                </div>
              );
            })}
          </section>
        )}
        {plan.blocked.length > 0 && (
          <section data-testid="catchup-blocked" className="mt-4">
            <h3 className="uppercase" style={{ fontSize: 11, letterSpacing: "0.08em", color: "var(--color-terracotta)", margin: "0 0 6px" }}>
              {t.catchupDialogBlockedHeading} ({plan.blocked.length})
            </h3>
            {plan.blocked.map((b) => (
              <div key={b.recurring_id} style={{ padding: "6px 0", borderTop: "1px solid var(--rule-soft)", fontSize: 13 }}>
                <span style={{ fontWeight: 500 }}>{b.name}</span>{" "}
                <span style={{ color: "var(--color-terracotta)" }}>{textOf(t.blockedReasons, b.reason)}</span>
              </div>
            ))}
          </section>
        )}
      </div>
      {error && (
        <p
          role="alert"
          className="mt-4 rounded-lg"
          style={{ fontSize: 13, padding: "8px 12px", border: "1px solid var(--color-terracotta)", color: "var(--color-terracotta)" }}
        >
          {error}
        </p>
      )}
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" className="rounded-full px-4 py-1.5" style={buttonQuiet} disabled={generating} onClick={close}>
          {t.catchupDialogCancel}
        </button>
        <button
          type="button"
          className="rounded-full px-4 py-1.5"
          disabled={!canConfirm}
          onClick={onConfirm}
          style={accentStyle(canConfirm)}
        >
          {generating ? t.catchupDialogGenerating : t.catchupDialogConfirm}
        </button>
      </div>
    </Modal>
  );
}
