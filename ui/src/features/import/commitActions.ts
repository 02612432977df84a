// Reading a bank file into a staging batch, and what ends a batch: the commit with its start-year check, a discard,
// a reset, a profile switch.
import {
  checkImportStartYear,
  commitImport,
  discardImport,
  extendPlanningStartYear,
  getStagedRows,
  parseCsv,
  readFileText,
  type Category,
  type Id,
  type ImportCommitResult,
  type ImportParseResult,
} from "../../commands";
import { fill } from "../../i18n";
import { errorKind, errorMessageOf } from "../../lib/errors";
import { afterWrite } from "../../lib/query";
import { afterTransactionWrite } from "../../data/transactions";
import { useNavStore } from "../../stores/nav";
import { afterProfileWrite } from "../../data/persons";
import { activePersonId } from "../../stores/persons";
import { EMPTY_IDS, NOTHING_COMMITTED, rowsOf, type ImportContext } from "./controllerState";
import {
  decodeBankBytes,
  firstOpenRow,
  hasReadableExtension,
  holdsSeveralAccounts,
  leftUnconfirmedCount,
  preselectedNumber,
  rememberedElsewhere,
} from "./rules";

export type CommitActions = ReturnType<typeof createCommitActions>;

export function createCommitActions(ctx: ImportContext) {
  const { env, get, set, textOf, queue, review, choicePending, setStage, setActive, ready, showFailure } = ctx;
  // ---- Intake ----

  /**
   * A file of one own account whose number another account was imported from is most likely that account's: it
   * is staged into this one only when the person says so.
   */
  async function mayStageInto(parsed: ImportParseResult, accountId: Id | null): Promise<boolean> {
    const accounts = env.accounts?.() ?? [];
    const other = rememberedElsewhere(parsed.file_accounts, accounts, accountId);
    if (!other) return true;
    const here = accounts.find((a) => a.id === accountId)?.name ?? "";
    const t = env.dict().import;
    const message = fill(fill(fill(t.elsewhereMessage, "number", parsed.file_accounts[0]!.number), "other", other.name), "account", here);
    set({ confirming: true });
    try {
      return await env.confirm({
        title: t.elsewhereTitle,
        message,
        confirmLabel: fill(t.elsewhereConfirm, "account", here),
        cancelLabel: env.dict().common.cancel,
      });
    } finally {
      set({ confirming: false });
    }
  }

  async function parseText(text: string): Promise<void> {
    set({ error: null, errorDetail: null });
    const accountId = get().accountId;
    try {
      const parsed = await parseCsv(activePersonId(), text, accountId);
      if (!(await mayStageInto(parsed, accountId))) {
        // Staging is how the file's accounts come to light; a file not meant for this account leaves nothing.
        await discardImport(parsed.batch_id);
        return;
      }
      const remembered = (env.accounts?.() ?? []).find((a) => a.id === accountId)?.import_account_number ?? null;
      set({
        batchId: parsed.batch_id,
        bank: parsed.detected_bank,
        unreadableLines: parsed.unreadable_lines,
        cleanedLines: parsed.cleaned_lines,
        fileAccounts: parsed.file_accounts,
        ownAccount: preselectedNumber(parsed.file_accounts, remembered),
      });
      const rows = rowsOf(await getStagedRows(parsed.batch_id));
      set({ rows, splitIds: EMPTY_IDS, touched: false });
      setStage("preview");
    } catch (error) {
      showFailure(error);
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
      showFailure(error);
      return;
    }
    await parseText(text);
  }

  // ---- The account a download of several is imported into ----

  /** Which of the file's own accounts is imported into; the rows under review follow at once. */
  function chooseOwnAccount(number: string): void {
    if (!get().fileAccounts.some((a) => a.number === number) || get().ownAccount === number) return;
    set({ ownAccount: number, confirmAllNote: null });
    const active = get().activeId;
    if (active !== null && !review().some((row) => row.id === active)) setActive(firstOpenRow(review())?.id ?? null);
  }

  /** From the question of the file's accounts to the rows: the first open row becomes the active one. */
  function enterRows(): void {
    if (get().activeId === null) setActive(firstOpenRow(review())?.id ?? null);
  }

  /** The number the commit and its checks are told: only a file of several accounts needs one. */
  const ownAccountSent = (): string | null => (holdsSeveralAccounts(get().fileAccounts) ? get().ownAccount : null);

  // ---- Commit, discard, reset ----

  async function commit(skipBeforeStart: boolean): Promise<void> {
    const { batchId, accountId } = get();
    if (!batchId || accountId === null) return;
    if (!(await ready())) return;
    let committed: ImportCommitResult;
    const own = ownAccountSent();
    const { fileAccounts } = get();
    const number = own ?? (fileAccounts.length === 1 ? fileAccounts[0]!.number : null);
    const remembered = (env.accounts?.() ?? []).find((a) => a.id === accountId)?.import_account_number ?? null;
    const write = () => afterTransactionWrite(() => commitImport(batchId, activePersonId(), accountId, skipBeforeStart, own));
    try {
      // The account then remembers the number it was imported from: its card and the next file's choice show it.
      committed = number !== null && number !== remembered ? await afterWrite(write, ["list_accounts"]) : await write();
    } catch (error) {
      // A refusal names the row that stopped it ("Row 7 has an invalid date"); that reason is shown too.
      set({ error: textOf(error), errorDetail: errorKind(error) === "validation" ? errorMessageOf(error) : null });
      return;
    }
    // The failure of an earlier attempt no longer holds.
    set({ committed, batchId: null, rows: [], splitIds: EMPTY_IDS, error: null, errorDetail: null, banner: false });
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

  /** Committing throws the rows left unconfirmed away with the batch: asked first when there are any. */
  async function mayLeaveRowsOut(): Promise<boolean> {
    const left = leftUnconfirmedCount(review());
    if (left === 0) return true;
    const t = env.dict().import;
    set({ confirming: true });
    try {
      return await env.confirm({
        title: t.leaveOutTitle,
        message: (left === 1 ? t.leaveOutOne : t.leaveOutMany).replace("{count}", String(left)),
        destructive: true,
        confirmLabel: t.leaveOutConfirm,
        cancelLabel: env.dict().common.cancel,
      });
    } finally {
      set({ confirming: false });
    }
  }

  async function startImport(): Promise<void> {
    const { batchId, accountId } = get();
    if (!batchId || accountId === null || choicePending()) return;
    if (!(await ready())) return;
    if (!(await mayLeaveRowsOut())) return;
    try {
      const check = await checkImportStartYear(batchId, activePersonId(), ownAccountSent());
      if (check) {
        set({ startYear: { check, busy: false } });
        return;
      }
      await commit(false);
    } catch (error) {
      showFailure(error);
    }
  }

  const setStartYearBusy = (busy: boolean) =>
    set((s) => (s.startYear ? { startYear: { ...s.startYear, busy } } : {}));

  async function extendAndImport(): Promise<void> {
    const dialog = get().startYear;
    if (!dialog) return;
    setStartYearBusy(true);
    try {
      await afterProfileWrite(() => extendPlanningStartYear(activePersonId(), dialog.check.earliest_year));
      set({ startYear: null });
      await commit(false);
    } catch (error) {
      showFailure(error);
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
      showFailure(error);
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
      showFailure(error);
      return;
    }
    if (get().batchId !== batchId) return;
    set({ batchId: null, rows: [], splitIds: EMPTY_IDS, touched: false });
    setStage("upload");
  }

  function resetScreen(): void {
    set({ batchId: null, bank: null, cleanedLines: [], rows: [], error: null, errorDetail: null, committed: NOTHING_COMMITTED, splitIds: EMPTY_IDS, touched: false });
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
    set({ batchId: null, rows: [], bank: null, cleanedLines: [], error: null, errorDetail: null, committed: NOTHING_COMMITTED, splitIds: EMPTY_IDS, touched: false });
    setStage("upload");
  }

  return {
    confirmProfileSwitch: mayThrowBatchAway,
    parseText,
    chooseOwnAccount,
    enterRows,
    chooseFile,
    dropPaths,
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
