import { useEffect, useRef, useState } from "react";
import {
  createRecurring,
  deleteRecurring,
  listRecurring,
  listRecurringLinkedCommitments,
  recurringCatchupPreview,
  recurringNextDue,
  runRecurringCatchup,
  suggestRecurring,
  toConfirmedItem,
  updateRecurring,
  type Id,
} from "../../commands";
import { CommitmentDialog } from "../../components/CommitmentDialog";
import { initialOfCommitment, type CommitmentInitial } from "../../components/commitment";
import { useConfirm } from "../../components/ConfirmProvider";
import { fill, useDictionary } from "../../i18n";
import { errorKind, useErrorText } from "../../lib/errors";
import { useAccountStore } from "../../stores/accounts";
import { useCategoryStore } from "../../stores/categories";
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
import { reportReadFailure } from "../../lib/failures";

interface CommitmentRequest {
  initial: CommitmentInitial;
  note?: string;
}

const asList = <T,>(value: unknown) => value as T[];

export function RecurringScreen() {
  const dict = useDictionary();
  const t = dict.recurring;
  const confirm = useConfirm();
  const errorText = useErrorText();
  const personId = usePersonStore((s) => s.activePersonId);
  const accounts = useAccountStore((s) => s.accounts);
  const categories = useCategoryStore((s) => s.categories);

  const [items, setItems] = useState<RecurringItem[]>([]);
  const [itemsLoading, setItemsLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [preview, setPreview] = useState<CatchupPreview | null>(null);
  const [previewLoading, setPreviewLoading] = useState(true);
  const [nextDue, setNextDue] = useState<NextDue[]>([]);
  const [suggestions, setSuggestions] = useState<RecurringSuggestion[]>([]);
  const [suggestionsOpen, setSuggestionsOpen] = useState(false);
  const [linked, setLinked] = useState<LinkedCommitment[]>([]);
  // Until the linked commitments arrived the screen cannot tell "view" from "create"; a click then could create a
  // second commitment for an item that already has one.
  const [linkedKnown, setLinkedKnown] = useState(false);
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
  // The profile the screen works for: answers that arrive after a switch belong to the old one and are dropped.
  const workingFor = useRef(personId);
  const current = (pid: Id) => workingFor.current === pid;

  useEffect(() => {
    void useAccountStore.getState().load().catch(reportReadFailure);
    void useCategoryStore.getState().load().catch(reportReadFailure);
  }, []);

  const loadItems = async (pid: Id) => {
    try {
      const list = asList<RecurringItem>(await listRecurring(pid));
      if (current(pid)) setItems(list);
    } catch (e) {
      if (current(pid)) setError(errorText(e));
    } finally {
      if (current(pid)) setItemsLoading(false);
    }
  };

  const loadPreview = async (pid: Id) => {
    try {
      const answer = await recurringCatchupPreview(pid);
      if (current(pid)) setPreview(answer);
    } catch (e) {
      if (current(pid)) setError(errorText(e));
    } finally {
      if (current(pid)) setPreviewLoading(false);
    }
  };

  const loadNextDue = async (pid: Id) => {
    try {
      const answer = asList<NextDue>(await recurringNextDue(pid));
      if (current(pid)) setNextDue(answer);
    } catch (e) {
      if (current(pid)) setError(errorText(e));
    }
  };

  const loadSuggestions = async (pid: Id) => {
    try {
      const answer = asList<RecurringSuggestion>(await suggestRecurring(pid));
      if (current(pid)) setSuggestions(answer);
    } catch (error) {
      if (current(pid)) setSuggestions([]);
      reportReadFailure(error);
    }
  };

  const loadLinked = async (pid: Id) => {
    try {
      const answer = asList<LinkedCommitment>(await listRecurringLinkedCommitments(pid));
      if (current(pid)) setLinked(answer);
    } catch {
      if (current(pid)) setLinked([]);
    }
    if (current(pid)) setLinkedKnown(true);
  };

  const reloadAll = async (pid: Id) => {
    await loadItems(pid);
    await loadPreview(pid);
    await loadNextDue(pid);
    await loadSuggestions(pid);
  };

  const hideForm = () => {
    setFormShown(false);
    setForm(emptyForm(todayUtc()));
    setFormErrors({});
    setEditingId(null);
  };

  const loadedOnce = useRef(false);
  useEffect(() => {
    workingFor.current = personId;
    if (loadedOnce.current) {
      hideForm();
      setPlan(null);
      setDialogError(null);
      setSuccess(null);
      setPreview(null);
      setNextDue([]);
      setError(null);
      setSuggestions([]);
      setSuggestionsOpen(false);
      setCommitment(null);
      setLinked([]);
      setLinkedKnown(false);
      setItemsLoading(true);
      setPreviewLoading(true);
    }
    loadedOnce.current = true;
    const pid = personId;
    void (async () => {
      await loadItems(pid);
      await loadSuggestions(pid);
      await loadLinked(pid);
      await Promise.all([loadPreview(pid), loadNextDue(pid)]);
    })();
    // The loaders read only the profile given to them, so the screen reloads for a new profile alone.
    // eslint-disable-next-line react-hooks/exhaustive-deps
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
    id !== null
      ? updateRecurring(id, v.name, v.flowType, v.categoryId, v.amount, v.billingCycle, v.billingDay, v.startDate, v.endDate, v.isActive, v.accountId, v.autoCreate)
      : createRecurring(personId, v.name, v.flowType, v.categoryId, v.amount, v.billingCycle, v.billingDay, v.startDate, v.endDate, v.accountId!, v.autoCreate);

  const save = async () => {
    const checked = checkForm(form, editingId !== null, t);
    setFormErrors(checked.errors);
    if (hasErrors(checked.errors) || saving) return;
    const pid = personId;
    setSaving(true);
    try {
      await send(editingId, valuesOf(form, checked));
      hideForm();
      await reloadAll(pid);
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
    const pid = personId;
    try {
      await send(item.id, toggledValues(item));
      await reloadAll(pid);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const archive = async (item: RecurringItem) => {
    const yes = await confirm({ title: t.archive, message: fill(t.archiveConfirm, "name", item.name), destructive: true });
    if (!yes) return;
    const pid = personId;
    try {
      await deleteRecurring(item.id);
      await reloadAll(pid);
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

  const runCatchup = async () => {
    setDialogError(null);
    setSuccess(null);
    setFetching(true);
    const pid = personId;
    try {
      const answer = await recurringCatchupPreview(pid);
      if (current(pid)) {
        setPreview(answer);
        setPlan(answer);
      }
    } catch (e) {
      if (current(pid)) setError(errorText(e));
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
      const result = await runRecurringCatchup(pid, plan.ready.map(toConfirmedItem));
      setPlan(null);
      setSuccess(result.already_applied ? t.catchupAlreadyApplied : fill(t.catchupGenerated, "count", result.generated));
      await reloadAll(pid);
    } catch (e) {
      const conflict = errorKind(e) === "conflict";
      setDialogError(conflict ? t.catchupChanged : errorText(e));
      try {
        const fresh = await recurringCatchupPreview(pid);
        if (current(pid)) {
          setPreview(fresh);
          if (conflict) setPlan(fresh);
        }
      } catch (error) {
        // The message already asks the user to look again; a failed refresh leaves the plan as it was.
        reportReadFailure(error);
      }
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

      {error && (
        <div
          role="alert"
          data-testid="recurring-error"
          className="mb-4 flex items-start gap-3 rounded-lg"
          style={{ fontSize: 13, padding: "8px 12px", border: "1px solid var(--color-terracotta)", color: "var(--color-terracotta)" }}
        >
          <span className="flex-1">{error}</span>
          <button type="button" aria-label={dict.common.close} onClick={() => setError(null)} style={{ color: "var(--color-terracotta)" }}>
            ✕
          </button>
        </div>
      )}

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
          onSaved={() => {
            setCommitment(null);
            void loadLinked(personId);
          }}
        />
      )}
    </section>
  );
}
