// The active profile's accounts, read from the page's one cache, and the writes that change them.
import { createAccount, type Account } from "../commands";
import { afterWrite, staleAfter } from "../lib/query";
import { activePersonId } from "../stores/persons";
import { currentProfileList, useProfileList } from "./profileList";

const NO_ACCOUNTS: Account[] = [];
const STALE = staleAfter("accounts:changed");

/** The active profile's accounts; `loaded` is false until their first answer. */
export function useAccounts(): { accounts: Account[]; loaded: boolean } {
  const { list, loaded } = useProfileList("list_accounts", NO_ACCOUNTS);
  return { accounts: list, loaded };
}

/** The active profile's accounts as the cache holds them now. */
export const currentAccounts = (): Account[] => currentProfileList("list_accounts", NO_ACCOUNTS);

/**
 * Runs a write on accounts, then loads what it made stale once (see `afterWrite`); resolves once the accounts
 * themselves are there again.
 */
export const afterAccountWrite = <R>(write: () => Promise<R>): Promise<R> => afterWrite(write, STALE, ["list_accounts"]);

export const createActiveAccount = (name: string, bankName: string, accountType: string) =>
  afterAccountWrite(() => createAccount(activePersonId(), name, bankName, accountType));
