// The import screen's controller: its state (controllerState.ts) and every action on it, made in groups along
// the screen's seams: the grid's edits, the picker and keyboard, the split and related-rows dialogs, and intake
// with commit.
import { createCommitActions } from "./commitActions";
import { createImportContext, type ImportEnv } from "./controllerState";
import { createGridActions } from "./gridActions";
import { createPickerActions } from "./pickerActions";
import { createSplitActions } from "./splitActions";

export { optionTexts } from "./controllerState";
export type { ImportEnv, ImportState, PickerState, RelatedProposal, RelatedState, Stage } from "./controllerState";

export type ImportController = ReturnType<typeof createImportController>;

export function createImportController(env: ImportEnv) {
  const ctx = createImportContext(env);
  const grid = createGridActions(ctx);
  const splits = createSplitActions(ctx);
  const picker = createPickerActions(ctx, grid, splits);
  const intake = createCommitActions(ctx);
  return {
    store: ctx.store,
    queue: ctx.queue,
    newest: ctx.newest,
    setActive: ctx.setActive,
    closePicker: ctx.closePicker,
    ...grid,
    ...splits,
    ...picker,
    ...intake,
  };
}
