// The one way the command functions reach the backend: the argument object and the answer are typed by the
// backend's own command table (generated.ts), so a key or a type that drifts from it fails the type check.
import { invoke } from "../shell";
import type { CommandArgs, CommandName, CommandResult } from "./generated";

/** Told when a command is sent; the function it returns, if any, is called once the command has answered. */
export type SendWatcher = () => (() => void) | void;

let watcher: SendWatcher | null = null;

/** Lets the page's query cache know of every command sent outside it (the writes and one-off reads). */
export function watchCommands(watch: SendWatcher): void {
  watcher = watch;
}

export function call<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandResult<K>> {
  const answered = watcher?.();
  const sent = invoke<CommandResult<K>>(name, args);
  if (!answered) return sent;
  return sent.finally(answered);
}

/** The same as `call`, for the query cache's own loads, which it counts itself. */
export function read<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandResult<K>> {
  return invoke<CommandResult<K>>(name, args);
}
