// The dialogs that change several things of a row at once: its splits, and the rows related to it.
import { getStagedRows, getStagedSplits, setStagedRows, setStagedSplits, type Id, type SplitInput } from "../../commands";
import { rowsOf, toDrafts, type ImportContext } from "./controllerState";
import { isLocked, keyBelongsTo, snapshotOf, type DraftSplit, type RowSnapshot, type StagingRow } from "./rules";

export type SplitActions = ReturnType<typeof createSplitActions>;

export function createSplitActions(ctx: ImportContext) {
  const { get, set, newest, touch, push, closePicker, ready, failDirect, showFailure, reloadSplitIds, afterConfirm } = ctx;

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

  async function openSplit(row: StagingRow): Promise<void> {
    if (!get().batchId || isLocked(row)) return;
    closePicker();
    let drafts: DraftSplit[];
    try {
      drafts = toDrafts(await getStagedSplits(row.id));
    } catch (error) {
      showFailure(error);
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
      showFailure(error);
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

  return {
    applyRelated,
    closeRelated: () => set({ related: null }),
    openSplit,
    saveSplit,
    clearSplit,
    closeSplit: () => set({ split: null }),
  };
}
