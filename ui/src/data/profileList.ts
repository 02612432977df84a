// A list the active profile has one of (its categories, its accounts), read from the page's one cache.
import type { CommandName, CommandResult } from "../commands/generated";
import { cachedAnswer, useCommand } from "../lib/query";
import { activePersonId, usePersonStore } from "../stores/persons";

type ProfileListCommand = Extract<CommandName, "list_categories" | "list_accounts">;

/** The active profile's list; `loaded` is false until its first answer. */
export function useProfileList<K extends ProfileListCommand>(name: K, empty: CommandResult<K>): { list: CommandResult<K>; loaded: boolean } {
  const personId = usePersonStore((s) => s.activePersonId);
  const { data } = useCommand(name, { personId });
  return { list: data ?? empty, loaded: data !== undefined };
}

/** The active profile's list as the cache holds it now. */
export const currentProfileList = <K extends ProfileListCommand>(name: K, empty: CommandResult<K>): CommandResult<K> =>
  cachedAnswer(name, { personId: activePersonId() }) ?? empty;
