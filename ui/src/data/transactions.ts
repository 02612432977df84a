// The transactions of the period the transactions screen shows, with their totals, read from the page's one
// cache, and the writes that change them.
import {
  createTransaction,
  deleteTransaction,
  updateTransaction,
  type CreateTransactionCmd,
  type Id,
  type MonthlyTotals,
  type Transaction,
  type UpdateTransactionCmd,
  type YearlyTotals,
} from "../commands";
import { afterWrite, staleAfter, useCommand } from "../lib/query";
import { usePersonStore } from "../stores/persons";
import { useTransactionStore } from "../stores/transactions";

export const ZERO_TOTALS: MonthlyTotals = { income: 0, expenses: 0, savings: 0, debt_payments: 0 };

export function sumYearlyTotals(yearly: YearlyTotals): MonthlyTotals {
  return yearly.months.reduce(
    (sum, m) => ({
      income: sum.income + m.income,
      expenses: sum.expenses + m.expenses,
      savings: sum.savings + m.savings,
      debt_payments: sum.debt_payments + m.debt_payments,
    }),
    ZERO_TOTALS,
  );
}

const NO_TRANSACTIONS: Transaction[] = [];

export interface ShownPeriod {
  transactions: Transaction[];
  totals: MonthlyTotals;
  /** False while the chosen period's list has not answered yet. */
  loaded: boolean;
}

/** The chosen month's (or year's) transactions and totals of the active profile. */
export function useShownPeriod(): ShownPeriod {
  const personId = usePersonStore((s) => s.activePersonId);
  const { year, month, yearView } = useTransactionStore();
  const monthArgs = { personId, year, month };
  const yearArgs = { personId, year };
  // Only the chosen view's commands are sent; the other pair stays idle.
  const monthList = useCommand("list_transactions", monthArgs, { enabled: !yearView, keepPrevious: false });
  const monthTotals = useCommand("get_monthly_totals", monthArgs, { enabled: !yearView });
  const yearList = useCommand("list_transactions_year", yearArgs, { enabled: yearView, keepPrevious: false });
  const yearTotals = useCommand("get_yearly_totals", yearArgs, { enabled: yearView });
  const list = yearView ? yearList : monthList;
  const totals = yearView ? (yearTotals.data ? sumYearlyTotals(yearTotals.data) : ZERO_TOTALS) : (monthTotals.data ?? ZERO_TOTALS);
  return { transactions: list.data ?? NO_TRANSACTIONS, totals, loaded: list.data !== undefined };
}

/** Runs a write on transactions, then loads what it made stale once (see `afterWrite`). */
export const afterTransactionWrite = <R>(write: () => Promise<R>): Promise<R> =>
  afterWrite(write, staleAfter("transactions:created", "transactions:updated", "transactions:deleted"), PERIOD_READS);

// A write of transactions resolves once the period's list and totals are there again; the other answers it made
// stale load meanwhile.
const PERIOD_READS = ["list_transactions", "list_transactions_year", "get_monthly_totals", "get_yearly_totals"] as const;

export const transactionWrites = {
  create: (cmd: CreateTransactionCmd) => afterTransactionWrite(() => createTransaction(cmd)),
  update: (cmd: UpdateTransactionCmd) => afterTransactionWrite(() => updateTransaction(cmd)),
  delete: (id: Id) => afterTransactionWrite(() => deleteTransaction(id)),
};
