import { useState } from "react";
import { createCommitment, updateCommitment, type Category, type Id } from "../commands";
import { useDictionary } from "../i18n";
import { useErrorText } from "../lib/errors";
import { centsToInput, formatMoney } from "../lib/money";
import {
  COMMITMENT_GROUPS,
  canSaveCommitment,
  monthlyShareOf,
  perPaymentOf,
  yearlyTotalOf,
  type AmountMode,
  type CommitmentInitial,
} from "./commitment";
import { DialogActions, Modal } from "./Modal";

interface CommitmentDialogProps {
  /** The profile a new commitment is made for: the active one. */
  personId: Id;
  initial: CommitmentInitial;
  note?: string;
  categories: readonly Category[];
  onClose(): void;
  onSaved(saved: { id: Id; categoryId: Id }): void;
}

const field = {
  fontSize: 14,
  padding: "7px 10px",
  border: "1px solid var(--rule)",
  background: "var(--color-paper)",
  color: "var(--color-ink)",
  borderRadius: 8,
} as const;
const label = { fontSize: 12, color: "var(--color-ink-mute)", display: "block", marginBottom: 4 } as const;

function Pill({ active, disabled, onClick, children }: { active: boolean; disabled?: boolean; onClick(): void; children: string }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      disabled={disabled}
      onClick={onClick}
      className="rounded-full px-3 py-1"
      style={{
        fontSize: 12.5,
        border: `1px solid ${active ? "var(--color-sage)" : "var(--rule)"}`,
        background: active ? "var(--color-sage)" : "transparent",
        color: active ? "var(--color-paper)" : "var(--color-ink-2)",
      }}
    >
      {children}
    </button>
  );
}

/** Creates or edits a periodic commitment; the caller closes it after a save and decides what follows. */
export function CommitmentDialog({ personId, initial, note, categories, onClose, onSaved }: CommitmentDialogProps) {
  const dict = useDictionary();
  const t = dict.planner;
  const errorText = useErrorText();
  const linked = initial.recurringItemId !== undefined;
  const [name, setName] = useState(initial.name ?? "");
  const [categoryId, setCategoryId] = useState<Id | null>(initial.categoryId ?? categories[0]?.id ?? null);
  const [amountText, setAmountText] = useState(initial.amountCents !== undefined ? centsToInput(initial.amountCents) : "");
  const [mode, setMode] = useState<AmountMode>("perPayment");
  const [period, setPeriod] = useState(initial.period ?? "yearly");
  const [display, setDisplay] = useState(initial.allocationMode ?? "cadence");
  const [startDate, setStartDate] = useState(initial.startDate ?? new Date().toISOString().slice(0, 10));
  const [endDate, setEndDate] = useState(initial.endDate ?? "");
  const [autoLink, setAutoLink] = useState(initial.autoLink ?? false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const close = () => {
    if (!saving) onClose();
  };

  const perPayment = perPaymentOf(amountText, mode, period);
  const cadence = { monthly: t.everyMonth, quarterly: t.everyQuarter, yearly: t.everyYear }[period] ?? t.everyMonth;
  const enabled = canSaveCommitment({ name, categoryId, perPayment, startDate, endDate, saving });

  const switchMode = (next: AmountMode) => {
    if (next === mode) return;
    if (perPayment !== null) setAmountText(centsToInput(next === "total" ? yearlyTotalOf(perPayment, period) : perPayment));
    setMode(next);
  };

  const save = async () => {
    if (!enabled || categoryId === null || perPayment === null) return;
    setSaving(true);
    setError(null);
    const common = {
      name: name.trim(),
      categoryId,
      amount: perPayment,
      period,
      startDate,
      endDate: endDate === "" ? null : endDate,
      allocationMode: display,
      autoLink,
    };
    try {
      const saved =
        initial.id !== undefined
          ? await updateCommitment({ id: initial.id, ...common, isActive: initial.isActive ?? true })
          : await createCommitment({ personId, ...common, recurringItemId: initial.recurringItemId ?? null });
      onSaved({ id: saved.id as Id, categoryId: saved.category_id as Id });
    } catch (err) {
      setError(errorText(err));
      setSaving(false);
    }
  };

  const groups = COMMITMENT_GROUPS.map((g) => [g, categories.filter((c) => c.flow_type_group === g)] as const).filter(
    ([, list]) => list.length > 0,
  );
  const title = initial.id !== undefined ? t.editCommitment : t.addCommitment;

  return (
    <Modal
      title={title}
      width={470}
      maxHeight="92vh"
      padding={24}
      scroll
      heading={{ fontSize: 17 }}
      busy={saving}
      onClose={onClose}
      backdropTestId="commitment-backdrop"
    >
      <p style={{ fontSize: 12.5, color: "var(--color-ink-mute)", margin: "4px 0 14px" }}>{t.commitmentScope}</p>
      {note && (
        <p className="rounded-lg" style={{ fontSize: 12.5, border: "1px solid var(--color-ochre)", padding: "8px 10px", margin: "0 0 14px" }}>
          {note}
        </p>
      )}
      <label style={label}>
        {t.commitmentName}
        <input
          className="mt-1 w-full"
          style={field}
          autoFocus
          placeholder={t.commitmentNamePlaceholder}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </label>
      <label style={{ ...label, marginTop: 12 }}>
        {t.category}
        <select
          className="mt-1 w-full"
          style={field}
          disabled={linked}
          value={categoryId ?? ""}
          onChange={(e) => setCategoryId(Number(e.target.value))}
        >
          {groups.map(([g, list]) => (
            <optgroup key={g} label={dict.flowGroup[g] ?? g}>
              {list.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.name}
                </option>
              ))}
            </optgroup>
          ))}
        </select>
      </label>
      {!linked && (
        <div className="mt-3 flex gap-2">
          <Pill active={mode === "perPayment"} onClick={() => switchMode("perPayment")}>
            {t.amountPerPayment}
          </Pill>
          <Pill active={mode === "total"} onClick={() => switchMode("total")}>
            {t.yearlyTotal}
          </Pill>
        </div>
      )}
      <div className="mt-3 flex gap-3">
        <label style={{ ...label, flex: 1 }}>
          {mode === "total" ? t.yearlyTotal : t.amountPerPayment}
          <input
            className="mt-1 w-full"
            style={{ ...field, textAlign: "right", fontFamily: "var(--font-mono)" }}
            placeholder="0,00"
            inputMode="decimal"
            disabled={linked}
            value={amountText}
            onChange={(e) => setAmountText(e.target.value)}
          />
        </label>
        <label style={{ ...label, flex: 1 }}>
          {t.billingFrequency}
          <select className="mt-1 w-full" style={field} disabled={linked} value={period} onChange={(e) => setPeriod(e.target.value)}>
            <option value="monthly">{t.periodMonthly}</option>
            <option value="quarterly">{t.periodQuarterly}</option>
            <option value="yearly">{t.periodYearly}</option>
          </select>
        </label>
      </div>
      <div className="mt-3" role="group" aria-label={t.displayLabel}>
        <span style={label}>{t.displayLabel}</span>
        <div className="flex gap-2">
          <Pill active={display === "cadence"} onClick={() => setDisplay("cadence")}>
            {t.displayCadence}
          </Pill>
          <Pill active={display === "spread"} onClick={() => setDisplay("spread")}>
            {t.displaySpread}
          </Pill>
        </div>
      </div>
      <div className="mt-3 flex gap-3">
        <label style={{ ...label, flex: 1 }}>
          {t.startsOn}
          <input type="date" className="mt-1 w-full" style={field} value={startDate} onChange={(e) => setStartDate(e.target.value)} />
        </label>
        <label style={{ ...label, flex: 1 }}>
          {t.endsOn}
          <input
            type="date"
            className="mt-1 w-full"
            style={field}
            min={startDate}
            value={endDate}
            onChange={(e) => setEndDate(e.target.value)}
          />
        </label>
      </div>
      <label className="mt-3 flex items-start gap-2" style={{ fontSize: 13 }}>
        <input type="checkbox" checked={autoLink} onChange={(e) => setAutoLink(e.target.checked)} style={{ marginTop: 3 }} />
        <span>
          {t.autoLink}
          <span style={{ display: "block", fontSize: 12, color: "var(--color-ink-mute)" }}>{t.autoLinkHint}</span>
        </span>
      </label>
      <div data-testid="commitment-preview" className="mt-4 rounded-lg" style={{ background: "var(--color-paper-2)", padding: "10px 12px" }}>
        {perPayment === null ? (
          <span style={{ fontSize: 13, color: "var(--color-ink-mute)" }}>{t.planEnterAmount}</span>
        ) : display === "spread" ? (
          <>
            <div style={{ fontSize: 18, fontFamily: "var(--font-mono)" }}>
              {formatMoney(monthlyShareOf(perPayment, period))} {t.perMonth}
            </div>
            <div style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>
              {formatMoney(perPayment)} {cadence.toLowerCase()} · {formatMoney(yearlyTotalOf(perPayment, period))} {t.perYear}
            </div>
          </>
        ) : (
          <>
            <div style={{ fontSize: 18, fontFamily: "var(--font-mono)" }}>
              {formatMoney(perPayment)} {cadence.toLowerCase()}
            </div>
            <div style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>
              {formatMoney(yearlyTotalOf(perPayment, period))} {t.perYear}
            </div>
          </>
        )}
      </div>
      {error && (
        <p role="alert" style={{ fontSize: 12.5, color: "var(--color-terracotta)", margin: "10px 0 0" }}>
          {error}
        </p>
      )}
      <DialogActions label={t.save} enabled={enabled} busy={saving} onCancel={close} onAction={() => void save()} />
    </Modal>
  );
}
