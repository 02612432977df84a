// The page's server data live in one cache: every answer is kept under its command's name and arguments, the
// fetch is the command itself, and the backend's change events make answers stale by command name. Only the
// answers a shown screen reads are loaded again at once; the others are marked stale and load when they are
// shown again. A write loads what it made stale exactly once: the backend tells of a change before it answers
// the write, so the loads that event started already see it, and the write waits for them instead of sending the
// same commands a second time.
import { createContext, useContext, useEffect, useRef } from "react";
import {
  hashKey,
  keepPreviousData,
  QueryCache,
  QueryClient,
  useQueries,
  useQuery,
  type Query as CachedQuery,
  type QueryFunctionContext,
  type UseQueryResult,
} from "@tanstack/react-query";
import { read, watchCommands } from "../commands/call";
import type { ChangeEventName, CommandArgs, CommandName, CommandResult, ReadCommandName } from "../commands/generated";
import { listen, type Unlisten } from "../shell";
import { reportReadFailure } from "./failures";

/** An answer's place in the cache: the command's name and the arguments it is sent with. */
export type CommandKey<K extends CommandName = CommandName> = readonly [name: K, args: CommandArgs<K>];

export const commandKey = <K extends CommandName>(name: K, args: CommandArgs<K>): CommandKey<K> => [name, args];

interface QueryMeta extends Record<string, unknown> {
  /** The screen shows this query's failure itself; the failure notice stays quiet. */
  ownError?: boolean;
}

// Every key and meta record of the cache is ours, for every use of the query library.
declare module "@tanstack/react-query" {
  interface Register {
    queryKey: CommandKey;
    queryMeta: QueryMeta;
  }
}

const TRANSACTION_READS = [
  "list_transactions",
  "list_transactions_year",
  "list_transactions_by_batch",
  "get_monthly_totals",
  "get_yearly_totals",
  "get_category_totals",
  "get_category_totals_for_year",
  "category_typical_monthly",
  "list_tag_summaries",
  "get_tag_transactions",
  "get_net_worth",
  "list_goals",
  "get_goal_progress",
  "get_settlements",
  "get_settlement_items",
  "commitment_allocations",
  "commitment_month_deltas",
  "commitment_reserves",
  "commitment_payment_candidates",
  "recurring_next_due",
  "suggest_recurring",
  "list_import_batches",
] as const satisfies readonly ReadCommandName[];

/**
 * The one table of what each change event of the backend makes stale: the reads whose answers it changes. Every
 * event of the backend has its entry, and every read is named here or in `UNFOLLOWED_READS`.
 */
export const STALE_AFTER = {
  "transactions:created": TRANSACTION_READS,
  "transactions:updated": [...TRANSACTION_READS, "get_transaction_splits"],
  "transactions:deleted": [...TRANSACTION_READS, "batch_transaction_tags", "list_transaction_documents"],
  "budgets:updated": ["list_budgets", "list_budgets_for_year"],
  "budgets:locked": ["list_budgets", "list_budgets_for_year"],
  "categories:changed": [
    "list_categories",
    "list_all_categories",
    "list_budgets",
    "list_budgets_for_year",
    "get_category_totals",
    "get_category_totals_for_year",
    "category_typical_monthly",
    "list_goals",
    "get_settlements",
    "get_settlement_items",
  ],
  "accounts:changed": ["list_accounts", "get_account_links", "get_net_worth", "get_settlements", "get_settlement_items"],
  "commitments:changed": [
    "list_commitments",
    "list_recurring_linked_commitments",
    "commitment_allocations",
    "commitment_month_deltas",
    "commitment_reserves",
    "commitment_payment_candidates",
    "suggest_recurring",
  ],
  "recurring:changed": ["list_recurring", "recurring_next_due", "recurring_catchup_preview", "suggest_recurring", "list_recurring_linked_commitments"],
  "tags:changed": ["list_tags", "batch_transaction_tags", "list_tag_summaries", "get_tag_transactions", "get_transaction_tags", "document_tags_map"],
  "documents:changed": ["list_documents", "list_transaction_documents", "document_tags_map"],
} as const satisfies Record<ChangeEventName, readonly ReadCommandName[]>;

/**
 * The reads that no change event names, each with the reason: `pageWrites`, only the page's own writes change the
 * answer, and they make it stale themselves; `everyMount`, nothing tells of its changes, so the answer is loaded
 * again whenever a screen that reads it is built; `outsideCache`, the page sends it only as a one-off read, never
 * through the cache; `unsent`, the page does not send it.
 */
export const UNFOLLOWED_READS = {
  list_persons: "pageWrites",
  list_debts: "everyMount",
  list_balance_snapshots: "everyMount",
  list_backups: "everyMount",
  transaction_commitment_state: "everyMount",
  get_settings: "outsideCache",
  get_db_path: "outsideCache",
  get_document_bytes: "outsideCache",
  read_file_text: "outsideCache",
  check_manual_duplicates: "outsideCache",
  check_commitment_overlaps: "outsideCache",
  check_import_start_year: "outsideCache",
  preview_budgets_forward: "outsideCache",
  get_staged_rows: "outsideCache",
  get_staged_splits: "outsideCache",
  list_staged_split_rows: "outsideCache",
  get_person: "unsent",
  get_tag_summary: "unsent",
  get_transaction: "unsent",
  list_recent_transactions: "unsent",
} as const satisfies Partial<Record<ReadCommandName, "pageWrites" | "everyMount" | "outsideCache" | "unsent">>;

type UncachedRead = { [K in keyof typeof UNFOLLOWED_READS]: (typeof UNFOLLOWED_READS)[K] extends "outsideCache" | "unsent" ? K : never }[keyof typeof UNFOLLOWED_READS];

/** The commands whose answers the cache keeps. */
export type CachedRead = Exclude<ReadCommandName, UncachedRead>;

/** The commands that one or more change events make stale, each once. */
export function staleAfter(...events: ChangeEventName[]): CommandName[] {
  return [...new Set<CommandName>(events.flatMap((e) => STALE_AFTER[e]))];
}

// Answers that an event or a write of the page makes stale stay fresh until then: showing a screen again does not
// send its commands again. Any other answer is loaded again whenever a screen that reads it is built.
const followed = new Set<string>([
  ...Object.values(STALE_AFTER).flat(),
  ...Object.entries(UNFOLLOWED_READS).flatMap(([name, reason]) => (reason === "pageWrites" ? [name] : [])),
]);

// Every command the page sends takes a number from one sequence, so a load can tell whether it was sent after a
// given command. The backend runs commands one at a time in the order they were sent, so such a load sees what
// that command wrote.
let sequence = 0;
const fetchedAt = new Map<string, number>();
// The commands sent outside the cache (writes, one-off reads) that have not answered yet, and the newest one sent.
const underWay = new Set<number>();
let newestSent = 0;

watchCommands(() => {
  const number = ++sequence;
  newestSent = number;
  underWay.add(number);
  return () => underWay.delete(number);
});

function fetchCommand({ queryKey }: QueryFunctionContext): Promise<unknown> {
  const [name, args] = queryKey;
  fetchedAt.set(hashKey(queryKey), ++sequence);
  return read(name, args);
}

export const queryClient = new QueryClient({
  queryCache: new QueryCache({
    // A failed load keeps what the screen showed and says so; the next change tries again.
    onError: (error, query) => {
      if (!query.meta?.ownError) reportReadFailure(error);
    },
  }),
  defaultOptions: {
    queries: {
      queryFn: fetchCommand,
      staleTime: (query) => (followed.has(String(query.queryKey[0])) ? Infinity : 0),
      // A failing command fails the same way when repeated; the backend is local, so there is no network to wait for.
      retry: false,
      networkMode: "always",
      refetchOnWindowFocus: false,
      refetchOnReconnect: false,
    },
  },
});

const commandOf = (query: CachedQuery) => query.queryKey[0];
const sentAfter = (query: CachedQuery, mark: number) => (fetchedAt.get(query.queryHash) ?? 0) > mark;

/**
 * Makes the answers of `commands` stale; those a shown screen reads load again, except those whose newest load
 * was sent after `mark` (it sees the change), which are waited for. Resolves when every such load of the commands
 * in `awaited` has answered.
 */
function refreshSince(commands: readonly CommandName[], mark: number, awaited: readonly CommandName[] = commands): Promise<void> {
  const names = new Set(commands);
  const waitedFor = new Set(awaited);
  const affected = queryClient.getQueryCache().findAll({ predicate: (q) => names.has(commandOf(q)) });
  const seen = affected.filter((q) => sentAfter(q, mark));
  const stale = affected.filter((q) => !sentAfter(q, mark));
  const stalePredicate = (q: CachedQuery) => stale.includes(q);
  const waits = seen.filter((q) => q.state.fetchStatus === "fetching" && waitedFor.has(commandOf(q))).map((q) => q.fetch().then(noop, noop));
  void queryClient.invalidateQueries({ predicate: stalePredicate, refetchType: "none" });
  const loads = stale
    .filter((q) => q.isActive() || q.state.fetchStatus === "fetching")
    .map((q) => {
      // An older load under way may not see the change: it is replaced by a new one, also when it is the first
      // (whoever waits for the older one gets the new one's answer).
      if (q.state.fetchStatus === "fetching") void q.cancel({ silent: true });
      const load = q.fetch().then(noop, noop);
      return waitedFor.has(commandOf(q)) ? load : null;
    });
  return Promise.all([...loads, ...waits]).then(noop);
}

function noop() {}

/** A change event of the backend: the answers it makes stale load again, each once even when two events name it. */
function onChange(event: ChangeEventName): void {
  // The event belongs to a command still under way (it is told before the command's answer): a load sent after
  // the newest of them sees it. An event of no command of ours may follow any load.
  const mark = underWay.size > 0 ? Math.max(...underWay) : ++sequence;
  void refreshSince(STALE_AFTER[event], mark);
}

/**
 * Sends a write, then makes sure that every answer in `stale` shown anywhere was loaded once after it; resolves
 * with the write's result once the loads of `awaited` (by default all of them) have answered. A failed write
 * rejects and loads nothing; a failed load is a read failure (the notice).
 */
export async function afterWrite<R>(write: () => Promise<R>, stale: readonly CommandName[], awaited: readonly CommandName[] = stale): Promise<R> {
  const result = await write();
  // A write may send several commands: a load sent after the newest command sent so far sees all of them.
  await refreshSince(stale, newestSent, awaited);
  return result;
}

/** Loads again every answer of `commands` that a shown screen reads (the others are marked stale). */
export function refreshCommands(...commands: CommandName[]): Promise<void> {
  return refreshSince(commands, ++sequence);
}

let listeners = 0;
let stopListening: (() => void) | null = null;

/** Keeps the cache listening to the backend's change events while the component is built. */
export function useChangeEvents(): void {
  useEffect(() => {
    listeners += 1;
    if (listeners === 1) {
      let gone = false;
      const pending: Promise<Unlisten>[] = (Object.keys(STALE_AFTER) as ChangeEventName[]).map((event) =>
        listen(event, () => {
          if (!gone) onChange(event);
        }),
      );
      stopListening = () => {
        gone = true;
        for (const p of pending) void p.then((stop) => stop());
      };
    }
    return () => {
      listeners -= 1;
      if (listeners === 0) {
        stopListening?.();
        stopListening = null;
      }
    };
  }, []);
}

/**
 * False inside a view that is built but hidden: what it has read is kept and loads again only once it is shown;
 * an answer it never had (a view hidden before its first answers came) still loads, so that it stands built.
 */
export const ShownContext = createContext(true);

const loadable = (shown: boolean, key: CommandKey) => shown || queryClient.getQueryState(key)?.data === undefined;

export interface CommandQueryOptions {
  /** While false, nothing is loaded; what the cache has is still shown. */
  enabled?: boolean;
  /** When false, the answer for the previous arguments is not shown once the arguments have changed (default true). */
  keepPrevious?: boolean;
  /** The screen shows the failure itself (`error` of the result); the failure notice stays quiet. */
  ownError?: boolean;
}

/**
 * Reads one command's answer from the cache, loading it when it is not there or stale and the screen is shown.
 * Everything the answer depends on belongs in the arguments.
 */
export function useCommand<K extends CachedRead>(
  name: K,
  args: CommandArgs<K>,
  options: CommandQueryOptions = {},
): UseQueryResult<CommandResult<K>, unknown> {
  const shown = useContext(ShownContext);
  useChangeEvents();
  const key = commandKey(name, args);
  return useQuery<CommandResult<K>, unknown, CommandResult<K>, CommandKey<K>>(
    {
      queryKey: key,
      enabled: loadable(shown, key) && (options.enabled ?? true),
      placeholderData: options.keepPrevious === false ? undefined : keepPreviousData,
      meta: { ownError: options.ownError ?? false },
    },
    queryClient,
  );
}

/**
 * The answers of several reads that a screen shows as one, for instance two reads of the same month. While the
 * arguments change, each read keeps the previous arguments' answer until its own arrives; showing them as they come
 * would put one month's answer beside another's; a change event loads them again one by one as well. This gives
 * the last set whose answers are all there for the current arguments and none still loading (undefined until there
 * is one).
 */
export function useAnswersTogether<const T extends readonly UseQueryResult<unknown, unknown>[]>(
  results: T,
): { [I in keyof T]: NonNullable<T[I]["data"]> } | undefined {
  type Answers = { [I in keyof T]: NonNullable<T[I]["data"]> };
  const kept = useRef<Answers | undefined>(undefined);
  const current = results.every((r) => r.data !== undefined && !r.isPlaceholderData && !r.isFetching);
  const answers = results.map((r) => r.data);
  if (current && (kept.current === undefined || answers.some((a, i) => a !== kept.current![i]))) kept.current = answers as Answers;
  return kept.current;
}

/** Reads one command's answers for several argument records; `undefined` stands for each answer not yet there. */
export function useCommands<K extends CachedRead>(name: K, argsList: readonly CommandArgs<K>[], options: CommandQueryOptions = {}): (CommandResult<K> | undefined)[] {
  const shown = useContext(ShownContext);
  useChangeEvents();
  return useQueries(
    {
      queries: argsList.map((args) => ({
        queryKey: commandKey(name, args),
        enabled: loadable(shown, commandKey(name, args)) && (options.enabled ?? true),
        placeholderData: options.keepPrevious === false ? undefined : keepPreviousData,
        meta: { ownError: options.ownError ?? false },
      })),
      combine: (results) => results.map((r) => r.data as CommandResult<K> | undefined),
    },
    queryClient,
  );
}

/** The cached answer of a command, without loading it (undefined when it is not there). */
export function cachedAnswer<K extends CachedRead>(name: K, args: CommandArgs<K>): CommandResult<K> | undefined {
  return queryClient.getQueryData<CommandResult<K>>(commandKey(name, args));
}

/** Loads a command's answer into the cache unless it is there and fresh; resolves with it (rejects on failure). */
export function fetchAnswer<K extends CachedRead>(name: K, args: CommandArgs<K>): Promise<CommandResult<K>> {
  return queryClient.fetchQuery<CommandResult<K>, unknown, CommandResult<K>, CommandKey<K>>({ queryKey: commandKey(name, args) });
}
