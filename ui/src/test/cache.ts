// Puts an answer into the page's query cache, as if the backend had given it, for a test that starts from data.
import type { CommandArgs, CommandName, CommandResult } from "../commands/generated";
import { commandKey, queryClient } from "../lib/query";

export function seedAnswer<K extends CommandName>(name: K, args: CommandArgs<K>, value: CommandResult<K>): void {
  queryClient.setQueryData(commandKey(name, args), value);
}
