// The active profile's accounts, read from the page's one cache, and the writes that change them.
import { createAccount, type Account } from "../commands";
import { afterWrite, cachedAnswer, staleAfter, useCommand } from "../lib/query";
import { activePersonId, usePersonStore } from "../stores/persons";

const NO_ACCOUNTS: Account[] = [];
const STALE = staleAfter("accounts:changed");

/** The active profile's accounts; `loaded` is false until their first answer. */
export function useAccounts(): { accounts: Account[]; loaded: boolean } {
  const personId = usePersonStore((s) => s.activePersonId);
  const { data } = useCommand("list_accounts", { personId });
  return { accounts: data ?? NO_ACCOUNTS, loaded: data !== undefined };
}

/** The active profile's accounts as the cache holds them now. */
export const currentAccounts = (): Account[] => cachedAnswer("list_accounts", { personId: activePersonId() }) ?? NO_ACCOUNTS;

/**
 * Runs a write on accounts, then loads what it made stale once (see `afterWrite`); resolves once the accounts
 * themselves are there again.
 */
export const afterAccountWrite = <R>(write: () => Promise<R>): Promise<R> => afterWrite(write, STALE, ["list_accounts"]);

export const createActiveAccount = (name: string, bankName: string, accountType: string) =>
  afterAccountWrite(() => createAccount(activePersonId(), name, bankName, accountType));
