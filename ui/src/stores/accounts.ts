import { create } from "zustand";
import { createAccount, listAccounts, type Account } from "../commands";
import { subscribeAll } from "../lib/events";
import { createLatest } from "../lib/latest";
import { activePersonId } from "./persons";
import { reportReadFailure } from "../lib/failures";

interface AccountState {
  accounts: Account[];
  loaded: boolean;
  load(): Promise<void>;
  create(name: string, bankName: string, accountType: string): Promise<Account>;
  subscribe(): Promise<() => void>;
}

const latest = createLatest();

export const useAccountStore = create<AccountState>((set, get) => ({
  accounts: [],
  loaded: false,
  async load() {
    const ticket = latest.next();
    const accounts = await listAccounts(activePersonId());
    if (latest.isCurrent(ticket)) set({ accounts, loaded: true });
  },
  async create(name, bankName, accountType) {
    const account = await createAccount(activePersonId(), name, bankName, accountType);
    await get().load();
    return account;
  },
  subscribe() {
    return subscribeAll(["accounts:changed"], () => void get().load().catch(reportReadFailure));
  },
}));
