import { useEffect, useMemo, useRef, useState } from "react";
import {
  checkCommitmentOverlaps,
  copyBudgetsForward,
  deleteCommitment,
  lockMonth,
  previewBudgetsForward,
  setBudget,
  type Id,
} from "../../commands";
import { CommitmentDialog } from "../../components/CommitmentDialog";
import { PencilIcon } from "../../components/Icon";
import { initialOfCommitment, type CommitmentInitial } from "../../components/commitment";
import { useConfirm } from "../../components/ConfirmProvider";
import { fill, monthNames, useDictionary, useLanguage } from "../../i18n";
import { afterWrite, commandKey, queryClient, staleAfter, useCommand, useCommands } from "../../lib/query";
import { useCategories } from "../../data/categories";
import { usePersons } from "../../data/persons";
import { usePersonStore } from "../../stores/persons";
import { ConversionDialog, type BudgetOverlap } from "./ConversionDialog";
import { CopyForwardDialog, monthYear, type CopyForwardRequest } from "./CopyForwardDialog";
import { PlannerGrid } from "./Grid";
import { LinkPaymentsDialog } from "./LinkPaymentsDialog";
import { CommitmentsPanel, SuggestionsPanel } from "./Panels";
import {
  buildLookups,
  fillAllowed,
  nextMonth,
  planningStartYear,
  previousMonth,
  shownSuggestions,
  typicalByCategory,
  type Allocation,
  type Budget,
  type Commitment,
  type GridPosition,
  type Reserve,
  type Suggestion,
  type TrackedRow,
  type Typical,
  type YearMonth,
} from "./rules";
import { reportFailure, reportReadFailure, runWrite } from "../../lib/failures";

const BUDGET_STALE = staleAfter("budgets:updated", "budgets:locked");
const COMMITMENT_STALE = staleAfter("commitments:changed", "budgets:updated");

interface PlannerData {
  budgets: Budget[];
  tracked: TrackedRow[];
  previous: Map<number, Budget[]>;
  suggestions: Suggestion[];
  typical: Map<Id, Typical>;
  commitments: Commitment[];
  allocations: Allocation[];
  reserves: Reserve[];
  hasActiveDebts: boolean;
}

const NO_BUDGETS: Budget[] = [];

/** Everything the planner shows for a year, once the first answers are there (each is kept in the page's cache). */
function usePlannerData(personId: Id, activeYear: number, startYear: number): { data: PlannerData; loaded: boolean } {
  const yearArgs = { personId, year: activeYear };
  const budgets = useCommand("list_budgets_for_year", yearArgs).data;
  const tracked = useCommand("get_category_totals_for_year", yearArgs).data;
  const years = useMemo(() => {
    const list: number[] = [];
    for (let y = startYear; y < activeYear; y += 1) list.push(y);
    return list;
  }, [startYear, activeYear]);
  const earlier = useCommands(
    "list_budgets_for_year",
    years.map((year) => ({ personId, year })),
  );
  const suggestions = useCommand("suggest_recurring", { personId }).data;
  const typical = useCommand("category_typical_monthly", { personId }).data;
  const commitments = useCommand("list_commitments", { personId }).data;
  const allocations = useCommand("commitment_allocations", yearArgs).data;
  const reserves = useCommand("commitment_reserves", { personId }).data;
  const debts = useCommand("list_debts", { personId }).data;
  const earlierKey = earlier.map((b) => (b === undefined ? "-" : "+")).join("");
  // A part is a new value only when its answer is: a reload then redraws only what actually changed.
  /* eslint-disable react-hooks/exhaustive-deps -- each part follows only the answers it is made of */
  const previous = useMemo(() => new Map(years.map((y, i) => [y, earlier[i] ?? NO_BUDGETS])), [years, ...earlier]);
  const typicalMap = useMemo(() => typicalByCategory(typical ?? []), [typical]);
  const hasActiveDebts = useMemo(() => (debts ?? []).some((d) => d.is_active === true), [debts]);
  /* eslint-enable react-hooks/exhaustive-deps */
  const data = useMemo<PlannerData>(
    () => ({
      budgets: (budgets as Budget[] | undefined) ?? NO_BUDGETS,
      tracked: (tracked as TrackedRow[] | undefined) ?? [],
      previous,
      suggestions: (suggestions as Suggestion[] | undefined) ?? [],
      typical: typicalMap,
      commitments: (commitments as Commitment[] | undefined) ?? [],
      allocations: (allocations as Allocation[] | undefined) ?? [],
      reserves: (reserves as Reserve[] | undefined) ?? [],
      hasActiveDebts,
    }),
    [budgets, tracked, previous, suggestions, typicalMap, commitments, allocations, reserves, hasActiveDebts],
  );
  const loaded = [budgets, tracked, suggestions, typical, commitments, allocations, reserves, debts].every((a) => a !== undefined) && !earlierKey.includes("-");
  return { data, loaded };
}

const headButton = { fontSize: 13, padding: "4px 10px", border: "1px solid var(--rule)", borderRadius: 999 } as const;

export function PlannerScreen() {
  const dict = useDictionary();
  const t = dict.planner;
  const names = monthNames(useLanguage());
  const confirm = useConfirm();
  const personId = usePersonStore((s) => s.activePersonId);
  const { persons } = usePersons();
  const { categories, loaded: categoriesLoaded } = useCategories();
  const currentYear = new Date().getFullYear();
  const startYear = planningStartYear(persons.find((p) => p.id === personId)?.planning_start_year, currentYear);

  const [activeYear, setActiveYear] = useState(currentYear);
  const [editMode, setEditMode] = useState(false);
  const [showPrevious, setShowPrevious] = useState(false);
  const [focused, setFocused] = useState<number | null>(null);
  const [commitmentDialog, setCommitmentDialog] = useState<CommitmentInitial | null>(null);
  const [conversion, setConversion] = useState<{ overlaps: BudgetOverlap[]; categoryId: Id } | null>(null);
  const [linking, setLinking] = useState<Commitment | null>(null);
  const [copyRequest, setCopyRequest] = useState<CopyForwardRequest | null>(null);
  // The grid's keyboard stop lives here, so that it is where it was when a year has loaded and the grid is back.
  const [gridPosition, setGridPosition] = useState<GridPosition | null>(null);
  const [gridFocus, setGridFocus] = useState(false);
  const placeInGrid = (position: GridPosition, focus: boolean) => {
    setGridPosition(position);
    if (focus) setGridFocus(true);
  };
  // A month opened from its head takes the focus into the month panel, on its lock.
  const lockButton = useRef<HTMLButtonElement>(null);
  const [panelFocus, setPanelFocus] = useState(false);
  useEffect(() => {
    if (!panelFocus || !lockButton.current) return;
    lockButton.current.focus();
    setPanelFocus(false);
  }, [panelFocus, focused]);
  const backToHead = (month: number) => placeInGrid({ row: "head", col: month }, true);

  const { data, loaded } = usePlannerData(personId, activeYear, startYear);

  const lookups = useMemo(
    () => buildLookups(data.budgets, data.tracked, data.allocations, data.commitments),
    [data.budgets, data.tracked, data.allocations, data.commitments],
  );

  const saveCell = (categoryId: Id, month: number, cents: number) => {
    const year = activeYear;
    const write = async () => {
      const result = await setBudget(personId, categoryId, year, month, cents);
      // Show the stored value at once; the load that follows brings the rest of the grid up to date.
      queryClient.setQueryData<Budget[]>(commandKey("list_budgets_for_year", { personId, year }), (budgets) => {
        const others = (budgets ?? []).filter((b) => !(b.category_id === categoryId && b.month === month));
        const old = budgets?.find((b) => b.category_id === categoryId && b.month === month);
        return [...others, { id: old?.id ?? -1, category_id: categoryId, year, month, planned_amount: cents, is_locked: old?.is_locked ?? false }];
      });
      return result;
    };
    afterWrite(write, BUDGET_STALE).catch((error) => {
      console.error("Failed to set budget:", error);
      reportFailure(error);
    });
  };

  const toggleLock = (month: number) => {
    afterWrite(() => lockMonth(personId, activeYear, month, !lookups.locked(month)), BUDGET_STALE).catch((error) => {
      console.error("Failed to toggle lock:", error);
      reportFailure(error);
    });
  };

  const openCopy = async (source: YearMonth, target: YearMonth) => {
    try {
      const [wouldCopy, wouldSkip] = await previewBudgetsForward(personId, source.year, source.month, target.year, target.month);
      setCopyRequest({ source, target, wouldCopy, wouldSkip });
    } catch {
      // Without a preview the copy still runs, never overwriting what is already there.
      await runWrite(() => afterWrite(() => copyBudgetsForward(personId, source.year, source.month, target.year, target.month, false), BUDGET_STALE));
    }
  };

  const afterCommitmentSave = async (saved: { id: Id; categoryId: Id }) => {
    setCommitmentDialog(null);
    try {
      const overlaps = await checkCommitmentOverlaps(personId, saved.id, activeYear);
      if (overlaps.length > 0) setConversion({ overlaps, categoryId: saved.categoryId });
    } catch (error) {
      // Without the overlap check the commitment is saved all the same; nothing is converted.
      reportReadFailure(error);
    }
  };

  const removeCommitment = async (c: Commitment) => {
    const yes = await confirm({
      message: fill(t.deleteCommitmentConfirm, "name", c.name),
      confirmLabel: dict.common.delete,
      destructive: true,
    });
    if (!yes) return;
    await runWrite(() => afterWrite(() => deleteCommitment(c.id), COMMITMENT_STALE));
  };

  if (!categoriesLoaded || !loaded) {
    return <p style={{ padding: "32px 40px", color: "var(--color-ink-mute)" }}>{dict.common.loading}</p>;
  }

  const suggestions = shownSuggestions(data.suggestions);
  const focusedLocked = focused !== null && lookups.locked(focused);
  const focusedYm = focused !== null ? { year: activeYear, month: focused } : null;
  const canGoBack = activeYear > startYear;

  return (
    <section style={{ padding: "20px 32px 64px" }}>
      <header className="flex flex-wrap items-center gap-3" style={{ paddingBottom: 10, borderBottom: "1px solid var(--rule)" }}>
        <h1 className="font-display" style={{ fontSize: 30, margin: 0 }}>
          {t.activeYear}: <span data-testid="active-year">{activeYear}</span>
        </h1>
        <button
          type="button"
          aria-label={t.previousYear}
          disabled={!canGoBack}
          onClick={() => setActiveYear(activeYear - 1)}
          style={{ ...headButton, opacity: canGoBack ? 1 : 0.3, cursor: canGoBack ? "pointer" : "default" }}
        >
          ◀
        </button>
        <button type="button" aria-label={t.nextYear} onClick={() => setActiveYear(activeYear + 1)} style={headButton}>
          ▶
        </button>
        <span className="flex-1" />
        <button type="button" style={headButton} onClick={() => setCommitmentDialog({})}>
          + {t.addCommitment}
        </button>
        <button
          type="button"
          aria-pressed={editMode}
          onClick={() => setEditMode(!editMode)}
          style={{
            ...headButton,
            color: editMode ? "var(--color-paper)" : "var(--color-ink-2)",
            background: editMode ? "var(--color-sage)" : "transparent",
            borderColor: editMode ? "var(--color-sage)" : "var(--rule)",
          }}
        >
          <span className="inline-flex items-center gap-1.5">
            <PencilIcon size={14} strokeWidth={1.6} />
            {editMode ? t.editing : dict.common.edit}
          </span>
        </button>
      </header>

      {data.commitments.length > 0 && (
        <CommitmentsPanel
          commitments={data.commitments}
          reserves={data.reserves}
          categories={categories}
          onLink={setLinking}
          onEdit={(c) => setCommitmentDialog(initialOfCommitment(c))}
          onDelete={(c) => void removeCommitment(c)}
        />
      )}
      {suggestions.length > 0 && (
        <SuggestionsPanel
          suggestions={suggestions}
          onPlan={(s) =>
            setCommitmentDialog({
              name: s.counterparty,
              categoryId: s.suggested_category_id ?? undefined,
              amountCents: s.typical_amount,
              period: "monthly",
              startDate: s.first_seen,
            })
          }
        />
      )}

      {focusedYm && (
        <div
          data-testid="focus-bar"
          role="group"
          aria-label={monthYear(focusedYm, names)}
          onKeyDown={(e) => {
            if (e.key !== "Escape") return;
            e.preventDefault();
            backToHead(focusedYm.month);
          }}
          className="mt-3 flex flex-wrap items-center gap-3 rounded-lg"
          style={{ background: "var(--color-paper-2)", padding: "8px 12px", fontSize: 13 }}
        >
          <strong style={{ fontWeight: 500 }}>{monthYear(focusedYm, names)}</strong>
          {focusedLocked && (
            <span role="img" title={t.lockedBadge} aria-label={t.lockedBadge} style={{ width: 7, height: 7, borderRadius: 9, background: "var(--color-terracotta)" }} />
          )}
          <button
            ref={lockButton}
            type="button"
            onClick={() => toggleLock(focusedYm.month)}
            className="rounded-full px-3 py-0.5"
            style={{
              border: `1px solid ${focusedLocked ? "var(--color-terracotta)" : "var(--rule)"}`,
              color: focusedLocked ? "var(--color-terracotta)" : "var(--color-ink-2)",
            }}
          >
            {focusedLocked ? t.focusUnlock : t.focusLock}
          </button>
          {(() => {
            const allowed = fillAllowed(focusedYm, focusedLocked, startYear);
            const source = previousMonth(focusedYm);
            return (
              <button
                type="button"
                disabled={!allowed}
                title={allowed ? `${monthYear(source, names)} → ${monthYear(focusedYm, names)}` : undefined}
                onClick={() => void openCopy(source, focusedYm)}
                className="rounded-full px-3 py-0.5"
                style={{ border: "1px solid var(--rule)", opacity: allowed ? 1 : 0.4, cursor: allowed ? "pointer" : "not-allowed" }}
              >
                ⟵ {t.fillFromPrev}
              </button>
            );
          })()}
          <button
            type="button"
            title={`${monthYear(focusedYm, names)} → ${monthYear(nextMonth(focusedYm), names)}`}
            onClick={() => void openCopy(focusedYm, nextMonth(focusedYm))}
            className="rounded-full px-3 py-0.5"
            style={{ border: "1px solid var(--rule)" }}
          >
            {t.copyForwardTitle} ⟶
          </button>
          <span className="flex-1" />
          <button
            type="button"
            aria-label={t.closeFocus}
            title={t.closeFocus}
            onClick={() => {
              setFocused(null);
              backToHead(focusedYm.month);
            }}
            style={{ color: "var(--color-ink-mute)" }}
          >
            ✕
          </button>
        </div>
      )}

      <PlannerGrid
        personId={personId}
        activeYear={activeYear}
        startYear={startYear}
        currentYear={currentYear}
        categories={categories}
        lookups={lookups}
        previous={data.previous}
        typical={data.typical}
        hasActiveDebts={data.hasActiveDebts}
        editMode={editMode}
        showPrevious={showPrevious}
        focused={focused}
        onTogglePrevious={() => setShowPrevious(!showPrevious)}
        onOpenYear={(year) => {
          setActiveYear(year);
          setGridFocus(true);
        }}
        onOpenNextYear={() => {
          setActiveYear(activeYear + 1);
          setShowPrevious(true);
          setFocused(null);
          setGridFocus(true);
        }}
        onFocus={(m) => {
          setFocused(focused === m ? null : m);
          if (focused !== m) setPanelFocus(true);
        }}
        onSave={saveCell}
        active={gridPosition}
        onActive={placeInGrid}
        wantFocus={gridFocus}
        onFocusPlaced={() => setGridFocus(false)}
        onYearStep={(delta) => {
          if (delta < 0 && !canGoBack) return;
          setActiveYear(activeYear + delta);
          setGridFocus(true);
        }}
      />

      {commitmentDialog && (
        <CommitmentDialog
          personId={personId}
          initial={commitmentDialog}
          categories={categories}
          onClose={() => setCommitmentDialog(null)}
          onSaved={(saved) => void afterCommitmentSave(saved)}
        />
      )}
      {conversion && (
        <ConversionDialog
          overlaps={conversion.overlaps}
          categoryId={conversion.categoryId}
          onClose={() => setConversion(null)}
          onApplied={() => setConversion(null)}
        />
      )}
      {linking && (
        <LinkPaymentsDialog
          commitment={linking}
          onClose={() => setLinking(null)}
          onSaved={() => setLinking(null)}
        />
      )}
      {copyRequest && (
        <CopyForwardDialog
          request={copyRequest}
          onClose={() => setCopyRequest(null)}
          onCopied={() => setCopyRequest(null)}
        />
      )}
    </section>
  );
}
