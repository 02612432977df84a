// The option picker of the grid, the grid's keyboard, and a new category started from the picker.
import { createOrGetCategory, type Id } from "../../commands";
import { useNavStore } from "../../stores/nav";
import { activePersonId } from "../../stores/persons";
import { CLOSED_PICKER, isEditableTarget, optionTexts, type ImportContext } from "./controllerState";
import type { GridActions } from "./gridActions";
import { closedKeyAction, editQuery, moveHighlight, openKeyAction, stepRow } from "./keys";
import {
  currentOptionKey,
  displayOrder,
  firstOpenRow,
  flowTypeOf,
  hasCategory,
  isLocked,
  optionsFor,
  type Field,
  type PickerOption,
  type StagingRow,
} from "./rules";
import type { SplitActions } from "./splitActions";

export type PickerActions = ReturnType<typeof createPickerActions>;

export function createPickerActions(ctx: ImportContext, grid: GridActions, splits: SplitActions) {
  const { env, get, set, queue, review, choicePending, newest, dialogOpen, setActive, closePicker } = ctx;
  const { setCategory, setType, commitRow } = grid;
  const { openSplit } = splits;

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
      // Without an active row Shift+Tab leaves the rows for the batch's buttons and the page before them, and once
      // the focus is on a control outside the grid, Tab and Space are that control's: the page stays reachable.
      if (!["ArrowDown", "ArrowUp", "Tab", " "].includes(event.key)) return false;
      if (event.key === "Tab" && event.shiftKey) return false;
      if ((event.key === "Tab" || event.key === " ") && isOutsideControl(event.target)) return false;
      const first = firstOpenRow(review());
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
          const ids = displayOrder(review())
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

  /**
   * When no row is active in the preview stage, the first open row is; not while the person is still to say which
   * of a file's accounts is imported into, which is asked first.
   */
  function autoSelect(): boolean {
    const s = get();
    if (s.stage !== "preview" || s.rows.length === 0 || s.activeId !== null || choicePending()) return false;
    const first = firstOpenRow(review());
    if (!first) return false;
    setActive(first.id, "category");
    return true;
  }

  // ---- A new category from the picker ----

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
    const category = await createOrGetCategory({
      personId: activePersonId(),
      name,
      flowTypeGroup: pending.flow,
      scope: "personal",
      splitRatio: 1,
      sortOrder: null,
      color: null,
    });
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

  return {
    options,
    openPicker,
    accept,
    pick,
    clickRow,
    clickField,
    handleKey,
    undoKeyDecision,
    autoSelect,
    continueIncome,
    backToPicker,
    createCategory,
  };
}

/** A control of the page outside the staging grid that has the focus (a button, a link, a check box). */
function isOutsideControl(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement) || target === document.body) return false;
  return target.closest("button, a[href], input, [tabindex]") !== null && target.closest('[data-testid="staging-grid"]') === null;
}
