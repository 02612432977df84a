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
import { createLatest } from "../lib/latest";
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

const latest = createLatest();
const startedAt = new Date();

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
  async load() {
    // Only the newest load applies: an older period's or profile's answer arriving late is dropped.
    const ticket = latest.next();
    const personId = activePersonId();
    const { year, month, yearView } = get();
    let transactions: Transaction[];
    let totals: MonthlyTotals;
    if (yearView) {
      const [list, yearly] = await Promise.all([listTransactionsYear(personId, year), getYearlyTotals(personId, year)]);
      transactions = list;
      totals = sumYearlyTotals(yearly);
    } else {
      [transactions, totals] = await Promise.all([
        listTransactions(personId, year, month),
        getMonthlyTotals(personId, year, month),
      ]);
    }
    if (!latest.isCurrent(ticket)) return;
    set({ transactions, totals, loaded: true });
  },
  async create(cmd) {
    const created = await createTransaction(cmd);
    await get().load();
    return created;
  },
  async update(cmd) {
    const updated = await updateTransaction(cmd);
    await get().load();
    return updated;
  },
  async delete(id) {
    await deleteTransaction(id);
    await get().load();
  },
  subscribe() {
    return subscribeAll(["transactions:created", "transactions:updated", "transactions:deleted"], () => {
      void get().load().catch(reportReadFailure);
    });
  },
}));
