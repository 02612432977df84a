import { useEffect, useState } from "react";
import { createGoal, getGoalProgress, listCategories, listGoals, updateGoal, type Category, type Id } from "../../commands";
import { useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { useQuery } from "../../lib/query";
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

export function GoalsTab({ personId, onError }: { personId: Id; onError(text: string | null): void }) {
  const dict = useDictionary();
  const t = dict.finances;
  const errorText = useErrorText();
  const [form, setForm] = useState<GoalForm | null>(null);
  const query = useQuery(["list_goals", personId], async (): Promise<GoalData> => {
    const [goals, all] = await Promise.all([listGoals(personId), listCategories(personId)]);
    const list = goals;
    const progress = new Map<Id, number>();
    for (const goal of list) {
      if (goal.category_id !== null) progress.set(goal.id, await getGoalProgress(goal.category_id, personId));
    }
    return { goals: list, categories: all.filter((c) => c.flow_type_group === "savings_transfer"), progress };
  });
  const data = query.data ?? null;

  useEffect(() => setForm(null), [personId]);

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
      await query.refresh();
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
