import type { ReactNode } from "react";
import type { Account, Category, Id } from "../../commands";
import { useDictionary } from "../../i18n";
import {
  BILLING_CYCLES,
  RECURRING_FLOWS,
  accountLabel,
  cycleLabel,
  type FormErrors,
  type FormField,
  type RecurringFlow,
  type RecurringForm,
} from "./rules";

const fieldStyle = (error: boolean) =>
  ({
    fontSize: 14,
    padding: "7px 10px",
    border: `1px solid ${error ? "var(--color-terracotta)" : "var(--rule)"}`,
    background: "var(--color-paper)",
    color: "var(--color-ink)",
    borderRadius: 8,
    width: "100%",
  }) as const;

function Field({ label, error, children }: { label: string; error?: string; children: ReactNode }) {
  return (
    <div>
      <label className="flex flex-col gap-1" style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>
        {label}
        {children}
      </label>
      {error && (
        <p role="alert" style={{ fontSize: 12, color: "var(--color-terracotta)", margin: "4px 0 0" }}>
          {error}
        </p>
      )}
    </div>
  );
}

interface RecurringFormCardProps {
  form: RecurringForm;
  errors: FormErrors;
  editing: boolean;
  busy: boolean;
  accounts: readonly Account[];
  categories: readonly Category[];
  onChange(form: RecurringForm): void;
  onSave(): void;
  onCancel(): void;
}

/** The inline form of a new or edited recurring item; every field shows its own error under it. */
export function RecurringFormCard({ form, errors, editing, busy, accounts, categories, onChange, onSave, onCancel }: RecurringFormCardProps) {
  const dict = useDictionary();
  const t = dict.recurring;
  const set = (patch: Partial<RecurringForm>) => onChange({ ...form, ...patch });
  const has = (field: FormField) => errors[field] !== undefined;
  const idOf = (value: string): Id | null => (value === "" ? null : Number(value));
  const offered = categories.filter((c) => c.flow_type_group === form.flowType);

  return (
    <div data-testid="recurring-form" className="rounded-xl p-5" style={{ border: "1px solid var(--rule)", background: "var(--color-paper-2)" }}>
      <h2 style={{ fontSize: 15, fontWeight: 500, margin: "0 0 14px" }}>{editing ? t.edit : t.addItem}</h2>
      <div className="grid grid-cols-3 gap-x-4 gap-y-3">
        <Field label={t.name} error={errors.name}>
          <input style={fieldStyle(has("name"))} value={form.name} autoFocus onChange={(e) => set({ name: e.target.value })} />
        </Field>
        <Field label={t.flowType}>
          <select
            style={fieldStyle(false)}
            value={form.flowType}
            onChange={(e) => set({ flowType: e.target.value as RecurringFlow, categoryId: null })}
          >
            {RECURRING_FLOWS.map((flow) => (
              <option key={flow} value={flow}>
                {dict.flowType[flow]}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t.category} error={errors.category}>
          <select style={fieldStyle(has("category"))} value={form.categoryId ?? ""} onChange={(e) => set({ categoryId: idOf(e.target.value) })}>
            <option value="">—</option>
            {offered.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t.account} error={errors.account}>
          <select style={fieldStyle(has("account"))} value={form.accountId ?? ""} onChange={(e) => set({ accountId: idOf(e.target.value) })}>
            <option value="">—</option>
            {accounts.map((a) => (
              <option key={a.id} value={a.id}>
                {accountLabel(accounts, a.id, t.noAccountSelected)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t.amount} error={errors.amount}>
          <input
            style={{ ...fieldStyle(has("amount")), fontFamily: "var(--font-mono)", textAlign: "right" }}
            inputMode="decimal"
            placeholder="€10,00"
            value={form.amount}
            onChange={(e) => set({ amount: e.target.value })}
          />
        </Field>
        <Field label={t.billingCycle}>
          <select style={fieldStyle(false)} value={form.billingCycle} onChange={(e) => set({ billingCycle: e.target.value })}>
            {BILLING_CYCLES.map((cycle) => (
              <option key={cycle} value={cycle}>
                {cycleLabel(t, cycle)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t.billingDay} error={errors.billingDay}>
          <input
            type="number"
            min={1}
            max={31}
            style={fieldStyle(has("billingDay"))}
            value={form.billingDay}
            onChange={(e) => set({ billingDay: e.target.value })}
          />
        </Field>
        <Field label={t.startDate} error={errors.startDate}>
          <input type="date" style={fieldStyle(has("startDate"))} value={form.startDate} onChange={(e) => set({ startDate: e.target.value })} />
        </Field>
        <Field label={t.endDate} error={errors.endDate}>
          <input type="date" style={fieldStyle(has("endDate"))} value={form.endDate} onChange={(e) => set({ endDate: e.target.value })} />
        </Field>
      </div>
      <label className="mt-4 flex items-start gap-2" style={{ fontSize: 13, color: "var(--color-ink-2)" }}>
        <input type="checkbox" checked={form.autoCreate} onChange={(e) => set({ autoCreate: e.target.checked })} style={{ marginTop: 3 }} />
        <span>
          {t.includeInCatchup}
          <span style={{ display: "block", fontSize: 12, color: "var(--color-ink-mute)" }}>{t.includeInCatchupHint}</span>
        </span>
      </label>
      <div className="mt-4 flex gap-2">
        <button
          type="button"
          className="rounded-full px-4 py-1.5"
          disabled={busy}
          onClick={onSave}
          style={{ fontSize: 13, fontWeight: 500, border: "1px solid var(--color-ink)", color: "var(--color-ink)", opacity: busy ? 0.35 : 1 }}
        >
          {t.save}
        </button>
        <button type="button" className="rounded-full px-4 py-1.5" style={{ fontSize: 13, color: "var(--color-ink-mute)" }} onClick={onCancel}>
          {t.cancel}
        </button>
      </div>
    </div>
  );
}
