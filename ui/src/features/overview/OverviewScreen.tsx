import { useMemo, useRef, useState } from "react";
import type { Category, MonthlyTotals } from "../../commands";
import { MonthSwitcher, useShownMonth } from "../../components/MonthSwitcher";
import { fill, shortMonthNames, useDictionary, useLanguage } from "../../i18n";
import { formatMoney, formatPercent, savingsRate } from "../../lib/money";
import { useCommand } from "../../lib/query";
import { useAccounts } from "../../data/accounts";
import { useNavStore } from "../../stores/nav";
import { usePersonStore } from "../../stores/persons";
import { useSettingsStore } from "../../stores/settings";
import { BudgetGroupTable } from "./BudgetGroupTable";
import { DonutChart, TrendChart } from "./Charts";
import {
  DONUT_PALETTES,
  groupRows,
  hasTrendData,
  netIncome,
  periodProgress,
  remainingToAllocate,
  trendRows,
  type CategoryTotal,
  type Group,
  type GroupRow,
  type MonthBudget,
  type MonthDelta,
  type YearBudget,
  type YearMonthTotals,
} from "./rules";

interface OverviewData {
  /** The "YYYY-MM" the answers are for. */
  period: string;
  month: MonthlyTotals;
  year: YearMonthTotals[];
  totals: CategoryTotal[];
  budgets: MonthBudget[];
  yearBudgets: YearBudget[];
  categories: Category[];
  deltas: MonthDelta[];
}

const TABLES: { group: Group; key: "incomeBreakdown" | "expenseBreakdown" | "savingsBreakdown" | "debtBreakdown"; accent: string }[] = [
  { group: "inflow", key: "incomeBreakdown", accent: "#005B9A" },
  { group: "outflow", key: "expenseBreakdown", accent: "#B0002A" },
  { group: "savings_transfer", key: "savingsBreakdown", accent: "#007F56" },
  { group: "debt_payment", key: "debtBreakdown", accent: "#7c5e3c" },
];

const figureLabel = {
  fontSize: 10.5,
  letterSpacing: "0.08em",
  textTransform: "uppercase",
  color: "var(--color-ink-mute)",
  marginBottom: 4,
} as const;

/** The previous value while the new one has the same JSON text. */
function useStable<T>(value: T): T {
  const kept = useRef<{ json: string; value: T } | null>(null);
  const json = JSON.stringify(value);
  if (kept.current?.json !== json) kept.current = { json, value };
  return kept.current.value;
}

/**
 * The overview's answers for one month, once every one of them is there (each is kept in the page's cache). While
 * another month's answers are on their way, the previous month's stay shown, and `period` says which month they are.
 */
function useOverviewData(personId: number, year: number, month: number): OverviewData | undefined {
  const monthArgs = { personId, year, month };
  const yearArgs = { personId, year };
  const monthTotals = useCommand("get_monthly_totals", monthArgs);
  const yearTotals = useCommand("get_yearly_totals", yearArgs);
  const totals = useCommand("get_category_totals", monthArgs);
  const budgets = useCommand("list_budgets", monthArgs);
  const yearBudgets = useCommand("list_budgets_for_year", yearArgs);
  const categories = useCommand("list_categories", { personId });
  const deltas = useCommand("commitment_month_deltas", yearArgs);
  const answers = [monthTotals, yearTotals, totals, budgets, yearBudgets, categories, deltas];
  const complete = answers.every((a) => a.data !== undefined);
  const shownPeriod = useRef("");
  if (complete && !answers.some((a) => a.isPlaceholderData)) shownPeriod.current = `${year}-${String(month).padStart(2, "0")}`;
  const period = shownPeriod.current;
  return useMemo(() => {
    if (!monthTotals.data || !yearTotals.data || !totals.data || !budgets.data || !yearBudgets.data || !categories.data || !deltas.data) return undefined;
    return {
      period,
      month: monthTotals.data,
      year: yearTotals.data.months as YearMonthTotals[],
      totals: totals.data,
      budgets: budgets.data,
      yearBudgets: yearBudgets.data,
      categories: categories.data,
      deltas: deltas.data,
    };
  }, [period, monthTotals.data, yearTotals.data, totals.data, budgets.data, yearBudgets.data, categories.data, deltas.data]);
}

export function OverviewScreen() {
  const dict = useDictionary();
  const t = dict.dashboard;
  const language = useLanguage();
  const shortNames = shortMonthNames(language);
  const personId = usePersonStore((s) => s.activePersonId);
  const mode = useSettingsStore((s) => s.values.savings_rate_mode) ?? "allocated";
  const { year, month, show } = useShownMonth();
  const [smooth, setSmooth] = useState(false);
  const accounts = useAccounts();
  const noAccounts = accounts.loaded && accounts.accounts.length === 0;
  const data = useOverviewData(personId, year, month);

  const rows = useMemo(() => {
    const out = {} as Record<Group, GroupRow[]>;
    for (const { group } of TABLES) out[group] = data ? groupRows(group, data.categories, data.totals, data.budgets) : [];
    return out;
  }, [data]);
  // A reload that brings the same figures keeps the same lists, so the charts are not drawn again for nothing.
  const trend = useStable(
    useMemo(
      () => (data ? trendRows(data.year, data.yearBudgets, data.categories, data.deltas, smooth, shortNames) : []),
      // The short names are a new list on every render but change only with the language.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      [data, smooth, language],
    ),
  );
  const incomeItems = useStable(useMemo(() => rows.inflow.map((r) => ({ name: r.name, value: r.tracked })), [rows]));
  const expenseItems = useStable(useMemo(() => rows.outflow.map((r) => ({ name: r.name, value: Math.max(0, r.tracked) })), [rows]));
  const savingsItems = useStable(useMemo(() => rows.savings_transfer.map((r) => ({ name: r.name, value: r.tracked })), [rows]));

  if (!data) return <p style={{ padding: "32px 40px", color: "var(--color-ink-mute)" }}>{dict.common.loading}</p>;

  const progress = periodProgress(year, month, new Date());
  const remaining = remainingToAllocate(data.month.income, rows);
  const rate = savingsRate(mode, data.month);
  const net = netIncome(data.month);
  const netColor = net >= 0 ? "var(--color-sage)" : "var(--color-terracotta)";
  const remainingColor = remaining > 0 ? "var(--color-ochre)" : remaining < 0 ? "var(--color-terracotta)" : "var(--color-sage)";

  return (
    <section data-testid="overview" data-period={data.period} style={{ padding: "22px 32px 64px" }}>
      <h1 className="sr-only">{dict.nav.overview}</h1>
      <header className="flex flex-wrap items-end justify-between gap-6" style={{ paddingBottom: 16, borderBottom: "1px solid var(--rule)" }}>
        <MonthSwitcher year={year} month={month} onChange={show} testId="overview-period" fontSize={40} lineHeight={1.05} />
        <div className="flex flex-wrap items-end gap-8">
          <div>
            <div style={figureLabel}>{t.periodProgress}</div>
            <div className="flex items-center gap-2">
              <div style={{ width: 40, height: 6, borderRadius: 3, background: "var(--color-paper-3)", overflow: "hidden" }}>
                <div style={{ width: `${progress}%`, height: "100%", background: "var(--color-ink-2)" }} />
              </div>
              <span data-testid="period-progress" className="font-mono" style={{ fontSize: 13 }}>
                {progress}%
              </span>
            </div>
          </div>
          <div>
            <div style={figureLabel}>{dict.planner.remainingToAllocate}</div>
            <div data-testid="remaining-to-allocate" className="font-mono" style={{ fontSize: 22, color: remainingColor }}>
              {formatMoney(remaining)}
            </div>
          </div>
          <div>
            <div style={figureLabel}>{t.savingsRate}</div>
            <div data-testid="savings-rate" className="font-mono" style={{ fontSize: 22, color: rate > 0.1 ? "var(--color-sage)" : "var(--color-ink-mute)" }}>
              {formatPercent(rate)}
            </div>
          </div>
          <div>
            <div style={figureLabel}>{t.netIncome}</div>
            <div data-testid="net-income" className="font-mono" style={{ fontSize: 22, color: netColor }}>
              {formatMoney(net)}
            </div>
          </div>
        </div>
      </header>
      {/* The first run's one piece of advice, for as long as there is nothing else to show. */}
      {noAccounts && TABLES.every(({ group }) => rows[group].length === 0) && (
        <button
          type="button"
          data-testid="add-first-account"
          onClick={() => useNavStore.getState().openFinancesTab("accounts")}
          style={{ marginTop: 18, fontSize: 14, padding: 0, border: "none", background: "transparent", color: "var(--color-indigo)", textDecoration: "underline" }}
        >
          {t.addFirstAccount} →
        </button>
      )}

      {/* The charts stand beside the tables while both have room, and below them in a narrow window. */}
      <div className="flex flex-wrap gap-8" style={{ marginTop: 22 }}>
        <div style={{ flex: "1 1 420px", minWidth: 0, maxWidth: 480, overflowX: "auto" }}>
          {TABLES.filter(({ group }) => rows[group].length > 0).map(({ group, key, accent }) => (
            <BudgetGroupTable key={group} testId={`table-${group}`} title={t[key]} accent={accent} rows={rows[group]} />
          ))}
          <div className="flex items-baseline justify-between" style={{ borderTop: "1px solid var(--rule)", paddingTop: 10 }}>
            <span style={{ ...figureLabel, marginBottom: 0 }}>{t.netIncome}</span>
            <span className="font-mono" style={{ fontSize: 16, fontWeight: 600, color: netColor }}>
              {formatMoney(net)}
            </span>
          </div>
        </div>

        <div className="min-w-0" style={{ flex: "1 1 340px" }}>
          <div className="flex gap-4">
            <DonutChart
              title={t.incomeBreakdown}
              palette={DONUT_PALETTES.income}
              emptyText={t.noData}
              items={incomeItems}
            />
            <DonutChart
              title={t.expenseBreakdown}
              palette={DONUT_PALETTES.expenses}
              emptyText={t.noData}
              items={expenseItems}
            />
            <DonutChart
              title={t.savingsBreakdown}
              palette={DONUT_PALETTES.savings}
              emptyText={t.noData}
              items={savingsItems}
            />
          </div>

          <div style={{ marginTop: 30 }}>
            <div className="flex flex-wrap items-center gap-4" style={{ marginBottom: 10 }}>
              <h2 className="font-mono" style={{ fontSize: 11, letterSpacing: "0.08em", margin: 0, color: "var(--color-ink-2)", fontWeight: 500 }}>
                {`${t.monthlyTrend} — ${year}`.toUpperCase()}
              </h2>
              <span className="flex-1" />
              <span className="flex items-center gap-3" style={{ fontSize: 11.5, color: "var(--color-ink-mute)" }}>
                <span className="inline-flex items-center gap-1">
                  <span style={{ width: 9, height: 9, borderRadius: 2, background: "var(--color-ink-2)" }} />
                  {t.tracked}
                </span>
                <span className="inline-flex items-center gap-1">
                  <span style={{ width: 9, height: 9, borderRadius: 2, background: "var(--color-ink-2)", opacity: 0.2 }} />
                  {t.budget}
                </span>
              </span>
              {data.deltas.length > 0 && (
                <button
                  type="button"
                  aria-pressed={smooth}
                  title={t.smoothCommitmentsHint}
                  onClick={() => setSmooth(!smooth)}
                  className="rounded-full px-3 py-0.5"
                  style={{
                    fontSize: 12,
                    border: `1px solid ${smooth ? "var(--color-sage)" : "var(--rule)"}`,
                    color: smooth ? "var(--color-sage)" : "var(--color-ink-mute)",
                    background: "transparent",
                  }}
                >
                  {t.smoothCommitments}
                </button>
              )}
            </div>
            {hasTrendData(trend) ? (
              <TrendChart rows={trend} />
            ) : (
              <p data-testid="trend-empty" style={{ fontSize: 13, color: "var(--color-ink-mute)" }}>
                {fill(t.noDataYear, "year", year)}
              </p>
            )}
          </div>
        </div>
      </div>
    </section>
  );
}
