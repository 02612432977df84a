import { useEffect, useState } from "react";
import { createGoal, updateGoal, type Category, type Id } from "../../commands";
import { useCategories } from "../../data/categories";
import { useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { afterWrite, useCommand, useCommands } from "../../lib/query";
import { centsToInput, formatMoney, parseMoney } from "../../lib/money";
import { Card } from "../../components/Card";
import { EditableList, EditForm } from "../../components/EditableList";
import { SecondaryButton } from "../../components/PillButton";
import { Field, ProgressBar, SelectField } from "./parts";
import { dayMonthYear, goalMonthlyNeed, goalRatio, ratioPercent, type SavingsGoal } from "./rules";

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

const GOAL_STALE = ["list_goals", "get_goal_progress"] as const;

export function GoalsTab({ personId, onError }: { personId: Id; onError(text: string | null): void }) {
  const dict = useDictionary();
  const t = dict.finances;
  const errorText = useErrorText();
  const [form, setForm] = useState<GoalForm | null>(null);
  const goals = useCommand("list_goals", { personId }).data;
  const { categories, loaded: categoriesLoaded } = useCategories();
  const tracked = (goals ?? []).filter((goal) => goal.category_id !== null);
  const progressAnswers = useCommands(
    "get_goal_progress",
    tracked.map((goal) => ({ categoryId: goal.category_id!, personId })),
  );
  const data: GoalData | null =
    goals && categoriesLoaded && progressAnswers.every((p) => p !== undefined)
      ? {
          goals,
          categories: categories.filter((c) => c.flow_type_group === "savings_transfer"),
          progress: new Map(tracked.map((goal, i) => [goal.id, progressAnswers[i]!])),
        }
      : null;

  useEffect(() => setForm(null), [personId]);

  const patch = (part: Partial<GoalForm>) => setForm((f) => (f ? { ...f, ...part } : f));

  const save = async () => {
    if (!form) return;
    const target = parseMoney(form.target);
    if (form.name === "" || target === null) return;
    const date = form.date === "" ? null : form.date;
    try {
      if (form.id !== null) await afterWrite(() => updateGoal(form.id!, form.name, target, date, form.categoryId, form.isActive), GOAL_STALE);
      else await afterWrite(() => createGoal(personId, form.name, target, date, form.categoryId), GOAL_STALE);
      setForm(null);
      onError(null);
    } catch (error) {
      onError(errorText(error));
    }
  };

  const now = new Date();

  return (
    <EditableList
      addLabel={t.addGoal}
      onAdd={() => setForm({ ...EMPTY })}
      empty={data !== null && data.goals.length === 0}
      emptyText={t.noGoals}
      form={
        form && (
          <EditForm
            testId="goal-form"
            title={form.id === null ? t.newGoal : t.editGoal}
            columns={2}
            onSave={() => void save()}
            onCancel={() => setForm(null)}
          >
            <Field label={t.goalName} value={form.name} placeholder={t.goalNamePlaceholder} onChange={(name) => patch({ name })} />
            <Field label={t.targetAmount} value={form.target} placeholder="€10.000,00" onChange={(target) => patch({ target })} />
            <Field label={t.targetDate} type="date" value={form.date} onChange={(date) => patch({ date })} />
            <SelectField
              label={t.linkedCategory}
              value={form.categoryId ?? ""}
              onChange={(value) => patch({ categoryId: value === "" ? null : Number(value) })}
            >
              <option value="">{t.noneOption}</option>
              {(data?.categories ?? []).map((c) => (
                <option key={c.id} value={c.id}>
                  {c.name}
                </option>
              ))}
            </SelectField>
          </EditForm>
        )
      }
    >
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
    </EditableList>
  );
}
