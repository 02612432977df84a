// The import screen's state, and the helpers that every group of its actions shares. The state lives in a small
// store of the screen, so that key handlers and chained actions always read the newest rows synchronously, before
// the next render; the components only draw it and forward events.
import { createStore, type StoreApi } from "zustand/vanilla";
import { listStagedSplitRows, type Account, type Category, type FileAccount, type Id, type ImportCommitResult, type StartYearCheck } from "../../commands";
import type { ConfirmRequest } from "../../components/ConfirmProvider";
import type { Dictionary } from "../../i18n";
import { errorText } from "../../lib/errors";
import {
  firstOpenRow,
  holdsSeveralAccounts,
  pushUndo,
  rowsTakingPart,
  type ConfirmAllPlan,
  type DraftSplit,
  type Field,
  type OptionTexts,
  type StagingRow,
  type UndoEntry,
} from "./rules";
import { StagingWriteQueue } from "./writeQueue";

export type Stage = "upload" | "preview" | "done";

export interface RelatedProposal {
  flow_type: string;
  category_id: Id | null;
  is_refund: boolean;
}

export interface RelatedState {
  source: StagingRow;
  proposal: RelatedProposal;
  candidates: StagingRow[];
}

export interface PickerState {
  open: boolean;
  query: string;
  highlight: number;
}

export interface ImportState {
  stage: Stage;
  tab: "new" | "history";
  batchId: string | null;
  bank: string | null;
  /** The file's lines that held something but could not be read as a row, by their number in the file. */
  unreadableLines: readonly number[];
  /** The lines of the file in which unreadable characters were replaced by spaces. */
  cleanedLines: readonly number[];
  /** Every staged row of the batch, the other own accounts' included. */
  rows: StagingRow[];
  /** The own accounts the file holds rows of, by number, with their row counts. */
  fileAccounts: FileAccount[];
  /** Of a file of several own accounts, the number of the account imported into; null until it is chosen. */
  ownAccount: string | null;
  splitIds: ReadonlySet<Id>;
  categories: Category[];
  accountId: Id | null;
  error: string | null;
  /** Beneath a refused commit's text: the backend's own reason, which names the row to look at. */
  errorDetail: string | null;
  /** What the last commit did: rows imported, lines matched to a booked payment, rows left out. */
  committed: ImportCommitResult;
  banner: boolean;
  undo: UndoEntry[];
  flash: ReadonlySet<Id>;
  activeId: Id | null;
  field: Field;
  /** Grows by one every time the active row changes; part of the selection key. */
  selection: number;
  picker: PickerState;
  related: RelatedState | null;
  newCategory: { rowId: Id; flow: string; query: string } | null;
  incomeWarning: { rowId: Id; query: string } | null;
  split: { row: StagingRow; drafts: DraftSplit[] } | null;
  startYear: { check: StartYearCheck; busy: boolean } | null;
  /** A confirmation of the screen is being asked (a type change that clears a split, a discard). */
  confirming: boolean;
  /** Whether the user edited or confirmed any row of the batch under review. */
  touched: boolean;
  /** What the last "Confirm all" confirmed and left open, until the next edit. */
  confirmAllNote: ({ confirmed: number } & ConfirmAllPlan["left"]) | null;
}

export interface ImportEnv {
  dict(): Dictionary;
  confirm(request: ConfirmRequest): Promise<boolean>;
  /** The profile's accounts as the page has them now (none when absent). */
  accounts?(): readonly Account[];
}

export const CLOSED_PICKER: PickerState = { open: false, query: "", highlight: 0 };
export const EMPTY_IDS: ReadonlySet<Id> = new Set();

/** The grid's own state, cleared whenever the batch is no longer under review. */
export const NOTHING_COMMITTED: ImportCommitResult = { imported: 0, matched: 0, left_out: 0, other_accounts: 0 };

export const GRID_CLEARED = {
  undo: [] as UndoEntry[],
  flash: EMPTY_IDS,
  activeId: null,
  field: "category" as Field,
  picker: CLOSED_PICKER,
  related: null,
  newCategory: null,
  incomeWarning: null,
  split: null,
  startYear: null,
  confirmAllNote: null,
};

export function initialState(): ImportState {
  return {
    stage: "upload",
    tab: "new",
    batchId: null,
    bank: null,
    unreadableLines: [],
    cleanedLines: [],
    rows: [],
    fileAccounts: [],
    ownAccount: null,
    splitIds: EMPTY_IDS,
    categories: [],
    accountId: null,
    error: null,
    errorDetail: null,
    committed: NOTHING_COMMITTED,
    banner: false,
    ...GRID_CLEARED,
    selection: 0,
    confirming: false,
    touched: false,
  };
}

export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable;
}

export function optionTexts(dict: Dictionary): OptionTexts {
  return {
    typeLabel: (choice) => (choice === "refund" ? dict.import.markRefund : dict.flowType[choice]),
    createNamed: (query) => dict.import.createNamed.replace("{name}", () => query),
    addCategory: dict.import.addCategoryOption,
  };
}

export type ImportContext = ReturnType<typeof createImportContext>;

/** The screen's store with its write queue, and the small steps the actions are made of. */
export function createImportContext(env: ImportEnv) {
  const store: StoreApi<ImportState> = createStore<ImportState>(() => initialState());
  const get = store.getState;
  const set = store.setState;
  const textOf = (error: unknown) => errorText(error, env.dict());
  const queue = new StagingWriteQueue((error) => set({ error: textOf(error), errorDetail: null, banner: true }));

  // The rows under review: a file of several own accounts is reviewed for the chosen one only. Kept while the
  // rows and the choice stay the same, since the keys ask for it on every press.
  let taking: { rows: StagingRow[]; own: string | null; review: StagingRow[] } | null = null;
  const review = (): StagingRow[] => {
    const { rows, ownAccount } = get();
    if (taking?.rows !== rows || taking.own !== ownAccount) taking = { rows, own: ownAccount, review: rowsTakingPart(rows, ownAccount) };
    return taking.review;
  };
  /** Of a file of several own accounts, whether the person has yet to say which one is imported into. */
  const choicePending = (): boolean => holdsSeveralAccounts(get().fileAccounts) && get().ownAccount === null;
  /** The row as it is now, while it is under review. */
  const newest = (id: Id | null): StagingRow | undefined =>
    id === null ? undefined : review().find((row) => row.id === id);
  const selectionKey = (): string => {
    const s = get();
    return s.activeId === null ? "" : `row:${s.activeId}:${s.selection}`;
  };
  const touch = () => {
    if (!get().touched) set({ touched: true });
  };
  // Every edit that can be undone makes the last "Confirm all" note out of date.
  const push = (entry: UndoEntry) => set((s) => ({ undo: pushUndo(s.undo, entry), confirmAllNote: null }));
  const replaceRow = (id: Id, changes: Partial<StagingRow>) =>
    set((s) => ({ rows: s.rows.map((row) => (row.id === id ? { ...row, ...changes } : row)) }));
  const dialogOpen = (): boolean => {
    const s = get();
    return Boolean(s.related || s.newCategory || s.incomeWarning || s.split || s.startYear || s.confirming);
  };

  function setActive(id: Id | null, field?: Field): void {
    set((s) => ({
      activeId: id,
      selection: id !== s.activeId ? s.selection + 1 : s.selection,
      field: field ?? s.field,
      picker: CLOSED_PICKER,
    }));
  }

  function closePicker(): void {
    if (get().picker !== CLOSED_PICKER) set({ picker: CLOSED_PICKER });
  }

  function setStage(stage: Stage): void {
    set(stage === "preview" ? { stage } : { stage, ...GRID_CLEARED });
  }

  async function ready(): Promise<boolean> {
    await queue.flush();
    if (queue.hasFailed()) {
      set({ banner: true });
      return false;
    }
    return true;
  }

  function failDirect(error: unknown): void {
    queue.fail();
    set({ error: textOf(error), errorDetail: null, banner: true });
  }

  async function reloadSplitIds(): Promise<void> {
    const batch = get().batchId;
    if (!batch) return;
    try {
      const ids = await listStagedSplitRows(batch);
      if (get().batchId === batch) set({ splitIds: new Set(ids) });
    } catch (error) {
      showFailure(error);
    }
  }

  function afterConfirm(ids: Id[]): void {
    if (ids.length === 0) return;
    set({ flash: new Set(ids) });
    setActive(firstOpenRow(review())?.id ?? null);
  }

  /** Shows a failed command's text where the screen shows its failures. */
  function showFailure(error: unknown): void {
    set({ error: textOf(error), errorDetail: null });
  }

  return {
    env,
    store,
    get,
    set,
    textOf,
    queue,
    review,
    choicePending,
    newest,
    selectionKey,
    touch,
    push,
    replaceRow,
    dialogOpen,
    setActive,
    closePicker,
    setStage,
    ready,
    failDirect,
    showFailure,
    reloadSplitIds,
    afterConfirm,
  };
}

export function rowsOf(value: unknown): StagingRow[] {
  return value as StagingRow[];
}

export function toDrafts(value: unknown): DraftSplit[] {
  return (value as DraftSplit[]).map((d) => ({ category_id: d.category_id, amount: d.amount, note: d.note ?? null }));
}
