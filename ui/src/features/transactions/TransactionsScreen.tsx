import { useEffect, useMemo, useRef, useState } from "react";
import {
  checkManualDuplicates,
  extendPlanningStartYear,
  getTransactionTags,
  setTransactionTags,
  type Tag,
  type TagsById,
  type Id,
  type Transaction,
} from "../../commands";
import { useConfirm } from "../../components/ConfirmProvider";
import { useIncrementalList } from "../../components/useIncrementalList";
import { focusOnceShown } from "../../components/useFocusTrap";
import { fill, useDictionary } from "../../i18n";
import { stepMonth } from "../../lib/dates";
import { errorKind, useErrorText } from "../../lib/errors";
import { useCommand } from "../../lib/query";
import { formatMoney } from "../../lib/money";
import { currentAccounts, useAccounts } from "../../data/accounts";
import { useCategories } from "../../data/categories";
import { transactionWrites, useShownPeriod } from "../../data/transactions";
import { afterProfileWrite, currentPersons } from "../../data/persons";
import { usePersonStore } from "../../stores/persons";
import { useTransactionStore } from "../../stores/transactions";
import { dayMonthYear, DuplicateDialog, StartYearDialog, type ManualDuplicate } from "./dialogs";
import { amountCents, buildCreateCmd, buildUpdateCmd, emptyForm, formFromTransaction, type TransactionFormValues } from "./form";
import { EMPTY_FILTERS, hasActiveFilters, INITIAL_SORT, lookupsOf, toggleSort, visibleTransactions, type Filters } from "./list";
import { FilterBar, TotalsPanel } from "./ListParts";
import { BulkRecategorizeDialog } from "./BulkRecategorizeDialog";
import { TagsTab } from "./TagsTab";
import { TransactionForm } from "./TransactionForm";
import { TransactionList } from "./TransactionList";
import type { RowActions } from "./TransactionRow";
import { TabButton, TransactionsToolbar } from "./TransactionsToolbar";
import { TransactionSplitEditor } from "./TransactionSplitEditor";
import { reportReadFailure, runWrite } from "../../lib/failures";

// The screen's side margins: 56 px from a 1200 px window up, narrowing to 32 px at the smallest window.
const SCREEN_GUTTER = "clamp(32px, calc((100vw - 900px) * 0.08 + 32px), 56px)";

interface Editing {
  tx: Transaction;
  initial: TransactionFormValues;
  /** False when the transaction's tags could not be read: the form then starts without them. */
  tagsKnown: boolean;
}

const sameIds = (a: readonly Id[], b: readonly Id[]) => a.length === b.length && a.every((id, i) => id === b[i]);

interface StartYearRequest {
  year: number;
  boundary: number | null;
  values: TransactionFormValues;
  target: Transaction | null;
}

interface DuplicateRequest {
  values: TransactionFormValues;
  matches: ManualDuplicate[];
  busy: boolean;
  error: string | null;
}

const NO_TAGS: Tag[] = [];
const NO_TAG_MAP: TagsById = {};
const activeId = () => usePersonStore.getState().activePersonId;

export function TransactionsScreen() {
  const dict = useDictionary();
  const t = dict.transactions;
  const errorText = useErrorText();
  const confirm = useConfirm();
  const personId = usePersonStore((s) => s.activePersonId);
  const { year, month, yearView, searchQuery } = useTransactionStore();
  const { transactions, totals, loaded } = useShownPeriod();
  const { categories, loaded: categoriesLoaded } = useCategories();
  const { accounts } = useAccounts();
  const [adding, setAdding] = useState<TransactionFormValues | null>(null);
  const screen = useRef<HTMLElement>(null);
  // After a create whose tags failed, the add form edits the created transaction, so a retry cannot duplicate it.
  const [addTarget, setAddTarget] = useState<Transaction | null>(null);
  const [addError, setAddError] = useState<string | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [editError, setEditError] = useState<string | null>(null);
  const [duplicate, setDuplicate] = useState<DuplicateRequest | null>(null);
  const [startYear, setStartYear] = useState<StartYearRequest | null>(null);
  const [filters, setFilters] = useState<Filters>(EMPTY_FILTERS);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const [sort, setSort] = useState(INITIAL_SORT);
  const [expandedId, setExpandedId] = useState<number | null>(null);
  const [bulk, setBulk] = useState<Transaction | null>(null);
  const [tab, setTab] = useState<"transactions" | "tags">("transactions");
  const [splitTarget, setSplitTarget] = useState<Transaction | null>(null);
  // The profile's tags, for the form and the filters.
  const tags = useCommand("list_tags", { personId }).data ?? NO_TAGS;

  // The tags of the listed transactions, read for each new list; tags written after a save make them stale.
  const transactionIds = useMemo(() => transactions.map((tx) => tx.id), [transactions]);
  const tagMap = useCommand("batch_transaction_tags", { transactionIds }, { enabled: transactionIds.length > 0 }).data ?? NO_TAG_MAP;

  // A profile switch leaves no half-finished add of the other profile.
  const seenPerson = useRef(personId);
  useEffect(() => {
    if (seenPerson.current !== personId) {
      seenPerson.current = personId;
      setAddError(null);
      setAdding(null);
      setAddTarget(null);
      setEditing(null);
      setDuplicate(null);
      setStartYear(null);
      setFilters(EMPTY_FILTERS);
      setExpandedId(null);
      setBulk(null);
      setSplitTarget(null);
    }
  }, [personId]);

  const closeAdd = () => {
    setAdding(null);
    setAddTarget(null);
    setAddError(null);
    setDuplicate(null);
  };

  /** Saves once; resolves true when saved, false when nothing was sent or the start-year dialog took over. */
  const save = async (values: TransactionFormValues, target: Transaction | null, allowBeforeStart: boolean): Promise<boolean> => {
    const cents = amountCents(values);
    if (cents === null || values.account_id === 0) return false;
    const store = transactionWrites;
    let saved: Transaction;
    try {
      saved = target
        ? await store.update(buildUpdateCmd(values, target, cents, allowBeforeStart))
        : await store.create(buildCreateCmd(values, activeId(), cents, allowBeforeStart));
    } catch (error) {
      if (errorKind(error) !== "before_start_year") throw error;
      const boundary = currentPersons().find((p) => p.id === activeId())?.planning_start_year ?? null;
      setStartYear({ year: Number(values.date.slice(0, 4)), boundary, values, target });
      return false;
    }
    // After the save the focus goes to the saved row once the list shows it (or to the add button when the row
    // lies outside what is shown), not to the page's start.
    const view = screen.current;
    focusOnceShown(
      () => view?.querySelector<HTMLElement>(`[data-transaction-id="${saved.id}"]`) ?? null,
      () => view?.querySelector<HTMLElement>("[data-add-transaction]") ?? null,
    );
    // Tags that were never read are not rewritten as none: only a change the person made is written then.
    const unreadTags = target !== null && editing?.tx.id === target.id && !editing.tagsKnown && sameIds(values.tag_ids, editing.initial.tag_ids);
    if ((target !== null && !unreadTags) || (target === null && values.tag_ids.length > 0)) {
      try {
        await setTransactionTags(saved.id, values.tag_ids);
      } catch (error) {
        if (target === null) setAddTarget(saved);
        throw error;
      }
    }
    return true;
  };

  const finishSaved = (target: Transaction | null) => {
    if (editing && target && editing.tx.id === target.id) setEditing(null);
    else closeAdd();
  };

  /**
   * The save the start-year dialog asks for. The dialog stays until it answers; a failure closes it and is shown
   * under the form, which stays open, so that a retry from there never stores the transaction a second time.
   */
  const saveFromStartYear = async (request: StartYearRequest, allowBeforeStart: boolean) => {
    const closeDialog = () => setStartYear((current) => (current === request ? null : current));
    try {
      const saved = await save(request.values, request.target, allowBeforeStart);
      closeDialog();
      if (saved) finishSaved(request.target);
    } catch (error) {
      closeDialog();
      if (editing && request.target && editing.tx.id === request.target.id) setEditError(errorText(error));
      else setAddError(errorText(error));
    }
  };

  const submitAdd = async (values: TransactionFormValues) => {
    setAddError(null);
    const cents = amountCents(values);
    if (addTarget === null && cents !== null) {
      const person = activeId();
      let matches: ManualDuplicate[];
      try {
        const counterparty = values.counterparty.trim() || null;
        matches = (await checkManualDuplicates(person, values.date, cents, values.flow_type, counterparty, null)) as ManualDuplicate[];
      } catch (error) {
        setAddError(errorText(error));
        return;
      }
      if (activeId() !== person) return;
      if (matches.length > 0) {
        setDuplicate({ values, matches, busy: false, error: null });
        return;
      }
    }
    try {
      if (await save(values, addTarget, false)) closeAdd();
    } catch (error) {
      setAddError(errorText(error));
    }
  };

  const submitEdit = async (values: TransactionFormValues) => {
    if (!editing) return;
    setEditError(null);
    try {
      if (await save(values, editing.tx, false)) setEditing(null);
    } catch (error) {
      setEditError(errorText(error));
    }
  };

  const saveDuplicateAnyway = async () => {
    if (!duplicate || duplicate.busy) return;
    setDuplicate({ ...duplicate, busy: true, error: null });
    try {
      const saved = await save(duplicate.values, addTarget, false);
      setDuplicate(null);
      if (saved) closeAdd();
    } catch (error) {
      setDuplicate((d) => d && { ...d, busy: false, error: errorText(error) });
    }
  };

  const startEdit = async (tx: Transaction) => {
    let tagIds: Id[] | null = null;
    try {
      tagIds = (await getTransactionTags(tx.id)).map((tag) => tag.id);
    } catch (error) {
      reportReadFailure(error);
    }
    setEditError(null);
    setEditing({ tx, initial: formFromTransaction(tx, tagIds ?? []), tagsKnown: tagIds !== null });
  };

  const remove = async (tx: Transaction) => {
    const yes = await confirm({ message: t.deleteConfirm, confirmLabel: dict.common.delete, destructive: true });
    if (!yes) return;
    await runWrite(() => transactionWrites.delete(tx.id));
  };

  const categoryName = (id: number) => categories.find((c) => c.id === id)?.name ?? "";
  const summaryOf = (values: TransactionFormValues) => {
    const cents = amountCents(values);
    return [dayMonthYear(values.date), cents !== null ? formatMoney(cents) : values.amount, values.counterparty.trim() || categoryName(values.category_id)]
      .filter((part) => part !== "")
      .join(" · ");
  };
  const step = (delta: 1 | -1) => {
    if (yearView) {
      useTransactionStore.getState().setYearView(year + delta);
      return;
    }
    const next = stepMonth(year, month, delta);
    useTransactionStore.getState().setMonth(next.year, next.month);
  };
  const lookups = useMemo(() => lookupsOf(categories, accounts, tagMap), [categories, accounts, tagMap]);
  const visible = useMemo(() => visibleTransactions(transactions, searchQuery, filters, sort, lookups), [transactions, searchQuery, filters, sort, lookups]);
  const filtered = hasActiveFilters(filters);
  const countLine = [
    visible.length === 1 ? t.resultCountOne : fill(t.resultCountMany, "count", visible.length),
    searchQuery !== "" ? fill(t.resultMatching, "query", searchQuery) : filtered ? t.resultFiltered : "",
  ]
    .filter(Boolean)
    .join(" ");
  // About a screenful of rows at a time: a keystroke in the search box redraws only what can be seen.
  const [rowStep] = useState(() => Math.max(20, Math.ceil(window.innerHeight / 40) + 5));
  const { shown, sentinel, more } = useIncrementalList(visible, rowStep);
  const onSort = (field: Parameters<typeof toggleSort>[1]) => setSort((current) => toggleSort(current, field));

  const formProps = {
    categories,
    accounts,
    tags,
    personId,
  };

  // Stable handlers for the rows, so a row is drawn again only when its own transaction or state changes.
  const handlers = useRef<Omit<RowActions, "toggle">>(null!);
  handlers.current = { edit: (tx) => void startEdit(tx), split: setSplitTarget, remove: (tx) => void remove(tx), applyToAll: setBulk };
  const rowActions = useMemo<RowActions>(
    () => ({
      toggle: (id) => setExpandedId((current) => (current === id ? null : id)),
      edit: (tx) => handlers.current.edit(tx),
      split: (tx) => handlers.current.split(tx),
      remove: (tx) => handlers.current.remove(tx),
      applyToAll: (tx) => handlers.current.applyToAll(tx),
    }),
    [],
  );

  // Until both stores have answered once the screen has nothing to show; later reloads keep it standing.
  const [ready, setReady] = useState(false);
  useEffect(() => {
    if (loaded && categoriesLoaded) setReady(true);
  }, [loaded, categoriesLoaded]);
  if (!ready && (!loaded || !categoriesLoaded)) {
    return (
      <section style={{ padding: "32px 56px" }}>
        <p data-testid="transactions-loading" style={{ fontSize: 14, color: "var(--color-ink-mute)" }}>
          {dict.common.loading}
        </p>
      </section>
    );
  }

  return (
    <section ref={screen} style={{ padding: `20px ${SCREEN_GUTTER} 64px` }}>
      {/* The tab bar shows the view's name; the heading names it for assistive technology and keeps the outline. */}
      <h1 className="sr-only">{t.title}</h1>
      <div role="tablist" className="flex gap-6" style={{ borderBottom: "1px solid var(--rule)" }}>
        <TabButton selected={tab === "transactions"} onSelect={() => setTab("transactions")}>
          {t.title}
        </TabButton>
        <TabButton selected={tab === "tags"} onSelect={() => setTab("tags")}>
          {dict.tags.title}
        </TabButton>
      </div>
      {tab === "tags" ? (
        <div className="mx-auto mt-6" style={{ maxWidth: 960 }}>
          <TagsTab />
        </div>
      ) : (
      <div className="mx-auto mt-6" style={{ maxWidth: 960 }}>
      <TransactionsToolbar
        year={year}
        month={month}
        yearView={yearView}
        onStep={step}
        onSelectMonth={(y, m) => useTransactionStore.getState().setMonth(y, m)}
        onSelectYear={(y) => useTransactionStore.getState().setYearView(y)}
        searchQuery={searchQuery}
        onSearch={(query) => useTransactionStore.getState().setSearch(query)}
        filtered={filtered}
        filtersOpen={filtersOpen}
        onToggleFilters={() => setFiltersOpen(!filtersOpen)}
        onAdd={
          adding
            ? null
            : () => {
                setEditing(null);
                setAddError(null);
                setAdding(emptyForm(currentAccounts()));
              }
        }
      />

      {filtersOpen && (
        <div className="mt-4">
          <FilterBar filters={filters} onChange={setFilters} accounts={accounts} categories={categories} tags={tags} />
        </div>
      )}
      <div className="mt-5">
        <TotalsPanel totals={totals} />
      </div>

      {adding && (
        <div className="mt-6">
          <TransactionForm
            {...formProps}
            initial={adding}
            submitLabel={addTarget ? dict.common.save : dict.common.add}
            error={addError}
            onSubmit={submitAdd}
            onCancel={closeAdd}
          />
        </div>
      )}

      <TransactionList
        loaded={loaded}
        visible={visible}
        shown={shown}
        more={more}
        sentinel={sentinel}
        sort={sort}
        onSort={onSort}
        emptyText={searchQuery !== "" || filtered ? dict.common.noResults : t.noTransactions}
        countLine={countLine}
        editingId={editing?.tx.id ?? null}
        editForm={
          editing && (
            <TransactionForm
              {...formProps}
              initial={editing.initial}
              submitLabel={dict.common.save}
              error={editError}
              onSubmit={submitEdit}
              onCancel={() => setEditing(null)}
            />
          )
        }
        lookups={lookups}
        expandedId={expandedId}
        rowActions={rowActions}
      />
      </div>
      )}

      {splitTarget && (
        <TransactionSplitEditor
          tx={splitTarget}
          categories={categories}
          onClose={() => setSplitTarget(null)}
        />
      )}
      {bulk && bulk.counterparty && (
        <BulkRecategorizeDialog
          personId={personId}
          counterparty={bulk.counterparty}
          categoryId={bulk.category_id}
          categoryName={categoryName(bulk.category_id)}
          onClose={() => setBulk(null)}
        />
      )}
      {duplicate && (
        <DuplicateDialog
          summary={summaryOf(duplicate.values)}
          matches={duplicate.matches}
          busy={duplicate.busy}
          error={duplicate.error}
          onBack={() => {
            setDuplicate(null);
            setAddError(null);
          }}
          onSaveAnyway={() => void saveDuplicateAnyway()}
        />
      )}
      {startYear && (
        <StartYearDialog
          year={startYear.year}
          boundary={startYear.boundary}
          onCancel={() => setStartYear(null)}
          onExtend={async () => {
            const request = startYear;
            // A refused extension keeps the dialog, which shows the failure.
            await afterProfileWrite(() => extendPlanningStartYear(activeId(), request.year));
            await saveFromStartYear(request, false);
          }}
          onSaveAnyway={() => saveFromStartYear(startYear, true)}
        />
      )}
    </section>
  );
}
