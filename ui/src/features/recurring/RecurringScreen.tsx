import { useEffect, useRef, useState } from "react";
import {
  createRecurring,
  deleteRecurring,
  runRecurringCatchup,
  toConfirmedItem,
  updateRecurring,
  type Id,
} from "../../commands";
import { CommitmentDialog } from "../../components/CommitmentDialog";
import { initialOfCommitment, type CommitmentInitial } from "../../components/commitment";
import { useConfirm } from "../../components/ConfirmProvider";
import { ErrorBar } from "../../components/ErrorBar";
import { fill, useDictionary } from "../../i18n";
import { errorKind, useErrorText } from "../../lib/errors";
import { useAccounts } from "../../data/accounts";
import { useCategories } from "../../data/categories";
import { afterWrite, staleAfter, useCommand } from "../../lib/query";
import { usePersonStore } from "../../stores/persons";
import { CatchupDialog } from "./CatchupDialog";
import { RecurringFormCard } from "./RecurringFormCard";
import { RecurringList, type ItemActions } from "./RecurringList";
import { RecurringToolbar } from "./RecurringToolbar";
import { SuggestionsPanel } from "./SuggestionsPanel";
import {
  checkForm,
  emptyForm,
  formFromItem,
  formFromSuggestion,
  hasErrors,
  todayUtc,
  toggledValues,
  valuesOf,
  type CatchupPreview,
  type FormErrors,
  type LinkedCommitment,
  type NextDue,
  type RecurringForm,
  type RecurringItem,
  type RecurringSuggestion,
  type RecurringValues,
} from "./rules";

interface CommitmentRequest {
  initial: CommitmentInitial;
  note?: string;
}

const asList = <T,>(value: unknown) => value as T[];
const NO_ITEMS: never[] = [];
const RECURRING_STALE = staleAfter("recurring:changed");
const CATCHUP_STALE = staleAfter("recurring:changed", "transactions:created");

export function RecurringScreen() {
  const dict = useDictionary();
  const t = dict.recurring;
  const confirm = useConfirm();
  const errorText = useErrorText();
  const personId = usePersonStore((s) => s.activePersonId);
  const { accounts } = useAccounts();
  const { categories } = useCategories();

  const [error, setError] = useState<string | null>(null);
  const [suggestionsOpen, setSuggestionsOpen] = useState(false);
  const [form, setForm] = useState<RecurringForm>(() => emptyForm(todayUtc()));
  const [editingId, setEditingId] = useState<Id | null>(null);
  const [formShown, setFormShown] = useState(false);
  const [formErrors, setFormErrors] = useState<FormErrors>({});
  const [saving, setSaving] = useState(false);
  const [plan, setPlan] = useState<CatchupPreview | null>(null);
  const [fetching, setFetching] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [dialogError, setDialogError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [commitment, setCommitment] = useState<CommitmentRequest | null>(null);
  const itemList = useCommand("list_recurring", { personId }, { ownError: true, keepPrevious: false });
  const previewQuery = useCommand("recurring_catchup_preview", { personId }, { ownError: true, keepPrevious: false });
  const nextDueList = useCommand("recurring_next_due", { personId }, { ownError: true, keepPrevious: false });
  const suggestionList = useCommand("suggest_recurring", { personId }, { keepPrevious: false });
  // Until the linked commitments arrived the screen cannot tell "view" from "create"; a click then could create a
  // second commitment for an item that already has one. A failed read counts as none.
  const linkedList = useCommand("list_recurring_linked_commitments", { personId }, { ownError: true, keepPrevious: false });
  const items = asList<RecurringItem>(itemList.data ?? NO_ITEMS);
  const itemsLoading = itemList.isPending;
  const preview: CatchupPreview | null = previewQuery.data ?? null;
  const previewLoading = previewQuery.isPending;
  const nextDue = asList<NextDue>(nextDueList.data ?? NO_ITEMS);
  const suggestions = asList<RecurringSuggestion>(suggestionList.data ?? NO_ITEMS);
  const linked = asList<LinkedCommitment>(linkedList.data ?? NO_ITEMS);
  const linkedKnown = linkedList.data !== undefined || linkedList.isError;
  const readFailure = itemList.error ?? previewQuery.error ?? nextDueList.error;
  const shownError = error ?? (readFailure ? errorText(readFailure) : null);

  const hideForm = () => {
    setFormShown(false);
    setForm(emptyForm(todayUtc()));
    setFormErrors({});
    setEditingId(null);
  };

  // A profile switch leaves nothing half-done of the other profile.
  const seenPerson = useRef(personId);
  useEffect(() => {
    if (seenPerson.current === personId) return;
    seenPerson.current = personId;
    hideForm();
    setPlan(null);
    setDialogError(null);
    setSuccess(null);
    setError(null);
    setSuggestionsOpen(false);
    setCommitment(null);
  }, [personId]);

  const openNew = () => {
    setForm(emptyForm(todayUtc()));
    setFormErrors({});
    setEditingId(null);
    setFormShown(true);
  };

  const openEdit = (item: RecurringItem) => {
    setForm(formFromItem(item));
    setFormErrors({});
    setEditingId(item.id);
    setFormShown(true);
  };

  const acceptSuggestion = (s: RecurringSuggestion) => {
    setForm(formFromSuggestion(s, accounts, todayUtc()));
    setFormErrors({});
    setEditingId(null);
    setFormShown(true);
  };

  const send = (id: Id | null, v: RecurringValues) =>
    afterWrite(() => sendItem(id, v), RECURRING_STALE);
  const sendItem = (id: Id | null, v: RecurringValues) => {
    if (id !== null) return updateRecurring({ id, ...v });
    // A new item starts active: the flag is no value of its creation.
    const { isActive: _isActive, ...fields } = v;
    return createRecurring({ personId, ...fields, accountId: v.accountId! });
  };

  const save = async () => {
    const checked = checkForm(form, editingId !== null, t);
    setFormErrors(checked.errors);
    if (hasErrors(checked.errors) || saving) return;
    setSaving(true);
    try {
      await send(editingId, valuesOf(form, checked));
      hideForm();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  const togglePause = async (item: RecurringItem) => {
    if (!item.is_active && item.account_id === null) {
      setError(t.needsAccount);
      return;
    }
    try {
      await send(item.id, toggledValues(item));
    } catch (e) {
      setError(errorText(e));
    }
  };

  const archive = async (item: RecurringItem) => {
    const yes = await confirm({ title: t.archive, message: fill(t.archiveConfirm, "name", item.name), destructive: true });
    if (!yes) return;
    try {
      await afterWrite(() => deleteRecurring(item.id), RECURRING_STALE);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const openCommitment = (item: RecurringItem) => {
    const c = linked.find((l) => l.recurring_item_id === item.id);
    if (c) {
      setCommitment({ initial: { ...initialOfCommitment(c), recurringItemId: item.id } });
      return;
    }
    setCommitment({
      initial: {
        name: item.name,
        categoryId: item.category_id,
        amountCents: item.amount,
        period: item.billing_cycle,
        startDate: item.start_date,
        endDate: item.end_date,
        allocationMode: "cadence",
        recurringItemId: item.id,
      },
      note: fill(t.createCommitmentNote, "name", item.name),
    });
  };

  /** Reads the catch-up plan again; resolves with it, or with null after showing the failure. */
  const freshPreview = async (): Promise<CatchupPreview | null> => {
    const answer = await previewQuery.refetch();
    if (answer.error) {
      setError(errorText(answer.error));
      return null;
    }
    return answer.data ?? null;
  };

  const runCatchup = async () => {
    setDialogError(null);
    setSuccess(null);
    setFetching(true);
    const pid = personId;
    try {
      const answer = await freshPreview();
      if (answer && seenPerson.current === pid) setPlan(answer);
    } finally {
      setFetching(false);
    }
  };

  const confirmCatchup = async () => {
    if (!plan || generating) return;
    const pid = personId;
    setGenerating(true);
    setDialogError(null);
    try {
      // The plan closes at once; what the catch-up made stale loads meanwhile.
      const result = await afterWrite(() => runRecurringCatchup(pid, plan.ready.map(toConfirmedItem)), CATCHUP_STALE, []);
      setPlan(null);
      setSuccess(result.already_applied ? t.catchupAlreadyApplied : fill(t.catchupGenerated, "count", result.generated));
    } catch (e) {
      const conflict = errorKind(e) === "conflict";
      setDialogError(conflict ? t.catchupChanged : errorText(e));
      // The message already asks the user to look again; a failed refresh leaves the plan as it was.
      const fresh = await freshPreview();
      if (fresh && conflict && seenPerson.current === pid) setPlan(fresh);
    } finally {
      setGenerating(false);
    }
  };

  const dueOf = new Map(nextDue.map((d) => [d.recurring_id, d]));
  const blockedOf = new Map((preview?.blocked ?? []).map((b) => [b.recurring_id, b]));
  const linkedItems = new Set(linked.map((c) => c.recurring_item_id));
  const newSuggestions = suggestions.filter((s) => !s.already_tracked);
  const catchupDisabled = previewLoading || fetching || preview === null;
  const itemActions: ItemActions = {
    edit: openEdit,
    commitment: openCommitment,
    togglePause: (item) => void togglePause(item),
    archive: (item) => void archive(item),
  };

  return (
    <section className="mx-auto" style={{ maxWidth: 960, padding: "24px 40px 64px", boxSizing: "content-box" }}>
      <h1 className="font-display" style={{ fontSize: 40, lineHeight: 1.1, margin: "16px 0 8px" }}>
        {dict.nav.recurring}
      </h1>
      <p style={{ fontSize: 13.5, color: "var(--color-ink-mute)", margin: "0 0 20px", maxWidth: 640 }}>{t.intro}</p>

      <ErrorBar text={shownError} closeLabel={dict.common.close} onClose={() => setError(null)} testId="recurring-error" />

      <RecurringToolbar
        preview={preview}
        catchupDisabled={catchupDisabled}
        fetching={fetching}
        success={success}
        onCatchup={() => void runCatchup()}
        onAdd={openNew}
      />

      {newSuggestions.length > 0 && (
        <SuggestionsPanel
          suggestions={newSuggestions}
          open={suggestionsOpen}
          onToggle={() => setSuggestionsOpen(!suggestionsOpen)}
          onAccept={acceptSuggestion}
        />
      )}

      <div className="mt-5 flex flex-col gap-3">
        {formShown && (
          <RecurringFormCard
            form={form}
            errors={formErrors}
            editing={editingId !== null}
            busy={saving}
            accounts={accounts}
            categories={categories}
            onChange={setForm}
            onSave={() => void save()}
            onCancel={hideForm}
          />
        )}
        <RecurringList
          loading={itemsLoading}
          items={items}
          formShown={formShown}
          dueOf={dueOf}
          blockedOf={blockedOf}
          linkedItems={linkedItems}
          linkedKnown={linkedKnown}
          accounts={accounts}
          categories={categories}
          actions={itemActions}
        />
      </div>

      {plan && (
        <CatchupDialog
          plan={plan}
          error={dialogError}
          generating={generating}
          accounts={accounts}
          categories={categories}
          onConfirm={() => void confirmCatchup()}
          onClose={() => {
            setPlan(null);
            setDialogError(null);
          }}
        />
      )}
      {commitment && (
        <CommitmentDialog
          personId={personId}
          initial={commitment.initial}
          note={commitment.note}
          categories={categories}
          onClose={() => setCommitment(null)}
          onSaved={() => setCommitment(null)}
        />
      )}
    </section>
  );
}
