import { useEffect, useMemo, useRef, useState } from "react";
import {
  categoryTypicalMonthly,
  checkCommitmentOverlaps,
  commitmentAllocations,
  commitmentReserves,
  copyBudgetsForward,
  deleteCommitment,
  getCategoryTotalsForYear,
  listBudgetsForYear,
  listCommitments,
  listDebts,
  lockMonth,
  previewBudgetsForward,
  setBudget,
  suggestRecurring,
  type Id,
} from "../../commands";
import { CommitmentDialog } from "../../components/CommitmentDialog";
import { initialOfCommitment, type CommitmentInitial } from "../../components/commitment";
import { useConfirm } from "../../components/ConfirmProvider";
import { fill, monthNames, useDictionary, useLanguage } from "../../i18n";
import { useQuery, writeMark } from "../../lib/query";
import { useCategoryStore } from "../../stores/categories";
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
  type Reserve,
  type Suggestion,
  type TrackedRow,
  type Typical,
  type YearMonth,
} from "./rules";
import { reportFailure, reportReadFailure, runWrite } from "../../lib/failures";

const RELOAD_EVENTS = [
  "budgets:updated",
  "budgets:locked",
  "transactions:created",
  "transactions:updated",
  "transactions:deleted",
  "categories:changed",
  "commitments:changed",
] as const;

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

const EMPTY: PlannerData = {
  budgets: [],
  tracked: [],
  previous: new Map(),
  suggestions: [],
  typical: new Map(),
  commitments: [],
  allocations: [],
  reserves: [],
  hasActiveDebts: false,
};

const headButton = { fontSize: 13, padding: "4px 10px", border: "1px solid var(--rule)", borderRadius: 999 } as const;

export function PlannerScreen() {
  const dict = useDictionary();
  const t = dict.planner;
  const names = monthNames(useLanguage());
  const confirm = useConfirm();
  const personId = usePersonStore((s) => s.activePersonId);
  const persons = usePersonStore((s) => s.persons);
  const categories = useCategoryStore((s) => s.categories);
  const categoriesLoaded = useCategoryStore((s) => s.loaded);
  const currentYear = new Date().getFullYear();
  const startYear = planningStartYear(persons.find((p) => p.id === personId)?.planning_start_year, currentYear);

  const [activeYear, setActiveYear] = useState(currentYear);
  const [editMode, setEditMode] = useState(false);
  const [showPrevious, setShowPrevious] = useState(false);
  const [focused, setFocused] = useState<number | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [data, setData] = useState<PlannerData>(EMPTY);
  const [commitmentDialog, setCommitmentDialog] = useState<CommitmentInitial | null>(null);
  const [conversion, setConversion] = useState<{ overlaps: BudgetOverlap[]; categoryId: Id } | null>(null);
  const [linking, setLinking] = useState<Commitment | null>(null);
  const [copyRequest, setCopyRequest] = useState<CopyForwardRequest | null>(null);
  const seen = useRef<Partial<Record<keyof PlannerData, string>>>({});

  useEffect(() => {
    if (!categoriesLoaded) void useCategoryStore.getState().load().catch(reportReadFailure);
  }, [categoriesLoaded]);

  const loadPlanner = async (current: () => boolean) => {
    // A list that arrives unchanged is not set again: a reload then redraws only what actually changed.
    const patch = (part: Partial<PlannerData>) => {
      if (!current()) return;
      const changed: Partial<PlannerData> = {};
      let any = false;
      for (const [key, value] of Object.entries(part) as [keyof PlannerData, PlannerData[keyof PlannerData]][]) {
        const json = JSON.stringify(value instanceof Map ? [...value] : value);
        if (seen.current[key] === json) continue;
        seen.current[key] = json;
        (changed as Record<string, unknown>)[key] = value;
        any = true;
      }
      if (any) setData((d) => ({ ...d, ...changed }));
    };
    const [budgets, tracked] = await Promise.all([listBudgetsForYear(personId, activeYear), getCategoryTotalsForYear(personId, activeYear)]);
    patch({ budgets, tracked });
    // The earlier years are independent of each other: asking for them together keeps a reload to one round trip.
    const years: number[] = [];
    for (let y = startYear; y < activeYear; y += 1) years.push(y);
    const earlier = await Promise.all(years.map((y) => listBudgetsForYear(personId, y)));
    patch({ previous: new Map(years.map((y, i) => [y, earlier[i] ?? []])) });
    if (!current()) return;
    patch({ suggestions: await suggestRecurring(personId) });
    if (!current()) return;
    patch({ typical: typicalByCategory(await categoryTypicalMonthly(personId)) });
    if (!current()) return;
    patch({ commitments: await listCommitments(personId) });
    if (!current()) return;
    patch({ allocations: await commitmentAllocations(personId, activeYear) });
    if (!current()) return;
    patch({ reserves: await commitmentReserves(personId) });
    if (!current()) return;
    const debts = await listDebts(personId);
    patch({ hasActiveDebts: debts.some((d) => d.is_active === true) });
    if (current()) setLoaded(true);
  };
  // A failed load keeps what the screen showed and says so; the next reload tries again.
  const { refresh, refreshAfter } = useQuery(["planner", personId, activeYear, startYear], loadPlanner, {
    events: RELOAD_EVENTS,
    enabled: categoriesLoaded,
  });

  const lookups = useMemo(
    () => buildLookups(data.budgets, data.tracked, data.allocations, data.commitments),
    [data.budgets, data.tracked, data.allocations, data.commitments],
  );

  const saveCell = (categoryId: Id, month: number, cents: number) => {
    const year = activeYear;
    const mark = writeMark();
    setBudget(personId, categoryId, year, month, cents)
      .then(() => {
        // Show the stored value at once; the reload that follows brings the rest of the grid up to date.
        seen.current.budgets = undefined;
        setData((d) => {
          const others = d.budgets.filter((b) => !(b.category_id === categoryId && b.month === month));
          const old = d.budgets.find((b) => b.category_id === categoryId && b.month === month);
          const row: Budget = { id: old?.id ?? -1, category_id: categoryId, year, month, planned_amount: cents, is_locked: old?.is_locked ?? false };
          return year === activeYear ? { ...d, budgets: [...others, row] } : d;
        });
      })
      .catch((error) => {
        console.error("Failed to set budget:", error);
        reportFailure(error);
      })
      .finally(() => void refreshAfter(mark));
  };

  const toggleLock = (month: number) => {
    const mark = writeMark();
    lockMonth(personId, activeYear, month, !lookups.locked(month))
      .catch((error) => {
        console.error("Failed to toggle lock:", error);
        reportFailure(error);
      })
      .finally(() => void refreshAfter(mark));
  };

  const openCopy = async (source: YearMonth, target: YearMonth) => {
    try {
      const [wouldCopy, wouldSkip] = await previewBudgetsForward(personId, source.year, source.month, target.year, target.month);
      setCopyRequest({ source, target, wouldCopy, wouldSkip });
    } catch {
      // Without a preview the copy still runs, never overwriting what is already there.
      const rows = await runWrite(() => copyBudgetsForward(personId, source.year, source.month, target.year, target.month, false));
      if (rows !== undefined && rows > 0) void refresh();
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
    void refresh();
  };

  const removeCommitment = async (c: Commitment) => {
    const yes = await confirm({
      message: fill(t.deleteCommitmentConfirm, "name", c.name),
      confirmLabel: dict.common.delete,
      destructive: true,
    });
    if (!yes) return;
    await runWrite(() => deleteCommitment(c.id));
    void refresh();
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
          ✏️ {editMode ? t.editing : dict.common.edit}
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
          className="mt-3 flex flex-wrap items-center gap-3 rounded-lg"
          style={{ background: "var(--color-paper-2)", padding: "8px 12px", fontSize: 13 }}
        >
          <strong style={{ fontWeight: 500 }}>{monthYear(focusedYm, names)}</strong>
          {focusedLocked && (
            <span title={t.lockedBadge} aria-label={t.lockedBadge} style={{ width: 7, height: 7, borderRadius: 9, background: "var(--color-terracotta)" }} />
          )}
          <button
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
          <button type="button" aria-label={t.closeFocus} title={t.closeFocus} onClick={() => setFocused(null)} style={{ color: "var(--color-ink-mute)" }}>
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
        onOpenYear={(year) => setActiveYear(year)}
        onOpenNextYear={() => {
          setActiveYear(activeYear + 1);
          setShowPrevious(true);
          setFocused(null);
        }}
        onFocus={(m) => setFocused(focused === m ? null : m)}
        onSave={saveCell}
        reload={() => void refresh()}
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
          onApplied={() => {
            setConversion(null);
            void refresh();
          }}
        />
      )}
      {linking && (
        <LinkPaymentsDialog
          commitment={linking}
          onClose={() => setLinking(null)}
          onSaved={() => {
            setLinking(null);
            void refresh();
          }}
        />
      )}
      {copyRequest && (
        <CopyForwardDialog
          request={copyRequest}
          onClose={() => setCopyRequest(null)}
          onCopied={(rows) => {
            setCopyRequest(null);
            if (rows > 0) void refresh();
          }}
        />
      )}
    </section>
  );
}
