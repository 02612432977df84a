import { useState } from "react";
import type { Id } from "../../commands";
import { DialogActions, Modal } from "../../components/Modal";
import { fill, useDictionary } from "../../i18n";
import { formatMoney } from "../../lib/money";
import { confirmText, dayMonthYear, optionWarnings, periodLabel, type CommitmentOption, type CurrentCommitment } from "./commitmentLink";

interface LinkDialogProps {
  current: CurrentCommitment | null;
  options: CommitmentOption[];
  busy: boolean;
  onConfirm(commitmentId: Id): void;
  onClose(): void;
}

/** Chooses the commitment a payment settles; the backend decided which ones may be offered. */
export function CommitmentLinkDialog({ current, options, busy, onConfirm, onClose }: LinkDialogProps) {
  const dict = useDictionary();
  const t = dict.transactions;
  const [chosenId, setChosenId] = useState<Id | null>(null);
  const chosen = options.find((o) => o.commitment_id === chosenId);
  const enabled = chosen !== undefined && chosen.commitment_id !== current?.commitment_id && !busy;
  return (
    <Modal title={t.commitmentDialogTitle} width={520} maxHeight="75vh" scroll heading={{ margin: "0 0 12px" }} busy={busy} onClose={onClose}>
      {options.length === 0 ? (
        <p style={{ fontSize: 13, color: "var(--color-ink-mute)" }}>{t.commitmentDialogEmpty}</p>
      ) : (
        <div role="radiogroup" aria-label={t.commitmentDialogTitle} className="flex flex-col gap-2">
          {options.map((o) => {
            const selected = o.commitment_id === chosenId;
            const warnings = optionWarnings(t, o);
            return (
              <button
                key={o.commitment_id}
                type="button"
                role="radio"
                aria-checked={selected}
                onClick={() => setChosenId(o.commitment_id)}
                className="rounded-lg text-left"
                style={{
                  padding: "10px 12px",
                  border: `1px solid ${selected ? "var(--color-sage)" : "var(--rule)"}`,
                  background: selected ? "color-mix(in oklch, var(--color-sage) 10%, transparent)" : "transparent",
                  color: "var(--color-ink)",
                }}
              >
                <div className="flex flex-wrap items-center gap-2" style={{ fontSize: 13.5 }}>
                  <span style={{ fontWeight: 500 }}>{o.name}</span>
                  {o.commitment_id === current?.commitment_id && (
                    <span style={{ fontSize: 11.5, color: "var(--color-ink-mute)" }}>({t.commitmentCurrentTag})</span>
                  )}
                  {o.suggested && (
                    <span className="rounded-full px-2" style={{ fontSize: 11, color: "var(--color-sage)", border: "1px solid var(--color-sage)" }}>
                      {t.commitmentRecommended}
                    </span>
                  )}
                  <span className="ml-auto font-mono" style={{ fontSize: 12.5 }}>
                    {formatMoney(o.amount)} · {periodLabel(dict.planner, o.period)}
                  </span>
                </div>
                <div style={{ fontSize: 12, color: "var(--color-ink-mute)", marginTop: 2 }}>
                  {dayMonthYear(o.start_date)} – {o.end_date ? dayMonthYear(o.end_date) : t.commitmentOpenEnded}
                </div>
                {warnings.length > 0 && (
                  <div data-testid="commitment-option-warnings" style={{ fontSize: 12, color: "var(--color-ochre)", marginTop: 2 }}>
                    {warnings.join(" · ")}
                  </div>
                )}
              </button>
            );
          })}
        </div>
      )}
      <DialogActions label={confirmText(t, current, chosen)} enabled={enabled} busy={busy} onCancel={onClose} onAction={() => chosen && onConfirm(chosen.commitment_id)} />
    </Modal>
  );
}

interface UnlinkDialogProps {
  name: string;
  busy: boolean;
  onUnlink(ignore: boolean): void;
  onClose(): void;
}

/** Unlinking from a commitment that links automatically: the user decides whether it may link this one again. */
export function CommitmentUnlinkDialog({ name, busy, onUnlink, onClose }: UnlinkDialogProps) {
  const dict = useDictionary();
  const t = dict.transactions;
  const stacked = { fontSize: 13, padding: "8px 14px", border: "1px solid var(--rule)", color: "var(--color-ink)" } as const;
  return (
    <Modal title={t.commitmentUnlinkTitle} width={440} maxHeight="75vh" scroll heading={{ margin: "0 0 12px" }} busy={busy} onClose={onClose}>
      <p style={{ fontSize: 13.5, margin: 0 }}>{fill(t.commitmentUnlinkMessage, "name", name)}</p>
      <p style={{ fontSize: 12.5, color: "var(--color-ink-mute)", margin: "6px 0 0" }}>{t.commitmentUnlinkAutoNote}</p>
      <div className="mt-5 flex flex-col gap-2">
        <button type="button" className="rounded-full" style={stacked} disabled={busy} onClick={() => onUnlink(false)}>
          {t.commitmentUnlinkOnly}
        </button>
        <button type="button" className="rounded-full" style={{ ...stacked, color: "var(--color-terracotta)" }} disabled={busy} onClick={() => onUnlink(true)}>
          {t.commitmentUnlinkIgnore}
        </button>
        <button type="button" className="rounded-full" style={{ ...stacked, border: "none", color: "var(--color-ink-mute)" }} disabled={busy} onClick={onClose}>
          {dict.common.cancel}
        </button>
      </div>
    </Modal>
  );
}
