import { useEffect, useState } from "react";
import { linkTransactionCommitment, unlinkTransactionCommitment, type Id } from "../../commands";
import { useConfirm } from "../../components/ConfirmProvider";
import { fill, useDictionary } from "../../i18n";
import { errorKind, useErrorText } from "../../lib/errors";
import { formatMoney } from "../../lib/money";
import { afterWrite, staleAfter, useCommand } from "../../lib/query";
import { CommitmentLinkDialog, CommitmentUnlinkDialog } from "./CommitmentDialogs";
import { blockedText, periodLabel } from "./commitmentLink";

/**
 * The commitment block of an expanded transaction row: whether the transaction settles a commitment, and the
 * link, move and unlink actions. Each action sends the link it was based on, and every attempt ends by reading
 * the backend's state again, so the block never shows a link that no longer exists.
 */
export interface CommitmentSectionProps {
  transactionId: Id;
  personId: Id;
}

const LINK_STALE = staleAfter("commitments:changed");

const small = { fontSize: 12, padding: "2px 10px", borderRadius: 9999, border: "1px solid var(--rule)", background: "transparent", color: "var(--color-ink-2)" } as const;

export function CommitmentSection({ transactionId, personId }: CommitmentSectionProps) {
  const dict = useDictionary();
  const t = dict.transactions;
  const confirm = useConfirm();
  const errorText = useErrorText();
  const [error, setError] = useState<string | null>(null);
  const [linkOpen, setLinkOpen] = useState(false);
  const [unlinkOpen, setUnlinkOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  // A new transaction (or profile) starts the block afresh. A failed read is shown in the block itself.
  const query = useCommand("transaction_commitment_state", { personId, transactionId }, { keepPrevious: false, ownError: true });
  const state = query.data ?? null;
  const readError = query.error ? errorText(query.error) : null;
  const shownError = error ?? readError;
  // The block reads its state when it is built and after each of its own attempts, never behind the user's back:
  // an attempt sends the link it was based on, so a change made elsewhere meanwhile is refused and then shown.
  const attempt = async (write: () => Promise<unknown>) => {
    try {
      await afterWrite(write, LINK_STALE);
    } catch (e) {
      refused(e);
    }
    await query.refetch();
  };

  useEffect(() => {
    setError(null);
    setLinkOpen(false);
    setUnlinkOpen(false);
  }, [transactionId, personId]);

  const refused = (e: unknown) => setError(errorKind(e) === "conflict" ? t.commitmentConflict : errorText(e));

  const link = async (commitmentId: Id) => {
    setBusy(true);
    setError(null);
    await attempt(() => linkTransactionCommitment(personId, transactionId, commitmentId, state?.current?.commitment_id ?? null));
    setLinkOpen(false);
    setBusy(false);
  };

  const unlink = async (ignore: boolean) => {
    const current = state?.current;
    if (!current) return;
    setBusy(true);
    setError(null);
    await attempt(() => unlinkTransactionCommitment(personId, transactionId, current.commitment_id, ignore));
    setUnlinkOpen(false);
    setBusy(false);
  };

  const startUnlink = async () => {
    const current = state?.current;
    if (!current) return;
    if (current.auto_link) {
      setUnlinkOpen(true);
      return;
    }
    const yes = await confirm({ title: t.commitmentUnlink, message: fill(t.commitmentUnlinkConfirm, "name", current.name) });
    if (yes) await unlink(false);
  };

  if (!state && !shownError) return null;
  const current = state?.current ?? null;

  return (
    <div data-testid="commitment-section" className="mt-3 rounded-lg px-4 py-3" style={{ border: "1px solid var(--rule-soft)" }}>
      <div style={{ fontVariantCaps: "all-small-caps", fontSize: 13, letterSpacing: "0.06em", color: "var(--color-ink-mute)" }}>
        {t.commitmentSection}
      </div>
      {shownError && (
        <p role="alert" style={{ fontSize: 12.5, color: "var(--color-terracotta)", margin: "4px 0 0" }}>
          {shownError}
        </p>
      )}
      {state && current && (
        <div className="mt-1 flex flex-wrap items-center gap-x-3 gap-y-1" style={{ fontSize: 13 }}>
          <span data-testid="commitment-current" style={{ fontWeight: 500 }}>
            {current.name}
          </span>
          <span className="font-mono" style={{ fontSize: 12.5, color: "var(--color-ink-2)" }}>
            {formatMoney(current.amount)} · {periodLabel(dict.planner, current.period)}
          </span>
          {!current.is_active && <span style={{ fontSize: 12.5, color: "var(--color-ochre)" }}>{t.commitmentInactiveNote}</span>}
          <span className="flex-1" />
          <button type="button" style={small} disabled={busy} onClick={() => setLinkOpen(true)}>
            {t.commitmentChange}
          </button>
          <button type="button" style={small} disabled={busy} onClick={() => void startUnlink()}>
            {t.commitmentUnlink}
          </button>
        </div>
      )}
      {state && !current && state.blocked_reason !== null && (
        <p data-testid="commitment-blocked" style={{ fontSize: 12.5, color: "var(--color-ink-mute)", margin: "4px 0 0" }}>
          {blockedText(t, state.blocked_reason)}
        </p>
      )}
      {state && !current && state.blocked_reason === null && (
        <div className="mt-1 flex flex-wrap items-center gap-3" style={{ fontSize: 13 }}>
          <span style={{ color: "var(--color-ink-mute)" }}>{t.commitmentNone}</span>
          <button type="button" style={small} disabled={busy} onClick={() => setLinkOpen(true)}>
            {t.commitmentLink}
          </button>
        </div>
      )}
      {linkOpen && state && (
        <CommitmentLinkDialog current={current} options={state.options} busy={busy} onConfirm={(id) => void link(id)} onClose={() => setLinkOpen(false)} />
      )}
      {unlinkOpen && current && (
        <CommitmentUnlinkDialog name={current.name} busy={busy} onUnlink={(ignore) => void unlink(ignore)} onClose={() => setUnlinkOpen(false)} />
      )}
    </div>
  );
}
