import { useCallback, useEffect, useRef, useState } from "react";
import { createGoal, getGoalProgress, listCategories, listGoals, updateGoal, type Category, type Id } from "../../commands";
import { useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { createLatest } from "../../lib/latest";
import { centsToInput, formatMoney, parseMoney } from "../../lib/money";
import { Card, EmptyNote, Field, inputStyle, PrimaryButton, ProgressBar, SecondaryButton } from "./parts";
import { dayMonthYear, goalMonthlyNeed, goalRatio, ratioPercent, type SavingsGoal } from "./rules";
import { reportReadFailure } from "../../lib/failures";

interface GoalForm {
  id: Id | null;
  isActive: boolean;
  name: string;
  target: string;
  date: string;
  categoryId: Id | null;
}

const EMPTY: GoalForm = { id: null, isActive: true, name: "", target: "", date: "", categoryId: null };

interface GoalData {
  goals: SavingsGoal[];
  categories: Category[];
  progress: Map<Id, number>;
}

export function GoalsTab({ personId, onError }: { personId: Id; onError(text: string | null): void }) {
  const dict = useDictionary();
  const t = dict.finances;
  const errorText = useErrorText();
  const [data, setData] = useState<GoalData | null>(null);
  const [form, setForm] = useState<GoalForm | null>(null);
  const latest = useRef(createLatest());

  const load = useCallback(async () => {
    const ticket = latest.current.next();
    const [goals, all] = await Promise.all([listGoals(personId), listCategories(personId)]);
    const list = goals;
    const progress = new Map<Id, number>();
    for (const goal of list) {
      if (goal.category_id !== null) progress.set(goal.id, await getGoalProgress(goal.category_id, personId));
    }
    if (!latest.current.isCurrent(ticket)) return;
    setData({ goals: list, categories: all.filter((c) => c.flow_type_group === "savings_transfer"), progress });
  }, [personId]);

  useEffect(() => {
    setForm(null);
    load().catch(reportReadFailure);
  }, [load]);

  const patch = (part: Partial<GoalForm>) => setForm((f) => (f ? { ...f, ...part } : f));

  const save = async () => {
    if (!form) return;
    const target = parseMoney(form.target);
    if (form.name === "" || target === null) return;
    const date = form.date === "" ? null : form.date;
    try {
      if (form.id !== null) await updateGoal(form.id, form.name, target, date, form.categoryId, form.isActive);
      else await createGoal(personId, form.name, target, date, form.categoryId);
      setForm(null);
      onError(null);
      await load().catch(reportReadFailure);
    } catch (error) {
      onError(errorText(error));
    }
  };

  const now = new Date();

  return (
    <>
      <div style={{ marginBottom: 14 }}>
        <PrimaryButton onClick={() => setForm({ ...EMPTY })}>+ {t.addGoal}</PrimaryButton>
      </div>

      {form && (
        <Card testId="goal-form">
          <div style={{ fontSize: 15, fontWeight: 500, marginBottom: 12 }}>{form.id === null ? t.newGoal : t.editGoal}</div>
          <div className="grid grid-cols-2 gap-3">
            <Field label={t.goalName} value={form.name} placeholder={t.goalNamePlaceholder} onChange={(name) => patch({ name })} />
            <Field label={t.targetAmount} value={form.target} placeholder="€10.000,00" onChange={(target) => patch({ target })} />
            <Field label={t.targetDate} type="date" value={form.date} onChange={(date) => patch({ date })} />
            <label className="flex min-w-0 flex-col gap-1" style={{ fontSize: 11.5, color: "var(--color-ink-mute)" }}>
              {t.linkedCategory}
              <select
                value={form.categoryId ?? ""}
                onChange={(e) => patch({ categoryId: e.target.value === "" ? null : Number(e.target.value) })}
                style={inputStyle}
              >
                <option value="">{t.noneOption}</option>
                {(data?.categories ?? []).map((c) => (
                  <option key={c.id} value={c.id}>
                    {c.name}
                  </option>
                ))}
              </select>
            </label>
          </div>
          <div className="mt-4 flex gap-2">
            <PrimaryButton onClick={() => void save()}>{dict.common.save}</PrimaryButton>
            <SecondaryButton onClick={() => setForm(null)}>{dict.common.cancel}</SecondaryButton>
          </div>
        </Card>
      )}

      {data !== null && data.goals.length === 0 && !form && (
        <Card>
          <EmptyNote>{t.noGoals}</EmptyNote>
        </Card>
      )}
      {(data?.goals ?? []).map((goal) => {
        const progress = goal.category_id === null ? 0 : (data?.progress.get(goal.id) ?? 0);
        const ratio = goalRatio(progress, goal.target_amount);
        const need = goalMonthlyNeed(goal, progress, now);
        return (
          <Card key={goal.id} testId="goal-card">
            <div className="flex items-start gap-3">
              <div className="min-w-0 flex-1">
                <div className="flex items-center gap-2" style={{ fontSize: 15, fontWeight: 500 }}>
                  {goal.name}
                  {ratio >= 1 && (
                    <span className="rounded-full px-2" style={{ fontSize: 11, background: "var(--color-sage)", color: "var(--color-paper)" }}>
                      {t.goalReached}
                    </span>
                  )}
                </div>
                <div data-testid="goal-target" style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>
                  {t.target}
                  {goal.target_date ? dayMonthYear(goal.target_date) : t.noDeadline}
                  {goal.category_id !== null ? ` · ${t.linkedToCategory}` : ""}
                </div>
              </div>
              <SecondaryButton
                onClick={() =>
                  setForm({
                    id: goal.id,
                    isActive: goal.is_active ?? true,
                    name: goal.name,
                    target: centsToInput(goal.target_amount),
                    date: goal.target_date ?? "",
                    categoryId: goal.category_id,
                  })
                }
              >
                {dict.common.edit}
              </SecondaryButton>
            </div>
            <div className="mt-3 flex items-baseline justify-between" style={{ fontSize: 13 }}>
              <span data-testid="goal-progress" className="font-mono" style={{ fontSize: 16 }}>
                {formatMoney(progress)}
              </span>
              <span style={{ color: "var(--color-ink-mute)" }}>
                {t.of} <span className="font-mono">{formatMoney(goal.target_amount)}</span>
              </span>
            </div>
            <ProgressBar ratio={ratio} color={ratio >= 1 ? "var(--color-sage)" : "var(--color-ochre)"} />
            <div className="flex justify-between" style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>
              <span data-testid="goal-reached">
                {ratioPercent(ratio)}% {t.reached}
              </span>
              {need !== null && (
                <span data-testid="goal-need">
                  {formatMoney(need)}
                  {t.perMonthToTarget}
                </span>
              )}
            </div>
          </Card>
        );
      })}
    </>
  );
}
