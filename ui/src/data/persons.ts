// The profiles, read from the page's one cache, the writes that change them, and the choice of the active one
// (which the person store keeps).
import type { Person } from "../commands";
import type { CommandName } from "../commands/generated";
import { reportReadFailure } from "../lib/failures";
import { afterWrite, commandKey, fetchAnswer, queryClient, staleAfter, useCommand } from "../lib/query";
import { chooseActivePerson, usePersonStore } from "../stores/persons";
import { storedSettings } from "../stores/settings";

const NO_PERSONS: Person[] = [];
const NO_ARGS = {};

/** Whether the profiles can be relied on: not there yet (or loading again after a failure), there, or failed. */
export type ProfilesStatus = "loading" | "loaded" | "error";

/** Every profile, as the cache holds them; loaded once for the whole page and again after a profile write. */
export function usePersons(): { persons: Person[]; status: ProfilesStatus } {
  const { data, status, fetchStatus } = useCommand("list_persons", NO_ARGS);
  const shownStatus: ProfilesStatus =
    status === "error" ? (fetchStatus === "fetching" ? "loading" : "error") : data === undefined ? "loading" : "loaded";
  return { persons: data ?? NO_PERSONS, status: shownStatus };
}

/** The profiles as the cache holds them now (none before their first answer). */
export const currentPersons = (): Person[] => queryClient.getQueryData<Person[]>(commandKey("list_persons", NO_ARGS)) ?? NO_PERSONS;

// Only the newest choice applies: an older one answering late does not move the active profile back.
let newestChoice = 0;

async function chooseFrom(persons: Promise<Person[]>): Promise<void> {
  const choice = ++newestChoice;
  // The settings store keeps the stored choice: it read it at start-up and writes every switch through.
  const [list, settings] = await Promise.all([persons, storedSettings()]);
  if (choice !== newestChoice) return;
  usePersonStore.setState({ activePersonId: chooseActivePerson(list, settings.last_active_person_id) });
}

/**
 * Chooses the active profile again from the stored choice and the profiles, loading them first when the cache has
 * none or stale ones (a load under way is shared). With `again`, the profiles load anew unless a load is under way:
 * a retry after a failure. Rejects when either read fails; the cache shows a failed load of the profiles itself.
 */
export function settleProfiles(options: { again?: boolean } = {}): Promise<void> {
  const persons = options.again
    ? queryClient.fetchQuery<Person[]>({ queryKey: commandKey("list_persons", NO_ARGS), staleTime: 0 })
    : fetchAnswer("list_persons", NO_ARGS);
  return chooseFrom(persons);
}

// Profiles emit no change event: every write of a profile says itself what it made stale. Deleting a profile hands
// its shared accounts over to another profile.
const STALE_AFTER_PROFILE_WRITE: CommandName[] = ["list_persons"];
const STALE_AFTER_PROFILE_DELETE: CommandName[] = ["list_persons", ...staleAfter("accounts:changed")];

/**
 * Runs a write of profiles, then loads the profiles once (see `afterWrite`) and chooses the active one again;
 * resolves with the write's result once that is done. A failed write rejects and loads nothing; a failed read
 * after it is a read failure (the notice), not the write's.
 */
export async function afterProfileWrite<R>(write: () => Promise<R>, stale: readonly CommandName[] = STALE_AFTER_PROFILE_WRITE): Promise<R> {
  const result = await afterWrite(write, stale, ["list_persons"]);
  await settleProfiles().catch(reportReadFailure);
  return result;
}

export const afterProfileDelete = <R>(write: () => Promise<R>): Promise<R> => afterProfileWrite(write, STALE_AFTER_PROFILE_DELETE);
