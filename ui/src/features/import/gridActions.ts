// The grid's edits of staged rows: category and type, confirming, undo and reloading the batch.
import { getStagedRows, getStagedSplits, setStagedRowAndSplits, setStagedRows, type Id } from "../../commands";
import { CLOSED_PICKER, EMPTY_IDS, GRID_CLEARED, rowsOf, toDrafts, type ImportContext } from "./controllerState";
import {
  coalescingKey,
  confirmAllPlan,
  firstOpenRow,
  flowOfChoice,
  flowTypeOf,
  hasCategory,
  isLocked,
  leftCount,
  patchOf,
  relatedRows,
  restorePatch,
  snapshotOf,
  type DraftSplit,
  type StagedRowPatch,
  type StagingRow,
  type TypeChoice,
} from "./rules";

export type GridActions = ReturnType<typeof createGridActions>;

export function createGridActions(ctx: ImportContext) {
  const { env, get, set, queue, review, newest, selectionKey, touch, push, replaceRow } = ctx;
  const { setActive, ready, failDirect, showFailure, reloadSplitIds, afterConfirm } = ctx;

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
      showFailure(error);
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
    const related = relatedRows(review(), row, get().splitIds);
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
    if (!batchId) return;
    const { targets, left } = confirmAllPlan(review());
    const note = leftCount(left) > 0 ? { confirmed: targets.length, ...left } : null;
    if (targets.length === 0) {
      set({ confirmAllNote: note });
      return;
    }
    try {
      const rows = await setStagedRows(
        batchId,
        targets.map((row) => patchOf(row, { is_confirmed: true })),
      );
      push({ label: "confirmAll", snapshots: targets.map(snapshotOf) });
      set({ rows: rowsOf(rows), confirmAllNote: note });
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
      set((s) => ({ rows, undo: s.undo.filter((e) => e !== entry), flash: EMPTY_IDS, confirmAllNote: null }));
      setActive(firstOpenRow(review())?.id ?? null);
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
      showFailure(error);
    }
  }

  return { setCategory, setType, toggleConfirm, commitRow, confirmAll, undo, reload };
}
