import { create } from "zustand";
import {
  createTransaction,
  deleteTransaction,
  getMonthlyTotals,
  getYearlyTotals,
  listTransactions,
  listTransactionsYear,
  updateTransaction,
  type CreateTransactionCmd,
  type Id,
  type MonthlyTotals,
  type Transaction,
  type UpdateTransactionCmd,
  type YearlyTotals,
} from "../commands";
import { subscribeAll } from "../lib/events";
import { createLoader, type QuerySource } from "../lib/query";
import { activePersonId } from "./persons";
import { reportReadFailure } from "../lib/failures";

interface TransactionState {
  transactions: Transaction[];
  totals: MonthlyTotals;
  year: number;
  month: number;
  yearView: boolean;
  loaded: boolean;
  searchQuery: string;
  setMonth(year: number, month: number): void;
  setYearView(year: number): void;
  setSearch(text: string): void;
  load(): Promise<void>;
  create(cmd: CreateTransactionCmd): Promise<Transaction>;
  update(cmd: UpdateTransactionCmd): Promise<Transaction>;
  delete(id: Id): Promise<void>;
  /** Loads unless a load was sent since `mark` (taken with `writeMark` before another write of transactions). */
  loadAfter(mark: number): Promise<void>;
  subscribe(): Promise<() => void>;
}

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

const startedAt = new Date();

// Only the newest load applies: an older period's or profile's answer arriving late is dropped.
interface Period {
  transactions: Transaction[];
  totals: MonthlyTotals;
}

const loader = createLoader<Period>(
  (): QuerySource<Period> => {
    const personId = activePersonId();
    const { year, month, yearView } = useTransactionStore.getState();
    if (yearView) {
      return {
        key: ["list_transactions_year", personId, year],
        fetch: async () => {
          const [transactions, yearly] = await Promise.all([listTransactionsYear(personId, year), getYearlyTotals(personId, year)]);
          return { transactions, totals: sumYearlyTotals(yearly) };
        },
      };
    }
    return {
      key: ["list_transactions", personId, year, month],
      fetch: async () => {
        const [transactions, totals] = await Promise.all([listTransactions(personId, year, month), getMonthlyTotals(personId, year, month)]);
        return { transactions, totals };
      },
    };
  },
  ({ transactions, totals }) => useTransactionStore.setState({ transactions, totals, loaded: true }),
);

export const useTransactionStore = create<TransactionState>((set, get) => ({
  transactions: [],
  totals: ZERO_TOTALS,
  year: startedAt.getFullYear(),
  month: startedAt.getMonth() + 1,
  yearView: false,
  loaded: false,
  searchQuery: "",
  setMonth(year, month) {
    set({ year, month, yearView: false, loaded: false });
    void get().load().catch(reportReadFailure);
  },
  setYearView(year) {
    set({ year, yearView: true, loaded: false });
    void get().load().catch(reportReadFailure);
  },
  setSearch(text) {
    set({ searchQuery: text });
  },
  load: loader.load,
  create(cmd) {
    return loader.afterWrite(() => createTransaction(cmd));
  },
  update(cmd) {
    return loader.afterWrite(() => updateTransaction(cmd));
  },
  async delete(id) {
    await loader.afterWrite(() => deleteTransaction(id));
  },
  loadAfter: loader.loadAfter,
  subscribe() {
    return subscribeAll(["transactions:created", "transactions:updated", "transactions:deleted"], () => {
      void get().load().catch(reportReadFailure);
    });
  },
}));
