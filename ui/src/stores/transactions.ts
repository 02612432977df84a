import { create } from "zustand";

// The transactions screen's choice of period and its search text; the listed data live in the query cache.
interface TransactionState {
  year: number;
  month: number;
  yearView: boolean;
  searchQuery: string;
  setMonth(year: number, month: number): void;
  setYearView(year: number): void;
  setSearch(text: string): void;
}

const startedAt = new Date();

export const useTransactionStore = create<TransactionState>((set) => ({
  year: startedAt.getFullYear(),
  month: startedAt.getMonth() + 1,
  yearView: false,
  searchQuery: "",
  setMonth(year, month) {
    set({ year, month, yearView: false });
  },
  setYearView(year) {
    set({ year, yearView: true });
  },
  setSearch(text) {
    set({ searchQuery: text });
  },
}));
