import { Card } from "../../components/Card";
import { MonthSwitcher, useShownMonth } from "../../components/MonthSwitcher";
import { useDictionary } from "../../i18n";
import { useAnswersTogether, useCommand } from "../../lib/query";
import { formatMoney } from "../../lib/money";
import { dayMonth, isJoint, itemSplit, itemSplitNames, itemTitle, listSeparator, monthSummary, payerLine } from "./rules";

export function SettlementScreen() {
  const dict = useDictionary();
  const t = dict.settlement;
  const { year, month, show } = useShownMonth();
  // A month's shared rows, their split and whether an account is joint change with transactions, categories and
  // accounts: the cache's table of change events names these answers for each of them.
  // The sentence is worked out from both answers, so they are shown only once both are for the month shown.
  const answers = useAnswersTogether([useCommand("get_settlements", { year, month }), useCommand("get_settlement_items", { year, month })]);
  const data = answers ? { balances: answers[0], items: answers[1] } : undefined;

  const summary = data ? monthSummary(data.balances, data.items) : null;
  const hasJoint = data ? data.items.some(isJoint) : false;
  const names = new Map((data?.balances ?? []).map((b) => [b.person_id, b.person_name] as const));

  return (
    <section data-testid="settlement" style={{ padding: "22px 32px 64px", maxWidth: 860 }}>
      <h1 className="sr-only">{dict.nav.settlement}</h1>
      <header style={{ marginBottom: 20 }}>
        <MonthSwitcher year={year} month={month} onChange={show} testId="settlement-period" fontSize={32} />
      </header>

      {!data ? (
        <p style={{ color: "var(--color-ink-mute)" }}>{dict.common.loading}</p>
      ) : data.balances.length < 2 ? (
        <Card testId="no-settlement">
          <div style={{ fontSize: 15, fontWeight: 500 }}>{t.noSettlementNeeded}</div>
          <div style={{ fontSize: 13, color: "var(--color-ink-mute)", marginTop: 4 }}>{t.addSecondPerson}</div>
        </Card>
      ) : (
        <>
          <Card label={t.settlementSummary} testId="settlement-summary">
            {summary?.kind === "owed" ? (
              <p data-testid="settlement-sentence" style={{ fontSize: 16, margin: 0 }}>
                {summary.transfers.map((pair, index) => (
                  <span key={`${pair.debtor}-${pair.creditor}`}>
                    {listSeparator(index, summary.transfers.length, t.and)}
                    <span style={{ fontWeight: 500 }}>{pair.debtor}</span> {t.owes}{" "}
                    <span style={{ fontWeight: 500 }}>{pair.creditor}</span>{" "}
                    <span className="font-mono" style={{ color: "var(--color-terracotta)", fontWeight: 600 }}>
                      {formatMoney(pair.amount)}
                    </span>
                  </span>
                ))}
              </p>
            ) : (
              <p data-testid="nothing-owed" style={{ fontSize: 16, margin: 0 }}>
                {summary?.kind === "nothingOwed" && summary.jointOnly ? t.nothingOwedJoint : t.nothingOwed}
              </p>
            )}
          </Card>
          <Card label={t.whoPaidWhat}>
            {data.balances.map((b) => (
              <div key={b.person_id} data-testid="balance-row" className="flex items-center gap-4" style={{ padding: "8px 0", borderTop: "1px solid var(--rule-soft)" }}>
                <span
                  className="flex items-center justify-center font-display"
                  style={{ width: 36, height: 36, borderRadius: 36, fontStyle: "italic", fontSize: 18, background: "var(--color-ochre)", color: "var(--color-paper)" }}
                >
                  {b.person_name.charAt(0).toUpperCase()}
                </span>
                <span className="flex-1" style={{ fontSize: 14 }}>
                  {b.person_name}
                </span>
                <div style={{ textAlign: "right" }}>
                  <div style={{ fontSize: 13 }}>
                    {t.paid}: <span className="font-mono">{formatMoney(b.total_paid)}</span>
                  </div>
                  <div style={{ fontSize: 11.5, color: "var(--color-ink-mute)" }}>
                    {t.fairShare}: <span className="font-mono">{formatMoney(b.fair_share)}</span>
                  </div>
                </div>
                <span
                  data-testid="balance"
                  className="font-mono"
                  style={{
                    width: 100,
                    textAlign: "right",
                    fontSize: 14,
                    color: b.balance > 0 ? "var(--color-sage)" : b.balance < 0 ? "var(--color-terracotta)" : "var(--color-ink-mute)",
                  }}
                >
                  {b.balance > 0 ? `+${formatMoney(b.balance)}` : formatMoney(b.balance)}
                </span>
              </div>
            ))}
            {hasJoint && (
              <p data-testid="joint-note" style={{ fontSize: 12, color: "var(--color-ink-mute)", margin: "8px 0 0" }}>
                {t.jointNote}
              </p>
            )}
          </Card>
          <Card label={t.sharedTransactions}>
            {data.items.length === 0 ? (
              <p style={{ fontSize: 13, color: "var(--color-ink-mute)", margin: 0 }}>{t.noSharedTransactions}</p>
            ) : (
              data.items.map((item, i) => (
                <div
                  key={`${item.transaction_id}-${i}`}
                  data-testid="shared-item"
                  data-joint={isJoint(item) ? "true" : undefined}
                  className="flex items-center gap-4"
                  style={{ padding: "8px 0", borderTop: "1px solid var(--rule-soft)" }}
                >
                  <span className="font-mono" style={{ width: 44, fontSize: 12, color: "var(--color-ink-mute)" }}>
                    {dayMonth(item.date)}
                  </span>
                  <div className="min-w-0 flex-1">
                    <div className="truncate" style={{ fontSize: 14 }}>
                      {itemTitle(item)}
                    </div>
                    <div data-testid="shared-item-payer" style={{ fontSize: 11.5, color: "var(--color-ink-mute)" }}>
                      {item.category_name} · {payerLine(item, t)}
                    </div>
                  </div>
                  <div style={{ textAlign: "right" }}>
                    <div className="font-mono" style={{ fontSize: 14 }}>
                      {formatMoney(item.full_amount)}
                    </div>
                    <div data-testid="shared-item-split" title={itemSplitNames(item, names)} style={{ fontSize: 11.5, color: "var(--color-ink-mute)" }}>
                      {itemSplit(item)} {t.split}
                    </div>
                  </div>
                </div>
              ))
            )}
          </Card>
        </>
      )}
    </section>
  );
}
