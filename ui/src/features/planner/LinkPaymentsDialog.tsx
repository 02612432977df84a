import { useEffect, useState } from "react";
import { setCommitmentPayments, type Id } from "../../commands";
import { useConfirm } from "../../components/ConfirmProvider";
import { fill, useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { formatMoney } from "../../lib/money";
import { afterWrite, fetchAnswer, staleAfter } from "../../lib/query";
import { usePersonStore } from "../../stores/persons";
import { Modal, buttonQuiet, primaryStyle } from "../../components/Modal";
import { ErrorLine } from "./dialogParts";
import type { Commitment } from "./rules";
import type { PaymentCandidate as CandidateRecord } from "../../commands";

export type PaymentCandidate = Pick<CandidateRecord, "transaction_id" | "date" | "amount" | "description" | "linked" | "in_period" | "suggested">;

/** The payments that were linked when the dialog opened and are no longer selected. */
export function removedPayments(candidates: readonly PaymentCandidate[], selection: ReadonlySet<Id>): Id[] {
  return candidates.filter((c) => c.linked && !selection.has(c.transaction_id)).map((c) => c.transaction_id);
}

export function LinkPaymentsDialog({ commitment, onClose, onSaved }: { commitment: Commitment; onClose(): void; onSaved(): void }) {
  const dict = useDictionary();
  const t = dict.planner;
  const confirm = useConfirm();
  const errorText = useErrorText();
  const personId = usePersonStore((s) => s.activePersonId);
  const [candidates, setCandidates] = useState<PaymentCandidate[]>([]);
  const [selection, setSelection] = useState<Set<Id>>(new Set());
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let open = true;
    fetchAnswer("commitment_payment_candidates", { personId, commitmentId: commitment.id })
      .then((rows) => {
        if (!open) return;
        const list = rows;
        setCandidates(list);
        setSelection(new Set(list.filter((c) => c.linked).map((c) => c.transaction_id)));
      })
      .catch((err) => open && setError(errorText(err)))
      .finally(() => open && setLoading(false));
    return () => {
      open = false;
    };
    // The candidates are asked for once, when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const toggle = (id: Id) => {
    const next = new Set(selection);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setSelection(next);
  };

  const save = async () => {
    setSaving(true);
    setError(null);
    const removed = removedPayments(candidates, selection);
    let ignore: Id[] = [];
    if (commitment.auto_link && removed.length > 0) {
      const yes = await confirm({
        message: fill(fill(t.autoLinkIgnorePrompt, "n", removed.length), "name", commitment.name),
        confirmLabel: t.autoLinkIgnoreYes,
      });
      if (yes) ignore = removed;
    }
    try {
      await afterWrite(() => setCommitmentPayments(personId, commitment.id, [...selection], ignore), staleAfter("commitments:changed"));
      onSaved();
    } catch (err) {
      setError(errorText(err));
      setSaving(false);
    }
  };

  const anySuggested = candidates.some((c) => c.suggested);
  const enabled = !loading && !saving;
  return (
    <Modal title={t.linkPayments} width={540} maxWidth="94vw" maxHeight="84vh" busy={saving} onClose={onClose} column heading>
      <p style={{ fontSize: 12.5, color: "var(--color-ink-mute)", margin: "4px 0 12px" }}>
        {commitment.name} · {t.linkPaymentsScope}
      </p>
      <div style={{ overflowY: "auto", minHeight: 60, border: "1px solid var(--rule-soft)", borderRadius: 8 }}>
        {loading ? (
          <p style={{ fontSize: 13, padding: 12, color: "var(--color-ink-mute)", margin: 0 }}>{t.loadingPayments}</p>
        ) : candidates.length === 0 ? (
          <p style={{ fontSize: 13, padding: 12, color: "var(--color-ink-mute)", margin: 0 }}>{t.noPaymentCandidates}</p>
        ) : (
          candidates.map((c) => (
            <label
              key={c.transaction_id}
              data-testid="payment-candidate"
              className="flex cursor-pointer items-center gap-3"
              style={{ padding: "7px 12px", borderBottom: "1px solid var(--rule-soft)", fontSize: 13 }}
            >
              <input type="checkbox" checked={selection.has(c.transaction_id)} onChange={() => toggle(c.transaction_id)} />
              <span style={{ fontFamily: "var(--font-mono)", fontSize: 12, color: "var(--color-ink-mute)" }}>{c.date}</span>
              <span style={{ fontFamily: "var(--font-mono)" }}>{formatMoney(c.amount)}</span>
              <span className="min-w-0 flex-1 truncate">{c.description || "—"}</span>
              {c.suggested && (
                <span
                  style={{ fontSize: 11.5, color: "var(--color-sage)" }}
                  title={`${formatMoney(c.amount)} / ${formatMoney(commitment.amount)} ${t.expectedShort}`}
                >
                  {t.suggested}
                </span>
              )}
              {!c.in_period && <span style={{ fontSize: 11.5, color: "var(--color-terracotta)" }}>{t.outsidePeriod}</span>}
            </label>
          ))
        )}
      </div>
      <ErrorLine text={error} />
      <div className="mt-4 flex flex-wrap items-center gap-3">
        <span data-testid="payments-selected" style={{ fontSize: 12.5, color: "var(--color-ink-mute)" }}>
          {fill(t.paymentsSelected, "n", selection.size)}
        </span>
        {anySuggested && (
          <button
            type="button"
            style={{ fontSize: 12.5, color: "var(--color-sage)" }}
            onClick={() => setSelection(new Set([...selection, ...candidates.filter((c) => c.suggested).map((c) => c.transaction_id)]))}
          >
            {t.selectAllSuggested}
          </button>
        )}
        {selection.size > 0 && (
          <button type="button" style={{ fontSize: 12.5, color: "var(--color-ink-mute)" }} onClick={() => setSelection(new Set())}>
            {t.clearAllPayments}
          </button>
        )}
        <span className="flex-1" />
        <button type="button" className="rounded-full px-4 py-1.5" style={buttonQuiet} disabled={saving} onClick={onClose}>
          {dict.common.cancel}
        </button>
        <button type="button" className="rounded-full px-4 py-1.5" style={primaryStyle(enabled)} disabled={!enabled} onClick={() => void save()}>
          {t.save}
        </button>
      </div>
    </Modal>
  );
}
