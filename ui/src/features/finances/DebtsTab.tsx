import { useEffect, useState } from "react";
import { createDebt, updateDebt, type Id } from "../../commands";
import { useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { afterWrite, useCommand } from "../../lib/query";
import { centsToInput, formatMoney, parseMoney } from "../../lib/money";
import { Card } from "../../components/Card";
import { EditableList, EditForm } from "../../components/EditableList";
import { SecondaryButton } from "../../components/PillButton";
import { Field, ProgressBar } from "./parts";
import { debtRatio, interestInput, parseInterest, payoffLine, todayUtc } from "./rules";

interface DebtForm {
  id: Id | null;
  name: string;
  original: string;
  current: string;
  rate: string;
  minimum: string;
  /** Only for a new debt: each opening of the form starts at today again. */
  startDate: string;
}

// A debt tells no event: the lists that show debts are stale after its write.
const DEBT_STALE = ["list_debts", "get_net_worth"] as const;

const EMPTY: Omit<DebtForm, "startDate"> = { id: null, name: "", original: "", current: "", rate: "", minimum: "" };

export function DebtsTab({ personId, onError }: { personId: Id; onError(text: string | null): void }) {
  const dict = useDictionary();
  const t = dict.finances;
  const errorText = useErrorText();
  const [form, setForm] = useState<DebtForm | null>(null);
  const debts = useCommand("list_debts", { personId }).data ?? null;

  useEffect(() => setForm(null), [personId]);

  const patch = (part: Partial<DebtForm>) => setForm((f) => (f ? { ...f, ...part } : f));

  const save = async () => {
    if (!form) return;
    const current = parseMoney(form.current);
    if (form.name === "" || current === null) return;
    const interest = parseInterest(form.rate);
    const minimum = form.minimum !== "" ? parseMoney(form.minimum) : null;
    try {
      if (form.id !== null) {
        await afterWrite(() => updateDebt(form.id!, form.name, current, interest, minimum, true), DEBT_STALE);
      } else {
        const original = parseMoney(form.original);
        if (original === null) return;
        // The backend stores only debts with something borrowed; a zero is refused here like any other bad value.
        if (original === 0) {
          onError(dict.errors.validation);
          return;
        }
        await afterWrite(() => createDebt(personId, form.name, original, current, interest, minimum, form.startDate, null), DEBT_STALE);
      }
      setForm(null);
      onError(null);
    } catch (error) {
      onError(errorText(error));
    }
  };

  return (
    <EditableList
      addLabel={t.addDebt}
      onAdd={() => setForm({ ...EMPTY, startDate: todayUtc() })}
      empty={debts !== null && debts.length === 0}
      emptyText={t.noDebts}
      form={
        form && (
          <EditForm
            testId="debt-form"
            title={form.id === null ? t.newDebt : t.editDebt}
            columns={2}
            onSave={() => void save()}
            onCancel={() => setForm(null)}
          >
            <Field label={t.debtName} value={form.name} placeholder={t.debtNamePlaceholder} onChange={(name) => patch({ name })} />
            {form.id === null && (
              <Field label={t.originalAmount} value={form.original} placeholder="€10.000,00" onChange={(original) => patch({ original })} />
            )}
            <Field label={t.currentBalance} value={form.current} placeholder="€5.000,00" onChange={(current) => patch({ current })} />
            <Field label={t.interestRate} value={form.rate} placeholder="3,5" onChange={(rate) => patch({ rate })} />
            <Field label={t.minimumPayment} value={form.minimum} placeholder="€200,00" onChange={(minimum) => patch({ minimum })} />
            {form.id === null && <Field label={t.startDate} type="date" value={form.startDate} onChange={(startDate) => patch({ startDate })} />}
          </EditForm>
        )
      }
    >
      {(debts ?? []).map((debt) => {
        const ratio = debtRatio(debt);
        const payoff = payoffLine(debt.current_balance, debt.minimum_payment, t.monthsToPayoff, { rate: debt.interest_rate, never: t.neverPaidOff });
        return (
          <Card key={debt.id} testId="debt-card">
            <div className="flex items-start gap-3">
              <div className="min-w-0 flex-1">
                <div style={{ fontSize: 15, fontWeight: 500 }}>{debt.name}</div>
                <div style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>
                  {debt.interest_rate > 0 ? `${interestInput(debt.interest_rate)}% ${t.interest}` : t.noInterest}
                  {debt.minimum_payment ? ` · ${formatMoney(debt.minimum_payment)}${t.monthMin}` : ""}
                </div>
              </div>
              <SecondaryButton
                onClick={() =>
                  setForm({
                    id: debt.id,
                    name: debt.name,
                    original: "",
                    current: centsToInput(debt.current_balance),
                    rate: interestInput(debt.interest_rate),
                    minimum: debt.minimum_payment === null ? "" : centsToInput(debt.minimum_payment),
                    startDate: debt.start_date,
                  })
                }
              >
                {dict.common.edit}
              </SecondaryButton>
            </div>
            <div className="mt-3 flex items-baseline justify-between" style={{ fontSize: 13 }}>
              <span>
                <span className="font-mono" style={{ fontSize: 16 }}>
                  {formatMoney(debt.current_balance)}
                </span>{" "}
                <span style={{ color: "var(--color-ink-mute)" }}>{t.remaining}</span>
              </span>
              <span style={{ color: "var(--color-ink-mute)" }}>
                {t.of} <span className="font-mono">{formatMoney(debt.original_amount)}</span>
              </span>
            </div>
            <ProgressBar testId="debt-progress" ratio={ratio} color={ratio >= 0.75 ? "var(--color-sage)" : "var(--color-ochre)"} />
            {payoff && (
              <div data-testid="payoff" style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>
                {payoff}
              </div>
            )}
          </Card>
        );
      })}
    </EditableList>
  );
}
