import { create } from "zustand";
import { createAccount, listAccounts, type Account } from "../commands";
import { subscribeAll } from "../lib/events";
import { createLoader } from "../lib/query";
import { activePersonId } from "./persons";
import { reportReadFailure } from "../lib/failures";

interface AccountState {
  accounts: Account[];
  loaded: boolean;
  load(): Promise<void>;
  create(name: string, bankName: string, accountType: string): Promise<Account>;
  /** Runs another write on accounts, then loads them once (see `Loader.afterWrite`). */
  afterWrite<R>(write: () => Promise<R>): Promise<R>;
  /** Loads unless a load was sent since `mark` (taken with `writeMark` before another write of accounts). */
  loadAfter(mark: number): Promise<void>;
  subscribe(): Promise<() => void>;
}

const loader = createLoader(
  () => {
    const personId = activePersonId();
    return { key: ["list_accounts", personId], fetch: () => listAccounts(personId) };
  },
  (accounts) => useAccountStore.setState({ accounts, loaded: true }),
);

export const useAccountStore = create<AccountState>((_set, get) => ({
  accounts: [],
  loaded: false,
  load: loader.load,
  create(name, bankName, accountType) {
    return loader.afterWrite(() => createAccount(activePersonId(), name, bankName, accountType));
  },
  afterWrite: loader.afterWrite,
  loadAfter: loader.loadAfter,
  subscribe() {
    return subscribeAll(["accounts:changed"], () => void get().load().catch(reportReadFailure));
  },
}));
