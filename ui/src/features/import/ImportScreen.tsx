// The import screen: a bank export goes from the upload stage through the review of its staged rows (preview)
// to the done stage. The screen's state and actions live in its controller; this file draws the stages.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { useStore } from "zustand";
import { getStagedSplits, type Account, type FlowType } from "../../commands";
import { useConfirm } from "../../components/ConfirmProvider";
import { SplitEditor } from "../../components/SplitEditor";
import { fill, useDictionary, type Dictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { centsToInput } from "../../lib/money";
import { onFileDrag, onFileDrop } from "../../shell";
import { createActiveAccount, useAccounts } from "../../data/accounts";
import { useCategories } from "../../data/categories";
import { useNavStore } from "../../stores/nav";
import { guardProfileSwitch, usePersonStore } from "../../stores/persons";
import { createImportController, type ImportController, type ImportEnv } from "./controller";
import { ApplyRelatedDialog, ImportStartYearDialog, IncomeWarningDialog, NewCategoryDialog } from "./dialogs";
import { ImportHistory } from "./ImportHistory";
import { CleanedLinesNotice } from "./notices";
import {
  accountRemembering,
  bankLabel,
  commitDoneText,
  confirmAllText,
  FILE_CHOOSER_ACCEPT,
  flowTypeOf,
  holdsSeveralAccounts,
  isMatched,
  otherAccountRows,
  rowsTakingPart,
  summaryOf,
  unreadableLinesText,
  type StagingRow,
} from "./rules";
import { StagingGrid } from "./StagingGrid";

const pill: CSSProperties = { fontSize: 13, padding: "6px 14px", borderRadius: 9999, border: "1px solid var(--rule)", background: "transparent", color: "var(--color-ink-2)" };

export function ImportScreen() {
  const dict = useDictionary();
  const confirm = useConfirm();
  // The account list is kept fresh by the cache while the screen lives; the selection follows it.
  const { accounts, loaded: accountsLoaded } = useAccounts();
  const env = useRef<{ dict: Dictionary; confirm: typeof confirm; accounts: readonly Account[] }>({ dict, confirm, accounts });
  env.current = { dict, confirm, accounts };
  const [controller] = useState<ImportController>(() => {
    const bound: ImportEnv = {
      dict: () => env.current.dict,
      confirm: (request) => env.current.confirm(request),
      accounts: () => env.current.accounts,
    };
    return createImportController(bound);
  });
  const { store } = controller;
  const stage = useStore(store, (s) => s.stage);
  const error = useStore(store, (s) => s.error);
  const errorDetail = useStore(store, (s) => s.errorDetail);
  const banner = useStore(store, (s) => s.banner);
  const rowCount = useStore(store, (s) => s.rows.length);
  const personId = usePersonStore((s) => s.activePersonId);

  // Ctrl+Z first: it may have to stop the key before anything else hears it.
  useEffect(() => {
    const onUndoKey = (event: KeyboardEvent) => {
      const decision = controller.undoKeyDecision(event);
      if (decision === "pass") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (decision === "undo") void controller.undo();
    };
    const onKey = (event: KeyboardEvent) => {
      if (controller.handleKey(event)) event.preventDefault();
    };
    window.addEventListener("keydown", onUndoKey, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onUndoKey, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [controller]);

  // The review's pickers work on the profile's categories as the cache has them.
  const { categories } = useCategories();
  useEffect(() => controller.setCategories(categories), [controller, categories]);
  useEffect(() => {
    if (!accountsLoaded) return;
    const selected = store.getState().accountId;
    if (accounts.length === 0) controller.setAccountId(null);
    else if (accounts.length === 1) controller.setAccountId(accounts[0]!.id);
    else if (selected !== null && !accounts.some((a) => a.id === selected)) controller.setAccountId(null);
  }, [controller, store, accounts, accountsLoaded]);

  // Also runs once when the screen is built: there is no batch yet.
  useEffect(() => controller.profileChanged(), [controller, personId]);
  // The screen stays built once opened, so a reviewed batch is asked about whichever screen the switch comes from.
  useEffect(() => guardProfileSwitch(() => controller.confirmProfileSwitch()), [controller]);

  useEffect(() => {
    if (stage !== "preview") return;
    if (controller.autoSelect()) {
      document.querySelector<HTMLElement>('[data-testid="staging-grid"]')?.focus({ preventScroll: true });
    }
  }, [controller, stage, rowCount]);

  return (
    <section style={{ padding: "32px 56px 64px", maxWidth: 1180, color: "var(--color-ink)" }}>
      <h1 className="font-display" style={{ fontSize: 40, lineHeight: 1.1, margin: 0 }}>
        {dict.import.title}
      </h1>
      <p style={{ fontSize: 13.5, color: "var(--color-ink-mute)", margin: "6px 0 20px" }}>{dict.import.subtitle}</p>
      {error && (
        <div
          role="alert"
          data-testid="import-error"
          className="mb-4 rounded-lg"
          style={{ padding: "9px 14px", fontSize: 13, border: "1px solid var(--color-terracotta)", color: "var(--color-terracotta)", background: "var(--color-paper-2)" }}
        >
          {error}
          {errorDetail && (
            <div data-testid="import-error-detail" style={{ marginTop: 4, fontFamily: "var(--font-mono)", fontSize: 12, color: "var(--color-ink-2)" }}>
              {errorDetail}
            </div>
          )}
        </div>
      )}
      {banner && (
        <div
          data-testid="write-failed"
          className="mb-4 flex items-center justify-between gap-4 rounded-lg"
          style={{ padding: "9px 14px", fontSize: 13, color: "var(--color-terracotta)", background: "var(--color-paper-2)", border: "1px solid var(--rule)" }}
        >
          <span>{dict.import.writeFailed}</span>
          <button type="button" style={{ ...pill, borderColor: "var(--color-terracotta)", color: "var(--color-terracotta)" }} onClick={() => void controller.reload()}>
            {dict.import.reloadStaged}
          </button>
        </div>
      )}
      {stage === "upload" && <UploadStage controller={controller} dict={dict} />}
      {stage === "preview" && <PreviewStage controller={controller} dict={dict} />}
      {stage === "done" && <DoneStage controller={controller} dict={dict} />}
    </section>
  );
}

interface StageProps {
  controller: ImportController;
  dict: Dictionary;
}

function UploadStage({ controller, dict }: StageProps) {
  const t = dict.import;
  const { store } = controller;
  const tab = useStore(store, (s) => s.tab);
  const [dragging, setDragging] = useState(false);

  // While the upload stage is shown, the window's drops are this screen's; a late registration is undone at once.
  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    void onFileDrop((drop) => {
      setDragging(false);
      void controller.dropPaths(drop.paths);
    }).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    const over = (event: DragEvent) => {
      event.preventDefault();
      setDragging(true);
    };
    const leave = (event: DragEvent) => {
      if (event.relatedTarget === null) setDragging(false);
    };
    const dropped = (event: DragEvent) => {
      event.preventDefault();
      setDragging(false);
    };
    // In the window the shell takes file drags itself and tells the page when one comes over the window and when
    // it leaves; the drop area lights meanwhile, while this is the shown view.
    let stopDrag: (() => void) | null = null;
    void onFileDrag((kind) => {
      if (kind === "leave") setDragging(false);
      else if (useNavStore.getState().activeView === "import") setDragging(true);
    }).then((unlisten) => {
      if (gone) unlisten();
      else stopDrag = unlisten;
    });
    window.addEventListener("dragover", over);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", dropped);
    return () => {
      gone = true;
      stop?.();
      stopDrag?.();
      window.removeEventListener("dragover", over);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", dropped);
    };
  }, [controller]);

  return (
    <div>
      <div className="mb-5 flex gap-2">
        {(["new", "history"] as const).map((id) => {
          const chosen = tab === id;
          return (
            <button
              key={id}
              type="button"
              aria-pressed={chosen}
              onClick={() => controller.setTab(id)}
              style={{ ...pill, borderColor: chosen ? "var(--color-ink)" : "var(--rule)", color: chosen ? "var(--color-ink)" : "var(--color-ink-2)", background: chosen ? "var(--rule-soft)" : "transparent" }}
            >
              {id === "new" ? t.newImport : t.history}
            </button>
          );
        })}
      </div>
      {tab === "history" ? (
        <>
          <ImportHistory />
          <DownloadHelp dict={dict} />
        </>
      ) : (
        <NewImport controller={controller} dict={dict} dragging={dragging} />
      )}
    </div>
  );
}

const ADD_ACCOUNT = "__add";

function NewImport({ controller, dict, dragging }: StageProps & { dragging: boolean }) {
  const t = dict.import;
  const { store } = controller;
  const errorText = useErrorText();
  const accountId = useStore(store, (s) => s.accountId);
  const { accounts, loaded } = useAccounts();
  const [quick, setQuick] = useState(false);
  const [name, setName] = useState("");
  const [bank, setBank] = useState("");
  const nameField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (quick) nameField.current?.focus();
  }, [quick]);

  const create = async () => {
    const typed = name.trim();
    try {
      const account = await createActiveAccount(typed === "" ? dict.finances.accountPlaceholder : typed, bank.trim(), "current");
      controller.setAccountId(account.id);
      setName("");
      setBank("");
      setQuick(false);
    } catch (failure) {
      controller.setError(errorText(failure));
    }
  };

  const quickKey = (event: React.KeyboardEvent) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void create();
    } else if (event.key === "Escape") {
      event.preventDefault();
      setQuick(false);
    }
  };

  const field: CSSProperties = { fontSize: 13.5, padding: "7px 10px", borderRadius: 8, border: "1px solid var(--rule)", background: "var(--color-paper)", color: "var(--color-ink)" };
  const label: CSSProperties = { fontSize: 12, color: "var(--color-ink-mute)", display: "block", marginBottom: 4 };
  const lit = dragging && accountId !== null;

  return (
    <div>
      <div className="mb-5">
        <label htmlFor="import-account" style={{ ...label, fontSize: 13, color: "var(--color-ink-2)", fontWeight: 500 }}>
          {dict.transactions.account}
        </label>
        <select
          id="import-account"
          value={accountId === null ? "" : String(accountId)}
          onChange={(e) => {
            const value = e.target.value;
            if (value === ADD_ACCOUNT) setQuick(true);
            else controller.setAccountId(value === "" ? null : Number(value));
          }}
          style={{ ...field, minWidth: 280 }}
        >
          <option value="">{t.selectAccount}</option>
          {accounts.map((account) => (
            <option key={account.id} value={String(account.id)}>
              {account.name}
              {account.bank_name ? ` (${account.bank_name})` : ""}
            </option>
          ))}
          <option value={ADD_ACCOUNT}>+ {dict.common.add}...</option>
        </select>
        {loaded && accounts.length === 0 && !quick && (
          <p style={{ fontSize: 13, color: "var(--color-ink-mute)", margin: "8px 0 0" }}>{t.noAccountsCreateFirst}</p>
        )}
      </div>
      {quick && (
        <div data-testid="quick-account" className="mb-5 flex flex-wrap items-end gap-3 rounded-lg" style={{ padding: 14, border: "1px solid var(--rule)", background: "var(--color-paper-2)" }}>
          <div>
            <label htmlFor="quick-account-name" style={label}>{t.name}</label>
            <input id="quick-account-name" ref={nameField} value={name} placeholder={dict.finances.accountPlaceholder} onChange={(e) => setName(e.target.value)} onKeyDown={quickKey} style={field} />
          </div>
          <div>
            <label htmlFor="quick-account-bank" style={label}>{t.bankLabel}</label>
            <input id="quick-account-bank" value={bank} placeholder={t.bankPlaceholder} onChange={(e) => setBank(e.target.value)} onKeyDown={quickKey} style={field} />
          </div>
          <button type="button" style={{ ...pill, borderColor: "var(--color-ink)", color: "var(--color-ink)" }} onClick={() => void create()}>
            {dict.common.add}
          </button>
          <button type="button" style={{ ...pill, border: "none" }} onClick={() => setQuick(false)}>
            {dict.common.cancel}
          </button>
        </div>
      )}
      <div
        data-testid="drop-zone"
        data-drag-over={lit}
        aria-disabled={accountId === null}
        className="flex flex-col items-center justify-center gap-2 rounded-xl text-center"
        style={{
          padding: "44px 24px",
          border: `2px dashed ${lit ? "var(--color-sage)" : "var(--rule)"}`,
          background: lit ? "var(--color-paper-2)" : "transparent",
          opacity: accountId === null ? 0.5 : 1,
          pointerEvents: accountId === null ? "none" : "auto",
          transition: "border-color 120ms, background 120ms",
        }}
      >
        <span style={{ fontSize: 16, color: "var(--color-ink)" }}>{t.dropCsv}</span>
        <span style={{ fontSize: 12.5, color: "var(--color-ink-mute)" }}>{t.supportedBanks}</span>
        <label className="mt-2 cursor-pointer" style={{ ...pill, borderColor: "var(--color-ink)", color: "var(--color-ink)" }}>
          {t.browseFiles}
          {/* Hidden from sight only: Tab reaches it, and Enter or Space opens the desktop's file chooser. */}
          <input
            type="file"
            accept={FILE_CHOOSER_ACCEPT}
            data-testid="file-chooser"
            className="sr-only"
            onChange={(e) => {
              const file = e.target.files?.[0];
              e.target.value = "";
              void controller.chooseFile(file);
            }}
          />
        </label>
      </div>
      <DownloadHelp dict={dict} />
    </div>
  );
}

/** The link that shows or hides the guide to the banks' exports, on both tabs. */
function DownloadHelp({ dict }: { dict: Dictionary }) {
  const [guide, setGuide] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setGuide(!guide)} className="mt-4" style={{ fontSize: 13, border: "none", background: "transparent", color: "var(--color-indigo)", padding: 0, textDecoration: "underline" }}>
        {dict.import.howToDownload}
      </button>
      {guide && <DownloadGuide dict={dict} />}
    </>
  );
}

function DownloadGuide({ dict }: { dict: Dictionary }) {
  const t = dict.import;
  const banks: [string, string[]][] = [
    ["ING", [t.guideIng1, t.guideIng2, t.guideIng3, t.guideIng4]],
    ["Rabobank", [t.guideRabo1, t.guideRabo2, t.guideRabo3, t.guideRabo4]],
    ["ABN AMRO", [t.guideAbn1, t.guideAbn2, t.guideAbn3, t.guideAbn4]],
  ];
  return (
    <div data-testid="download-guide" className="mt-3 rounded-xl" style={{ padding: "16px 20px", border: "1px solid var(--rule)", background: "var(--color-paper-2)" }}>
      <h2 style={{ fontSize: 15, fontWeight: 500, margin: "0 0 10px" }}>{t.downloadGuideTitle}</h2>
      <div className="grid gap-5" style={{ gridTemplateColumns: "repeat(auto-fit, minmax(240px, 1fr))" }}>
        {banks.map(([bank, steps]) => (
          <div key={bank}>
            <h3 style={{ fontSize: 13, fontWeight: 600, margin: "0 0 6px" }}>{bank}</h3>
            <ol style={{ margin: 0, paddingLeft: 18, fontSize: 12.5, lineHeight: 1.55, color: "var(--color-ink-2)", listStyle: "decimal" }}>
              {steps.map((step) => (
                <li key={step}>{step}</li>
              ))}
            </ol>
          </div>
        ))}
      </div>
    </div>
  );
}

function PreviewStage({ controller, dict }: StageProps) {
  const t = dict.import;
  const { store } = controller;
  const rows = useStore(store, (s) => s.rows);
  const bank = useStore(store, (s) => s.bank);
  const cleanedLines = useStore(store, (s) => s.cleanedLines);
  const undoCount = useStore(store, (s) => s.undo.length);
  const accountId = useStore(store, (s) => s.accountId);
  const categories = useStore(store, (s) => s.categories);
  const related = useStore(store, (s) => s.related);
  const newCategory = useStore(store, (s) => s.newCategory);
  const incomeWarning = useStore(store, (s) => s.incomeWarning);
  const split = useStore(store, (s) => s.split);
  const startYear = useStore(store, (s) => s.startYear);
  const confirmAllNote = useStore(store, (s) => s.confirmAllNote);
  const unreadableLines = useStore(store, (s) => s.unreadableLines);
  const own = useStore(store, (s) => s.ownAccount);
  const fileAccounts = useStore(store, (s) => s.fileAccounts);
  const { accounts } = useAccounts();
  const summaryRef = useRef<HTMLDivElement>(null);
  const reviewed = rowsTakingPart(rows, own);
  const summary = summaryOf(reviewed);
  const matched = reviewed.filter(isMatched).length;
  const elsewhere = otherAccountRows(rows, own).length;
  const pending = holdsSeveralAccounts(fileAccounts) && own === null;
  const blocked = (summary.confirmed === 0 && matched === 0) || accountId === null || pending;
  const account = accounts.find((a) => a.id === accountId);
  const quiet: CSSProperties = { ...pill, padding: "5px 12px" };

  return (
    <div>
      <div ref={summaryRef} data-testid="import-summary" className="mb-2 flex flex-wrap items-center justify-between gap-3">
        <p style={{ fontSize: 13.5, color: "var(--color-ink-2)", margin: 0 }}>
          {bank !== null && (
            <>
              <b style={{ fontWeight: 600, color: "var(--color-ink)" }}>{bankLabel(bank, t.unknownBank)}</b>
              {" · "}
            </>
          )}
          {summary.rows} {t.rows} · {summary.confirmed} {t.confirmed} · {summary.duplicates} {t.duplicates}
          {elsewhere > 0 && ` · ${fill(t.otherAccountRows, "count", elsewhere)}`}
          {summary.needCategory > 0 && (
            <span style={{ color: "var(--color-terracotta)" }}>
              {" · "}
              {summary.needCategory} {summary.needCategory === 1 ? t.counterparty : t.counterparties} {t.needCategory}
            </span>
          )}
          {account && <span style={{ color: "var(--color-ink-mute)" }}> → {account.name}</span>}
        </p>
        <div className="flex items-center gap-2">
          {undoCount > 0 && (
            <button type="button" title="Ctrl+Z" style={quiet} onClick={() => void controller.undo()}>
              ↩ {t.undo}
            </button>
          )}
          <button type="button" style={quiet} onClick={() => void controller.confirmAll()}>
            {t.confirmAll}
          </button>
          <button type="button" style={{ ...quiet, color: "var(--color-terracotta)", borderColor: "var(--color-terracotta)" }} onClick={() => void controller.discard()}>
            {dict.common.discard}
          </button>
          <button
            type="button"
            disabled={blocked}
            title={pending ? t.chooseAccountFirst : undefined}
            onClick={() => void controller.startImport()}
            style={{
              ...quiet,
              background: "var(--color-ink)",
              color: "var(--color-paper)",
              borderColor: "var(--color-ink)",
              opacity: blocked ? 0.35 : 1,
            }}
          >
            {t.importCount} {summary.confirmed}
          </button>
        </div>
      </div>
      {holdsSeveralAccounts(fileAccounts) && <FileAccountChoice controller={controller} dict={dict} account={account} accounts={accounts} />}
      {unreadableLines.length > 0 && (
        <p data-testid="unreadable-lines" role="status" style={{ fontSize: 12.5, color: "var(--color-terracotta)", margin: "0 0 6px" }}>
          {unreadableLinesText(unreadableLines, t)}
        </p>
      )}
      <CleanedLinesNotice lines={cleanedLines} dict={dict} />
      {confirmAllNote && (
        <p data-testid="confirm-all-note" role="status" style={{ fontSize: 12.5, color: "var(--color-terracotta)", margin: "0 0 6px" }}>
          {confirmAllText(confirmAllNote, t)}
        </p>
      )}
      <p style={{ fontSize: 11.5, color: "var(--color-ink-faint)", margin: "0 0 10px" }}>{t.keyboardHint}</p>
      <StagingGrid controller={controller} dict={dict} summary={summaryRef} />
      {related && (
        <ApplyRelatedDialog related={related} categories={categories} onApply={controller.applyRelated} onClose={controller.closeRelated} />
      )}
      {incomeWarning && <IncomeWarningDialog onContinue={controller.continueIncome} onCancel={controller.backToPicker} />}
      {newCategory && <NewCategoryDialog query={newCategory.query} onCreate={controller.createCategory} onCancel={controller.backToPicker} />}
      {startYear && (
        <ImportStartYearDialog
          check={startYear.check}
          busy={startYear.busy}
          onExtend={() => void controller.extendAndImport()}
          onSkip={() => void controller.skipOldRows()}
          onCancel={controller.cancelStartYear}
        />
      )}
      {split && <StagedSplitEditor controller={controller} row={split.row} />}
    </div>
  );
}

/**
 * Of a download of several own accounts, which one the chosen account is: a radio group of the file's numbers with
 * their row counts. While nothing is chosen it has the focus; Tab goes on to the rows.
 */
function FileAccountChoice({ controller, dict, account, accounts }: StageProps & { account: Account | undefined; accounts: readonly Account[] }) {
  const t = dict.import;
  const { store } = controller;
  const fileAccounts = useStore(store, (s) => s.fileAccounts);
  const own = useStore(store, (s) => s.ownAccount);
  const group = useRef<HTMLFieldSetElement>(null);
  useEffect(() => {
    if (store.getState().ownAccount === null) group.current?.querySelector<HTMLInputElement>("input")?.focus();
  }, [store]);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key !== "Tab" || event.shiftKey || own === null) return;
    event.preventDefault();
    controller.enterRows();
    document.querySelector<HTMLElement>('[data-testid="staging-grid"]')?.focus({ preventScroll: true });
  };

  return (
    <fieldset
      ref={group}
      data-testid="file-accounts"
      onKeyDown={onKeyDown}
      className="mb-3 rounded-lg"
      style={{ padding: "10px 14px", border: `1px solid ${own === null ? "var(--color-terracotta)" : "var(--rule)"}`, background: "var(--color-paper-2)" }}
    >
      <legend style={{ fontSize: 13, fontWeight: 500, color: "var(--color-ink)", padding: "0 4px" }}>
        {fill(fill(t.whichAccount, "count", fileAccounts.length), "account", account?.name ?? "")}
      </legend>
      <div className="flex flex-wrap gap-x-6 gap-y-1.5" style={{ marginTop: 2 }}>
        {fileAccounts.map((file) => {
          const before = accountRemembering(accounts, file.number, account?.id ?? null);
          return (
            <label key={file.number} className="flex cursor-pointer items-center gap-2" style={{ fontSize: 13, color: "var(--color-ink-2)" }}>
              <input
                type="radio"
                name="own-account"
                value={file.number}
                checked={own === file.number}
                onChange={() => controller.chooseOwnAccount(file.number)}
                style={{ accentColor: "var(--color-sage)" }}
              />
              <span className="font-mono" style={{ color: "var(--color-ink)" }}>
                {file.number}
              </span>
              <span>· {file.row_count === 1 ? t.fileAccountOneRow : fill(t.fileAccountRows, "count", file.row_count)}</span>
              {before && <span style={{ color: "var(--color-ink-mute)" }}>· {fill(t.importedBefore, "account", before.name)}</span>}
            </label>
          );
        })}
      </div>
      <p style={{ fontSize: 12, color: "var(--color-ink-mute)", margin: "6px 0 0" }}>{t.whichAccountHint}</p>
    </fieldset>
  );
}

/** The shared split dialog bound to one staged bank row. */
function StagedSplitEditor({ controller, row }: { controller: ImportController; row: StagingRow }) {
  const categories = useStore(controller.store, (s) => s.categories);
  const amount = Math.abs(row.parsed_amount ?? 0);
  return (
    <SplitEditor
      flowType={flowTypeOf(row) as FlowType}
      parentAmount={amount}
      categories={categories}
      load={async () => {
        const drafts = await getStagedSplits(row.id);
        if (drafts.length > 0) {
          return { rows: drafts.map((d) => ({ category_id: d.category_id, amount: centsToInput(d.amount) })), hadSplits: true };
        }
        return {
          rows: [
            { category_id: row.suggested_category_id ?? 0, amount: centsToInput(amount) },
            { category_id: 0, amount: "" },
          ],
          hadSplits: false,
        };
      }}
      onSave={controller.saveSplit}
      onClear={controller.clearSplit}
      onClose={controller.closeSplit}
    />
  );
}

function DoneStage({ controller, dict }: StageProps) {
  const t = dict.import;
  const committed = useStore(controller.store, (s) => s.committed);
  // The import button that had the focus is gone with the review: the focus goes to what comes next.
  const next = useRef<HTMLButtonElement>(null);
  useEffect(() => next.current?.focus(), []);
  return (
    <div data-testid="import-done" className="rounded-xl" style={{ padding: "28px 32px", border: "1px solid var(--rule)", background: "var(--color-paper-2)" }}>
      <p className="font-display" style={{ fontSize: 34, color: "var(--color-sage)", margin: 0 }}>
        {commitDoneText(committed, t)}
      </p>
      <p style={{ fontSize: 13.5, color: "var(--color-ink-2)", margin: "8px 0 20px" }}>{t.mappingsSaved}</p>
      <div className="flex gap-2">
        <button
          ref={next}
          type="button"
          style={{ ...pill, background: "var(--color-ink)", color: "var(--color-paper)", borderColor: "var(--color-ink)" }}
          onClick={controller.viewTransactions}
        >
          {t.viewTransactions}
        </button>
        <button type="button" style={pill} onClick={controller.resetScreen}>
          {t.importAnother}
        </button>
      </div>
    </div>
  );
}

