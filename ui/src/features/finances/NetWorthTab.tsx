import { useState } from "react";
import { CartesianGrid, Line, LineChart, Tooltip, XAxis, YAxis } from "recharts";
import { getNetWorth, listBalanceSnapshots, listDebts, setBalanceSnapshot, type Account, type BalanceSnapshot, type Id } from "../../commands";
import { useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { useQuery, useVersion } from "../../lib/query";
import { formatMoney, parseMoney } from "../../lib/money";
import { useAccountStore } from "../../stores/accounts";
import { useWidth } from "../../components/useWidth";
import { Card, EmptyNote } from "../../components/Card";
import { PrimaryButton, SecondaryButton } from "../../components/PillButton";
import { inputStyle, SectionLabel } from "./parts";
import { netWorth, netWorthTrend, todayUtc, trendValue, type Debt } from "./rules";
import { accountLine, useAccountTypeLabel } from "./useAccountTypeLabel";

interface Figures {
  rows: BalanceSnapshot[];
  debts: Debt[];
  snapshots: BalanceSnapshot[][];
}

const tick = { fontSize: 11, fill: "var(--color-ink-mute)" };

export function NetWorthTab({ personId, accounts, onError }: { personId: Id; accounts: Account[]; onError(text: string | null): void }) {
  const dict = useDictionary();
  const t = dict.finances;
  const errorText = useErrorText();
  const typeLabel = useAccountTypeLabel();
  const [editing, setEditing] = useState<Id | null>(null);
  const [amount, setAmount] = useState("");
  const [date, setDate] = useState(() => todayUtc());
  const [chartBox, chartWidth] = useWidth<HTMLDivElement>();

  // Read again after each load of the accounts, as well as for another profile.
  const query = useQuery(["get_net_worth", personId, useVersion(accounts)], async (): Promise<Figures> => {
    const [rows, debts] = await Promise.all([getNetWorth(personId), listDebts(personId)]);
    const snapshots: BalanceSnapshot[][] = [];
    for (const account of accounts) snapshots.push(await listBalanceSnapshots(account.id));
    return { rows, debts, snapshots };
  });
  const figures = query.data ?? null;

  const save = async (accountId: Id) => {
    const cents = parseMoney(amount);
    if (cents === null) return;
    try {
      await setBalanceSnapshot(accountId, date, cents);
      setEditing(null);
      setAmount("");
      await query.load();
      await useAccountStore.getState().load();
    } catch (error) {
      onError(errorText(error));
    }
  };

  if (!figures) return <EmptyNote>{dict.common.loading}</EmptyNote>;

  const total = netWorth(figures.rows, figures.debts);
  const trend = netWorthTrend(figures.snapshots);
  const balanceOf = new Map(figures.rows.map((r) => [r.account_id, r.balance]));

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
              <LineChart width={chartWidth} height={220} data={trend} margin={{ top: 8, right: 12, bottom: 0, left: -20 }}>
                <CartesianGrid strokeDasharray="3 3" stroke="var(--rule-soft)" />
                <XAxis dataKey="label" tick={tick} stroke="var(--rule)" />
                <YAxis tick={tick} stroke="var(--rule)" />
                <Tooltip
                  formatter={(value) => trendValue(Number(value))}
                  contentStyle={{ background: "var(--color-paper)", border: "1px solid var(--rule)", borderRadius: 8, fontSize: 12 }}
                  labelStyle={{ color: "var(--color-ink-mute)" }}
                  itemStyle={{ color: "var(--color-ink)" }}
                />
                <Line type="monotone" dataKey="value" name={t.netWorth} stroke="var(--color-sage)" strokeWidth={2} dot={false} isAnimationActive={false} />
              </LineChart>
            )}
          </div>
        </Card>
      )}

      <Card>
        <SectionLabel>{t.accountsBreakdown}</SectionLabel>
        {accounts.length === 0 ? (
          <EmptyNote>{t.noAccountsYet}</EmptyNote>
        ) : (
          accounts.map((account) => {
            const balance = balanceOf.get(account.id);
            return (
              <div key={account.id} data-testid="breakdown-row" style={{ padding: "10px 0", borderTop: "1px solid var(--rule-soft)" }}>
                <div className="flex items-center gap-4">
                  <div className="min-w-0 flex-1">
                    <div style={{ fontSize: 14, fontWeight: 500 }}>{account.name}</div>
                    <div style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>
                      {accountLine(account.bank_name, typeLabel(account.account_type))}
                    </div>
                  </div>
                  <span data-testid="account-balance" className="font-mono" style={{ fontSize: 14 }}>
                    {balance === undefined ? "—" : formatMoney(balance)}
                  </span>
                  <SecondaryButton
                    onClick={() => {
                      setEditing(account.id);
                      setAmount("");
                    }}
                  >
                    {t.update}
                  </SecondaryButton>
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
          })
        )}
      </Card>
    </>
  );
}
