import { useState, type ReactNode } from "react";
import { CartesianGrid, Line, LineChart, Tooltip, XAxis, YAxis } from "recharts";
import { setBalanceSnapshot, type Account, type BalanceSnapshot, type Id } from "../../commands";
import { shortMonthNames, useDictionary, useLanguage } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { afterWrite, useCommand, useCommands } from "../../lib/query";
import { formatMoney, formatMoneyWhole, parseMoney } from "../../lib/money";
import { useWidth } from "../../components/useWidth";
import { Card, EmptyNote } from "../../components/Card";
import { PrimaryButton, SecondaryButton } from "../../components/PillButton";
import { inputStyle, SectionLabel } from "./parts";
import { netWorth, netWorthBreakdown, netWorthTrend, spansYears, todayUtc, trendDateLabel, valueTicks, type BreakdownLine, type Debt } from "./rules";
import { accountLine, useAccountTypeLabel } from "./useAccountTypeLabel";

// A balance tells no event: the figures it enters into are stale after it.
const SNAPSHOT_STALE = ["get_net_worth", "list_balance_snapshots", "list_accounts"] as const;

interface Figures {
  rows: BalanceSnapshot[];
  debts: Debt[];
  snapshots: BalanceSnapshot[][];
}

const tick = { fontSize: 11, fill: "var(--color-ink-mute)" };

export function NetWorthTab({ personId, accounts, onError }: { personId: Id; accounts: Account[]; onError(text: string | null): void }) {
  const dict = useDictionary();
  const language = useLanguage();
  const t = dict.finances;
  const errorText = useErrorText();
  const typeLabel = useAccountTypeLabel();
  const [editing, setEditing] = useState<Id | null>(null);
  const [amount, setAmount] = useState("");
  const [date, setDate] = useState(() => todayUtc());
  const [chartBox, chartWidth] = useWidth<HTMLDivElement>();

  const rows = useCommand("get_net_worth", { personId }).data;
  const debts = useCommand("list_debts", { personId }).data;
  // The trend draws the accounts the total counts, archived ones still linked included.
  const snapshots = useCommands(
    "list_balance_snapshots",
    (rows ?? []).map((row) => ({ accountId: row.account_id })),
  );
  const figures: Figures | null =
    rows && debts && snapshots.every((s) => s !== undefined) ? { rows, debts: debts as Debt[], snapshots: snapshots as BalanceSnapshot[][] } : null;

  const save = async (accountId: Id) => {
    const cents = parseMoney(amount);
    if (cents === null) return;
    try {
      await afterWrite(() => setBalanceSnapshot(accountId, date, cents), SNAPSHOT_STALE);
      setEditing(null);
      setAmount("");
    } catch (error) {
      onError(errorText(error));
    }
  };

  if (!figures) return <EmptyNote>{dict.common.loading}</EmptyNote>;

  const total = netWorth(figures.rows, figures.debts);
  const trend = netWorthTrend(figures.rows, figures.snapshots, figures.debts);
  const months = shortMonthNames(language);
  const withYear = spansYears(trend);
  // The chart runs on euros, so that its value axis steps in round euros, and on times for its date axis.
  const chartPoints = trend.map((p) => ({ time: Date.parse(`${p.date}T00:00:00Z`), euros: p.value / 100 }));
  const valueAxis = valueTicks(chartPoints.map((p) => p.euros));
  const dateLabel = (time: number) => trendDateLabel(new Date(time).toISOString().slice(0, 10), months, withYear);
  const lines = netWorthBreakdown(accounts, figures.rows, figures.debts);
  const accountLines = lines.filter((line) => line.kind !== "debt");
  const debtLines = lines.filter((line) => line.kind === "debt");

  const renderAccount = (account: Account, balance: number | null) => (
    <div key={account.id} data-testid="breakdown-row" style={{ padding: "10px 0", borderTop: "1px solid var(--rule-soft)" }}>
      <div className="flex items-center gap-4">
        <div className="min-w-0 flex-1">
          <div style={{ fontSize: 14, fontWeight: 500 }}>{account.name}</div>
          <div style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>{accountLine(account.bank_name, typeLabel(account.account_type))}</div>
        </div>
        <span data-testid="account-balance" className="font-mono" style={{ fontSize: 14 }}>
          {balance === null ? "—" : formatMoney(balance)}
        </span>
        <ActionSlot>
          <SecondaryButton
            onClick={() => {
              setEditing(account.id);
              setAmount("");
            }}
          >
            {t.update}
          </SecondaryButton>
        </ActionSlot>
      </div>
      {editing === account.id && (
        <div className="mt-2 flex flex-wrap items-center gap-2">
          <input
            aria-label={t.balanceAmount}
            value={amount}
            placeholder="€0,00"
            onChange={(e) => setAmount(e.target.value)}
            onKeyDown={(e) => e.key === "Enter" && void save(account.id)}
            style={{ ...inputStyle, width: 150 }}
          />
          <input aria-label={t.balanceDate} type="date" value={date} onChange={(e) => setDate(e.target.value)} style={{ ...inputStyle, width: 160 }} />
          <PrimaryButton onClick={() => void save(account.id)}>{dict.common.save}</PrimaryButton>
          <SecondaryButton onClick={() => setEditing(null)}>{dict.common.cancel}</SecondaryButton>
        </div>
      )}
    </div>
  );

  return (
    <>
      <Card>
        <SectionLabel>{t.totalNetWorth}</SectionLabel>
        <div data-testid="net-worth" className="font-mono" style={{ fontSize: 32, color: total >= 0 ? "var(--color-sage)" : "var(--color-terracotta)" }}>
          {formatMoney(total)}
        </div>
      </Card>

      {trend.length >= 2 && (
        <Card testId="net-worth-trend">
          <SectionLabel>{t.netWorthTrend}</SectionLabel>
          <div ref={chartBox} style={{ width: "100%", height: 220 }}>
            {chartWidth > 0 && (
              <LineChart width={chartWidth} height={220} data={chartPoints} margin={{ top: 8, right: 16, bottom: 0, left: 0 }}>
                <CartesianGrid strokeDasharray="3 3" stroke="var(--rule-soft)" />
                {/* A time axis: the dates stand as far apart as they are, each labelled with its month's name. */}
                <XAxis
                  dataKey="time"
                  type="number"
                  scale="time"
                  domain={["dataMin", "dataMax"]}
                  ticks={chartPoints.map((p) => p.time)}
                  tick={tick}
                  stroke="var(--rule)"
                  tickFormatter={(time: number) => dateLabel(time)}
                />
                <YAxis width={76} domain={[valueAxis[0]!, valueAxis[valueAxis.length - 1]!]} ticks={valueAxis} tick={tick} stroke="var(--rule)" tickFormatter={(euros: number) => formatMoneyWhole(Math.round(euros * 100))} />
                <Tooltip
                  formatter={(euros) => formatMoney(Math.round(Number(euros) * 100))}
                  labelFormatter={(time) => dateLabel(Number(time))}
                  contentStyle={{ background: "var(--color-paper)", border: "1px solid var(--rule)", borderRadius: 8, fontSize: 12 }}
                  labelStyle={{ color: "var(--color-ink-mute)" }}
                  itemStyle={{ color: "var(--color-ink)" }}
                />
                <Line type="monotone" dataKey="euros" name={t.netWorth} stroke="var(--color-sage)" strokeWidth={2} dot={false} isAnimationActive={false} />
              </LineChart>
            )}
          </div>
        </Card>
      )}

      <Card>
        <SectionLabel>{t.accountsBreakdown}</SectionLabel>
        {accountLines.length === 0 ? (
          <EmptyNote>{t.noAccountsYet}</EmptyNote>
        ) : (
          accountLines.map((line) => (line.kind === "account" ? renderAccount(line.account, line.amount) : <ArchivedLine key={`archived-${line.accountId}`} line={line} />))
        )}
        {debtLines.map((line) => line.kind === "debt" && <DebtLine key={`debt-${line.debt.id}`} debt={line.debt} amount={line.amount} />)}
      </Card>
    </>
  );
}

/** The place of a line's button, kept on the lines without one too, so that every amount ends at one edge. */
function ActionSlot({ children }: { children?: ReactNode }) {
  return (
    <span className="flex shrink-0 justify-end" style={{ width: 112 }}>
      {children}
    </span>
  );
}

/** A counted account that the account list no longer shows (archived, still linked): it counts in the total. */
function ArchivedLine({ line }: { line: Extract<BreakdownLine, { kind: "archived" }> }) {
  const t = useDictionary().finances;
  return (
    <div data-testid="breakdown-archived" className="flex items-center gap-4" style={{ padding: "10px 0", borderTop: "1px solid var(--rule-soft)" }}>
      <div className="min-w-0 flex-1" style={{ fontSize: 14, color: "var(--color-ink-2)" }}>
        {t.archivedAccount}
      </div>
      <span data-testid="account-balance" className="font-mono" style={{ fontSize: 14 }}>
        {formatMoney(line.amount)}
      </span>
      <ActionSlot />
    </div>
  );
}

/** A debt under the accounts, taken off the total: its name and what it still owes, as a negative amount. */
function DebtLine({ debt, amount }: { debt: Debt; amount: number }) {
  const t = useDictionary().finances;
  return (
    <div data-testid="breakdown-debt" className="flex items-center gap-4" style={{ padding: "10px 0", borderTop: "1px solid var(--rule-soft)" }}>
      <div className="min-w-0 flex-1">
        <div style={{ fontSize: 14, fontWeight: 500 }}>{debt.name}</div>
        <div style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>{t.debtLine}</div>
      </div>
      <span data-testid="debt-balance" className="font-mono" style={{ fontSize: 14, color: "var(--color-terracotta)" }}>
        {formatMoney(amount)}
      </span>
      <ActionSlot />
    </div>
  );
}
