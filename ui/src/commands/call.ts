// The one way the command functions reach the backend: the argument object and the answer are typed by the
// backend's own command table (generated.ts), so a key or a type that drifts from it fails the type check.
import { invoke } from "../shell";
import type { CommandArgs, CommandName, CommandResult } from "./generated";

export function call<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandResult<K>> {
  return invoke<CommandResult<K>>(name, args);
}
