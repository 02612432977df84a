// The import screen's state and every action on it. The state lives in a small store of the screen, so that
// key handlers and chained actions always read the newest rows synchronously, before the next render; the
// components only draw it and forward events.
import { createStore, type StoreApi } from "zustand/vanilla";
import {
  checkImportStartYear,
  commitImport,
  createOrGetCategory,
  discardImport,
  extendPlanningStartYear,
  getStagedRows,
  getStagedSplits,
  listCategories,
  listStagedSplitRows,
  parseCsv,
  readFileText,
  setStagedRowAndSplits,
  setStagedRows,
  setStagedSplits,
  type Category,
  type Id,
  type SplitInput,
  type StartYearCheck,
} from "../../commands";
import type { ConfirmRequest } from "../../components/ConfirmProvider";
import type { Dictionary } from "../../i18n";
import { errorKind, errorMessageOf, errorText } from "../../lib/errors";
import { reportReadFailure } from "../../lib/failures";
import { createLoader } from "../../lib/query";
import { useNavStore } from "../../stores/nav";
import { activePersonId, usePersonStore } from "../../stores/persons";
import { closedKeyAction, editQuery, moveHighlight, openKeyAction, stepRow } from "./keys";
import {
  coalescingKey,
  decodeBankBytes,
  currentOptionKey,
  displayOrder,
  firstOpenRow,
  flowOfChoice,
  flowTypeOf,
  hasCategory,
  hasReadableExtension,
  isLocked,
  keyBelongsTo,
  optionsFor,
  patchOf,
  pushUndo,
  relatedRows,
  restorePatch,
  snapshotOf,
  type DraftSplit,
  type Field,
  type OptionTexts,
  type PickerOption,
  type RowSnapshot,
  type StagedRowPatch,
  type StagingRow,
  type TypeChoice,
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
  rows: StagingRow[];
  splitIds: ReadonlySet<Id>;
  categories: Category[];
  accountId: Id | null;
  error: string | null;
  /** Beneath a refused commit's text: the backend's own reason, which names the row to look at. */
  errorDetail: string | null;
  importedCount: number;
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
}

export interface ImportEnv {
  dict(): Dictionary;
  confirm(request: ConfirmRequest): Promise<boolean>;
}

const CLOSED_PICKER: PickerState = { open: false, query: "", highlight: 0 };
const EMPTY_IDS: ReadonlySet<Id> = new Set();

function initialState(): ImportState {
  return {
    stage: "upload",
    tab: "new",
    batchId: null,
    bank: null,
    rows: [],
    splitIds: EMPTY_IDS,
    categories: [],
    accountId: null,
    error: null,
    errorDetail: null,
    importedCount: 0,
    banner: false,
    undo: [],
    flash: EMPTY_IDS,
    activeId: null,
    field: "category",
    selection: 0,
    picker: CLOSED_PICKER,
    related: null,
    newCategory: null,
    incomeWarning: null,
    split: null,
    startYear: null,
    confirming: false,
    touched: false,
  };
}

/** The grid's own state, cleared whenever the batch is no longer under review. */
const GRID_CLEARED = {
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
};

function isEditableTarget(target: EventTarget | null): boolean {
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

export type ImportController = ReturnType<typeof createImportController>;

export function createImportController(env: ImportEnv) {
  const store: StoreApi<ImportState> = createStore<ImportState>(() => initialState());
  const get = store.getState;
  const set = store.setState;
  const textOf = (error: unknown) => errorText(error, env.dict());
  const queue = new StagingWriteQueue((error) => set({ error: textOf(error), errorDetail: null, banner: true }));
  const categoriesLoader = createLoader(
    () => {
      const personId = activePersonId();
      return { key: ["list_categories", personId], fetch: () => listCategories(personId) };
    },
    (categories) => set({ categories }),
  );

  const newest = (id: Id | null): StagingRow | undefined =>
    id === null ? undefined : get().rows.find((row) => row.id === id);
  const selectionKey = (): string => {
    const s = get();
    return s.activeId === null ? "" : `row:${s.activeId}:${s.selection}`;
  };
  const touch = () => {
    if (!get().touched) set({ touched: true });
  };
  const push = (entry: UndoEntry) => set((s) => ({ undo: pushUndo(s.undo, entry) }));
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
      set({ error: textOf(error), errorDetail: null });
    }
  }

  function afterConfirm(ids: Id[]): void {
    if (ids.length === 0) return;
    set({ flash: new Set(ids) });
    setActive(firstOpenRow(get().rows)?.id ?? null);
  }

  // ---- Edits ----

  function setCategory(row: StagingRow, categoryId: Id | null): void {
    const { batchId, splitIds } = get();
    if (!batchId || splitIds.has(row.id)) return;
    const current = newest(row.id) ?? row;
    push({ label: "category", snapshots: [snapshotOf(current)], key: coalescingKey(selectionKey(), row.id) });
    replaceRow(row.id, { suggested_category_id: categoryId, is_confirmed: false });
    const patch = patchOf(current, { category_id: categoryId, is_confirmed: false });
    queue.enqueue(() => setStagedRows(batchId, [patch]));
    touch();
  }

  async function setType(row: StagingRow, choice: TypeChoice): Promise<boolean> {
    const { batchId, splitIds, categories } = get();
    if (!batchId) return false;
    const current = newest(row.id) ?? row;
    const flow = flowOfChoice(choice);
    if (splitIds.has(row.id) && flow !== flowTypeOf(current)) return changeTypeOfSplitRow(current, choice);
    push({ label: "type", snapshots: [snapshotOf(current)], key: coalescingKey(selectionKey(), row.id) });
    const kept = categories.some((c) => c.id === current.suggested_category_id && c.flow_type_group === flow)
      ? current.suggested_category_id
      : null;
    const changes = { flow_type: flow, category_id: kept, is_confirmed: false, is_refund: choice === "refund" };
    replaceRow(row.id, {
      suggested_flow_type: flow,
      suggested_category_id: kept,
      is_confirmed: false,
      is_refund: changes.is_refund,
    });
    const patch = patchOf(current, changes);
    queue.enqueue(() => setStagedRows(batchId, [patch]));
    touch();
    return true;
  }

  async function changeTypeOfSplitRow(row: StagingRow, choice: TypeChoice): Promise<boolean> {
    const dict = env.dict();
    set({ confirming: true });
    let agreed: boolean;
    try {
      agreed = await env.confirm({
        title: dict.split.typeChangeTitle,
        message: dict.split.typeChangeWarn,
        destructive: true,
        confirmLabel: dict.split.typeChangeConfirm,
        cancelLabel: dict.common.cancel,
      });
    } finally {
      set({ confirming: false });
    }
    if (!agreed || !(await ready())) return false;
    const batchId = get().batchId;
    if (!batchId) return false;
    let drafts: DraftSplit[];
    try {
      drafts = await getStagedSplits(row.id).then(toDrafts);
    } catch (error) {
      set({ error: textOf(error), errorDetail: null });
      return false;
    }
    const before = snapshotOf(newest(row.id) ?? row);
    const patch: StagedRowPatch = {
      id: row.id,
      flow_type: flowOfChoice(choice),
      category_id: null,
      is_confirmed: false,
      is_refund: choice === "refund",
    };
    try {
      const result = await setStagedRowAndSplits(batchId, patch, []);
      push({ label: "split", snapshots: [before], splitRestore: { rowId: row.id, drafts } });
      set({ rows: rowsOf(result.rows) });
      touch();
      void reloadSplitIds();
      return true;
    } catch (error) {
      failDirect(error);
      return false;
    }
  }

  async function toggleConfirm(row: StagingRow): Promise<void> {
    const { batchId } = get();
    if (!batchId || isLocked(row)) return;
    const current = newest(row.id) ?? row;
    const confirmed = !current.is_confirmed;
    if (confirmed && !hasCategory(current)) return;
    if (!(await ready())) return;
    const before = newest(row.id) ?? current;
    try {
      const rows = await setStagedRows(batchId, [patchOf(before, { is_confirmed: confirmed })]);
      push({ label: "confirm", snapshots: [snapshotOf(before)] });
      set({ rows: rowsOf(rows) });
      touch();
    } catch (error) {
      failDirect(error);
    }
  }

  async function commitRow(id?: Id): Promise<void> {
    if (!get().batchId) return;
    const rowId = id ?? get().activeId;
    if (!(await ready())) return;
    const batchId = get().batchId;
    const row = newest(rowId);
    if (!batchId || !row || isLocked(row) || !hasCategory(row)) return;
    const related = relatedRows(get().rows, row, get().splitIds);
    if (related.length > 0) {
      set({
        picker: CLOSED_PICKER,
        related: {
          source: row,
          proposal: { flow_type: flowTypeOf(row), category_id: row.suggested_category_id, is_refund: row.is_refund },
          candidates: related,
        },
      });
      return;
    }
    push({ label: "confirm", snapshots: [snapshotOf(row)], key: coalescingKey(selectionKey(), row.id) });
    replaceRow(row.id, { is_confirmed: true });
    const patch = patchOf(row, { is_confirmed: true });
    queue.enqueue(() => setStagedRows(batchId, [patch]));
    touch();
    afterConfirm([row.id]);
  }

  async function confirmAll(): Promise<void> {
    if (!get().batchId || !(await ready())) return;
    const batchId = get().batchId;
    const targets = get().rows.filter((row) => !row.is_confirmed && !isLocked(row) && hasCategory(row));
    if (!batchId || targets.length === 0) return;
    try {
      const rows = await setStagedRows(
        batchId,
        targets.map((row) => patchOf(row, { is_confirmed: true })),
      );
      push({ label: "confirmAll", snapshots: targets.map(snapshotOf) });
      set({ rows: rowsOf(rows) });
      touch();
      afterConfirm(targets.map((row) => row.id));
    } catch (error) {
      failDirect(error);
    }
  }

  async function undo(): Promise<void> {
    if (get().undo.length === 0 || !get().batchId) return;
    if (!(await ready())) return;
    const { batchId, undo: stack } = get();
    const entry = stack[stack.length - 1];
    if (!batchId || !entry) return;
    try {
      let rows: StagingRow[];
      if (entry.splitRestore) {
        const result = await setStagedRowAndSplits(
          batchId,
          restorePatch(entry.snapshots[0]!),
          entry.splitRestore.drafts.map((d) => ({ category_id: d.category_id, amount: d.amount, note: d.note })),
        );
        rows = rowsOf(result.rows);
        void reloadSplitIds();
      } else {
        rows = rowsOf(await setStagedRows(batchId, entry.snapshots.map(restorePatch)));
      }
      set((s) => ({ rows, undo: s.undo.filter((e) => e !== entry), flash: EMPTY_IDS }));
      setActive(firstOpenRow(rows)?.id ?? null);
    } catch (error) {
      failDirect(error);
    }
  }

  async function reload(): Promise<void> {
    const batchId = get().batchId;
    if (!batchId) {
      queue.reset();
      set({ banner: false });
      return;
    }
    try {
      const rows = rowsOf(await getStagedRows(batchId));
      queue.reset();
      set({ rows, banner: false, error: null, errorDetail: null, ...GRID_CLEARED, selection: get().selection + 1 });
      void reloadSplitIds();
    } catch (error) {
      set({ error: textOf(error), errorDetail: null });
    }
  }

  // ---- The picker and the keyboard ----

  function options(): PickerOption[] {
    const s = get();
    const row = newest(s.activeId);
    if (!row) return [];
    return optionsFor(row, s.field, s.categories, s.picker.query, optionTexts(env.dict()));
  }

  function openPicker(rowId: Id, field: Field, firstQuery?: string): void {
    const row = newest(rowId);
    if (!row) return;
    if (field === "category" && get().splitIds.has(rowId)) {
      void openSplit(row);
      return;
    }
    const query = firstQuery ?? "";
    set({ field });
    let highlight = 0;
    if (firstQuery === undefined) {
      const key = currentOptionKey(row, field);
      const index = key === null ? -1 : options().findIndex((o) => o.key === key);
      highlight = Math.max(0, index);
    }
    set({ picker: { open: true, query, highlight } });
  }

  function accept(): void {
    const s = get();
    const row = newest(s.activeId);
    const option = options()[s.picker.highlight];
    const query = s.picker.query;
    closePicker();
    if (!row || !option) return;
    if (option.kind === "addCategory") startNewCategory(row, query);
    else if (option.kind === "category") setCategory(row, option.categoryId);
    else void setType(row, option.choice);
  }

  async function pick(rowId: Id, option: PickerOption): Promise<void> {
    const query = get().picker.query;
    if (get().activeId !== rowId) setActive(rowId);
    const row = newest(rowId);
    if (!row) return;
    if (option.kind === "addCategory") {
      startNewCategory(row, query);
      return;
    }
    closePicker();
    if (option.kind === "category") {
      setCategory(row, option.categoryId);
      await commitRow(rowId);
      return;
    }
    const made = await setType(row, option.choice);
    if (made) await queue.flush();
    const after = newest(rowId);
    if (made && after && hasCategory(after)) await commitRow(rowId);
    else set({ field: "category" });
  }

  function clickRow(rowId: Id): void {
    const row = newest(rowId);
    if (!row || isLocked(row)) return;
    setActive(rowId, "category");
  }

  function clickField(rowId: Id, field: Field): void {
    const row = newest(rowId);
    if (!row || isLocked(row)) return;
    if (get().activeId !== rowId) setActive(rowId);
    openPicker(rowId, field);
  }

  /** The grid's key handling; returns whether the key was taken (its default action is then prevented). */
  function handleKey(event: KeyboardEvent): boolean {
    if (useNavStore.getState().activeView !== "import") return false;
    const s = get();
    if (s.stage !== "preview" || dialogOpen()) return false;
    if (event.ctrlKey || event.metaKey || event.altKey || isEditableTarget(event.target)) return false;
    const press = { key: event.key, shift: event.shiftKey };
    if (s.activeId === null) {
      if (!["ArrowDown", "ArrowUp", "Tab", " "].includes(event.key)) return false;
      const first = firstOpenRow(s.rows);
      if (first) setActive(first.id, "category");
      return true;
    }
    const row = newest(s.activeId);
    if (!row) return false;
    if (!s.picker.open) {
      const action = closedKeyAction(press);
      if (!action) return false;
      switch (action.kind) {
        case "moveRow": {
          const ids = displayOrder(s.rows)
            .filter((r) => !isLocked(r))
            .map((r) => r.id);
          const next = stepRow(ids, s.activeId, action.step);
          if (next !== null) setActive(next);
          break;
        }
        case "openPicker":
          openPicker(row.id, s.field);
          break;
        case "commit":
          void commitRow();
          break;
        case "deselect":
          setActive(null);
          break;
        case "field":
          set({ field: action.field });
          break;
        case "openWith":
          openPicker(row.id, s.field, action.text);
          break;
      }
      return true;
    }
    const action = openKeyAction(press);
    if (!action) return false;
    switch (action.kind) {
      case "highlight":
        set({ picker: { ...s.picker, highlight: moveHighlight(s.picker.highlight, action.step, options().length) } });
        break;
      case "accept":
        accept();
        break;
      case "close":
        closePicker();
        break;
      case "closeToField":
        set({ picker: CLOSED_PICKER, field: action.field });
        break;
      case "query":
        set({ picker: { open: true, query: editQuery(s.picker.query, action.edit, action.text), highlight: 0 } });
        break;
    }
    return true;
  }

  /** Ctrl+Z: "pass" leaves the key alone, "swallow" stops it everywhere, "undo" stops it and undoes. */
  function undoKeyDecision(event: KeyboardEvent): "pass" | "swallow" | "undo" {
    if (!(event.ctrlKey || event.metaKey) || event.shiftKey || (event.key !== "z" && event.key !== "Z")) return "pass";
    if (useNavStore.getState().activeView !== "import") return "pass";
    if (dialogOpen()) return "swallow";
    const s = get();
    if (s.stage !== "preview" || isEditableTarget(event.target) || s.undo.length === 0) return "pass";
    return "undo";
  }

  /** When no row is active in the preview stage, the first open row is. */
  function autoSelect(): boolean {
    const s = get();
    if (s.stage !== "preview" || s.rows.length === 0 || s.activeId !== null) return false;
    const first = firstOpenRow(s.rows);
    if (!first) return false;
    setActive(first.id, "category");
    return true;
  }

  // ---- Dialogs: related rows, new categories, splits ----

  async function applyRelated(tickedIds: ReadonlySet<Id>): Promise<void> {
    const related = get().related;
    if (!related) return;
    if (!get().batchId || !(await ready())) {
      set({ related: null });
      return;
    }
    const batchId = get().batchId!;
    const { source, proposal } = related;
    const chosen = related.candidates.filter((row) => tickedIds.has(row.id));
    const changed = [source, ...chosen];
    const before = new Map(changed.map((row) => [row.id, snapshotOf(newest(row.id) ?? row)]));
    const patches = changed.map((row) => ({
      id: row.id,
      flow_type: proposal.flow_type,
      category_id: proposal.category_id,
      is_confirmed: true,
      is_refund: proposal.is_refund,
    }));
    let rows: StagingRow[];
    try {
      rows = rowsOf(await setStagedRows(batchId, patches));
    } catch (error) {
      failDirect(error);
      set({ related: null });
      return;
    }
    // The source row's undo state is the one it had before the user started editing it, when the last entry
    // on the stack holds exactly that.
    let sourceSnapshot: RowSnapshot = before.get(source.id)!;
    const stack = get().undo;
    const last = stack[stack.length - 1];
    if (last && keyBelongsTo(last.key, source.id)) {
      sourceSnapshot = last.snapshots.find((snap) => snap.id === source.id) ?? sourceSnapshot;
      set({ undo: stack.slice(0, -1) });
    }
    push({ label: "confirm", snapshots: [sourceSnapshot, ...chosen.map((row) => before.get(row.id)!)] });
    set({ rows, related: null });
    touch();
    afterConfirm(changed.map((row) => row.id));
  }

  function startNewCategory(row: StagingRow, query: string): void {
    closePicker();
    const flow = flowTypeOf(row);
    if (flow === "inflow") set({ incomeWarning: { rowId: row.id, query } });
    else set({ newCategory: { rowId: row.id, flow, query } });
  }

  function continueIncome(): void {
    const warning = get().incomeWarning;
    if (!warning) return;
    set({ incomeWarning: null, newCategory: { rowId: warning.rowId, flow: "inflow", query: warning.query } });
  }

  /** Cancelling either dialog of a new category goes back to the picker with what was typed. */
  function backToPicker(): void {
    const s = get();
    const back = s.newCategory ?? s.incomeWarning;
    set({ newCategory: null, incomeWarning: null });
    if (!back || !newest(back.rowId)) return;
    if (s.activeId !== back.rowId) setActive(back.rowId);
    openPicker(back.rowId, "category", back.query === "" ? undefined : back.query);
  }

  async function createCategory(name: string): Promise<void> {
    const pending = get().newCategory;
    if (!pending) return;
    const category = await createOrGetCategory(activePersonId(), name, pending.flow, "personal", 1, null, null);
    set((s) => ({
      newCategory: null,
      categories: s.categories.some((c) => c.id === category.id) ? s.categories : [...s.categories, category],
    }));
    const row = newest(pending.rowId);
    if (!row) return;
    if (get().activeId !== row.id) setActive(row.id, "category");
    else set({ field: "category" });
    setCategory(row, category.id);
  }

  async function openSplit(row: StagingRow): Promise<void> {
    if (!get().batchId || isLocked(row)) return;
    closePicker();
    let drafts: DraftSplit[];
    try {
      drafts = toDrafts(await getStagedSplits(row.id));
    } catch (error) {
      set({ error: textOf(error), errorDetail: null });
      return;
    }
    set({ split: { row: newest(row.id) ?? row, drafts } });
  }

  async function saveSplit(splits: SplitInput[]): Promise<void> {
    const { batchId, split } = get();
    if (!batchId || !split) return;
    await setStagedSplitsOf(batchId, split.row.id, splits);
    await afterSplitSave();
  }

  async function afterSplitSave(): Promise<void> {
    const { batchId, split } = get();
    if (!batchId || !split) return;
    push({ label: "split", snapshots: [snapshotOf(split.row)], splitRestore: { rowId: split.row.id, drafts: split.drafts } });
    set({ split: null });
    touch();
    try {
      set({ rows: rowsOf(await getStagedRows(batchId)) });
    } catch (error) {
      set({ error: textOf(error), errorDetail: null });
    }
    await reloadSplitIds();
  }

  async function setStagedSplitsOf(batchId: string, rowId: Id, splits: SplitInput[]): Promise<void> {
    await setStagedSplits(batchId, rowId, splits);
  }

  async function clearSplit(): Promise<void> {
    const { batchId, split } = get();
    if (!batchId || !split) return;
    await setStagedSplitsOf(batchId, split.row.id, []);
    await afterSplitSave();
  }

  // ---- Intake ----

  async function parseText(text: string): Promise<void> {
    set({ error: null, errorDetail: null });
    try {
      const parsed = await parseCsv(activePersonId(), text);
      set({ batchId: parsed.batch_id, bank: parsed.detected_bank });
      const rows = rowsOf(await getStagedRows(parsed.batch_id));
      set({ rows, splitIds: EMPTY_IDS, touched: false });
      setStage("preview");
    } catch (error) {
      set({ error: textOf(error), errorDetail: null });
    }
  }

  async function chooseFile(file: File | undefined): Promise<void> {
    if (!file) return;
    if (get().accountId === null) {
      set({ error: env.dict().import.selectAccountFirst, errorDetail: null });
      return;
    }
    await parseText(decodeBankBytes(await file.arrayBuffer()));
  }

  async function dropPaths(paths: readonly string[]): Promise<void> {
    if (get().stage !== "upload" || useNavStore.getState().activeView !== "import") return;
    const path = paths[0];
    if (path === undefined) return;
    if (!hasReadableExtension(path)) {
      set({ error: env.dict().import.invalidFileType, errorDetail: null });
      return;
    }
    if (get().accountId === null) {
      set({ error: env.dict().import.selectAccountFirst, errorDetail: null });
      return;
    }
    let text: string;
    try {
      text = await readFileText(path);
    } catch (error) {
      set({ error: textOf(error), errorDetail: null });
      return;
    }
    await parseText(text);
  }

  async function loadCategories(): Promise<void> {
    try {
      await categoriesLoader.load();
    } catch (error) {
      // A failed load keeps the list the screen had.
      reportReadFailure(error);
    }
  }

  // ---- Commit, discard, reset ----

  async function commit(skipBeforeStart: boolean): Promise<void> {
    const { batchId, accountId } = get();
    if (!batchId || accountId === null) return;
    if (!(await ready())) return;
    let count: number;
    try {
      count = await commitImport(batchId, activePersonId(), accountId, skipBeforeStart);
    } catch (error) {
      // A refusal names the row that stopped it ("Row 7 has an invalid date"); that reason is shown too.
      set({ error: textOf(error), errorDetail: errorKind(error) === "validation" ? errorMessageOf(error) : null });
      return;
    }
    // The failure of an earlier attempt no longer holds.
    set({ importedCount: count, batchId: null, rows: [], splitIds: EMPTY_IDS, error: null, errorDetail: null, banner: false });
    setStage("done");
  }

  /**
   * Whether the batch may be thrown away, by a discard or by a profile switch: asked only when the person already
   * reviewed some of it.
   */
  async function mayThrowBatchAway(): Promise<boolean> {
    const { batchId, touched } = get();
    if (!batchId || !touched) return true;
    const dict = env.dict();
    set({ confirming: true });
    try {
      return await env.confirm({
        title: dict.import.discardTitle,
        message: dict.import.discardMessage,
        destructive: true,
        confirmLabel: dict.common.discard,
        cancelLabel: dict.common.cancel,
      });
    } finally {
      set({ confirming: false });
    }
  }

  async function startImport(): Promise<void> {
    const { batchId, accountId } = get();
    if (!batchId || accountId === null) return;
    if (!(await ready())) return;
    try {
      const check = await checkImportStartYear(batchId, activePersonId());
      if (check) {
        set({ startYear: { check, busy: false } });
        return;
      }
      await commit(false);
    } catch (error) {
      set({ error: textOf(error), errorDetail: null });
    }
  }

  const setStartYearBusy = (busy: boolean) =>
    set((s) => (s.startYear ? { startYear: { ...s.startYear, busy } } : {}));

  async function extendAndImport(): Promise<void> {
    const dialog = get().startYear;
    if (!dialog) return;
    setStartYearBusy(true);
    try {
      await extendPlanningStartYear(activePersonId(), dialog.check.earliest_year);
      await usePersonStore.getState().load();
      set({ startYear: null });
      await commit(false);
    } catch (error) {
      set({ error: textOf(error), errorDetail: null });
    } finally {
      setStartYearBusy(false);
    }
  }

  async function skipOldRows(): Promise<void> {
    if (!get().startYear) return;
    setStartYearBusy(true);
    set({ startYear: null });
    try {
      await commit(true);
    } catch (error) {
      set({ error: textOf(error), errorDetail: null });
    }
  }

  /** Throws the batch away; asks first when the user already reviewed some of it. */
  async function discard(): Promise<void> {
    const { batchId } = get();
    if (!batchId) return;
    if (!(await mayThrowBatchAway())) return;
    // Edits still on their way would otherwise reach a batch that no longer exists.
    await queue.flush();
    try {
      await discardImport(batchId);
    } catch (error) {
      set({ error: textOf(error), errorDetail: null });
      return;
    }
    if (get().batchId !== batchId) return;
    set({ batchId: null, rows: [], splitIds: EMPTY_IDS, touched: false });
    setStage("upload");
  }

  function resetScreen(): void {
    set({ batchId: null, bank: null, rows: [], error: null, errorDetail: null, importedCount: 0, splitIds: EMPTY_IDS, touched: false });
    setStage("upload");
  }

  function viewTransactions(): void {
    resetScreen();
    useNavStore.getState().setActiveView("tracking");
  }

  function profileChanged(): void {
    const batchId = get().batchId;
    if (batchId) {
      discardImport(batchId).catch((error: unknown) =>
        console.error("Failed to discard the staging batch on profile switch", error),
      );
      // Writes still queued for that batch would only fail against it now.
      queue.reset();
    }
    set({ batchId: null, rows: [], bank: null, error: null, errorDetail: null, importedCount: 0, splitIds: EMPTY_IDS, touched: false });
    setStage("upload");
    void loadCategories();
  }

  return {
    store,
    queue,
    newest,
    setActive,
    closePicker,
    setCategory,
    setType,
    toggleConfirm,
    commitRow,
    confirmProfileSwitch: mayThrowBatchAway,
    confirmAll,
    undo,
    reload,
    options,
    openPicker,
    accept,
    pick,
    clickRow,
    clickField,
    handleKey,
    undoKeyDecision,
    autoSelect,
    applyRelated,
    closeRelated: () => set({ related: null }),
    continueIncome,
    backToPicker,
    createCategory,
    openSplit,
    saveSplit,
    clearSplit,
    closeSplit: () => set({ split: null }),
    parseText,
    chooseFile,
    dropPaths,
    loadCategories,
    startImport,
    extendAndImport,
    skipOldRows,
    cancelStartYear: () => set({ startYear: null }),
    discard,
    resetScreen,
    viewTransactions,
    profileChanged,
    setTab: (tab: "new" | "history") => set({ tab }),
    setAccountId: (accountId: Id | null) => set({ accountId }),
    setError: (error: string | null) => set({ error, errorDetail: null }),
    setCategories: (categories: Category[]) => set({ categories }),
  };
}

function rowsOf(value: unknown): StagingRow[] {
  return value as StagingRow[];
}

function toDrafts(value: unknown): DraftSplit[] {
  return (value as DraftSplit[]).map((d) => ({ category_id: d.category_id, amount: d.amount, note: d.note ?? null }));
}

