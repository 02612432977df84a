import { useState } from "react";
import { applyCommitmentConversion, type Id } from "../../commands";
import { monthNames, useDictionary, useLanguage } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { formatMoney } from "../../lib/money";
import { usePersonStore } from "../../stores/persons";
import { Modal, buttonQuiet, primaryStyle } from "../../components/Modal";
import { ErrorLine, pillStyle } from "./dialogParts";

export interface BudgetOverlap {
  year: number;
  month: number;
  existing_manual: number;
  commitment_alloc: number;
  is_locked: boolean;
}

export type ConversionChoice = "convert" | "keep";

export function conversionResult(overlap: BudgetOverlap, choice: ConversionChoice): number {
  return choice === "keep" ? overlap.existing_manual : Math.max(0, overlap.existing_manual - overlap.commitment_alloc);
}

/** One conversion per overlap, locked ones included (the backend skips those), "convert" unless chosen otherwise. */
export function buildConversions(overlaps: readonly BudgetOverlap[], choices: Record<string, ConversionChoice>) {
  return overlaps.map((o) => ({
    year: o.year,
    month: o.month,
    action: choices[`${o.year}-${o.month}`] ?? "convert",
    commitment_alloc: o.commitment_alloc,
  }));
}

export function ConversionDialog({
  overlaps,
  categoryId,
  onClose,
  onApplied,
}: {
  overlaps: BudgetOverlap[];
  categoryId: Id;
  onClose(): void;
  onApplied(): void;
}) {
  const dict = useDictionary();
  const t = dict.planner;
  const names = monthNames(useLanguage());
  const errorText = useErrorText();
  const personId = usePersonStore((s) => s.activePersonId);
  const [choices, setChoices] = useState<Record<string, ConversionChoice>>(() =>
    Object.fromEntries(overlaps.map((o) => [`${o.year}-${o.month}`, "convert" as ConversionChoice])),
  );
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const apply = async () => {
    setBusy(true);
    setError(null);
    try {
      await applyCommitmentConversion(personId, categoryId, buildConversions(overlaps, choices));
      onApplied();
    } catch (err) {
      setBusy(false);
      setError(errorText(err));
    }
  };

  const cell = { padding: "6px 6px", borderBottom: "1px solid var(--rule-soft)", fontSize: 13, verticalAlign: "top" } as const;
  return (
    <Modal title={t.conversionDialogTitle} width={520} maxWidth="94vw" maxHeight="80vh" busy={busy} onClose={onClose} column heading>
      <p style={{ fontSize: 12.5, color: "var(--color-ink-mute)", margin: "4px 0 12px" }}>{t.conversionDialogIntro}</p>
      <div style={{ overflowY: "auto", minHeight: 0 }}>
        <table className="w-full" style={{ borderCollapse: "collapse" }}>
          <thead>
            <tr style={{ textAlign: "left", color: "var(--color-ink-mute)", fontSize: 11.5 }}>
              <th style={cell}>{t.conversionMonth}</th>
              <th style={{ ...cell, textAlign: "right" }}>{t.conversionManual}</th>
              <th style={{ ...cell, textAlign: "right" }}>{t.conversionCommitment}</th>
              <th style={{ ...cell, textAlign: "right" }}>{t.conversionResultLabel}</th>
              <th style={cell}>{t.conversionAction}</th>
            </tr>
          </thead>
          <tbody>
            {overlaps.map((o) => {
              const k = `${o.year}-${o.month}`;
              const choice = choices[k] ?? "convert";
              const result = conversionResult(o, choice);
              return (
                <tr key={k} data-testid="conversion-row">
                  <td style={cell}>
                    {names[o.month - 1]}
                    {o.is_locked && (
                      <span className="mt-1 block w-fit rounded px-1.5" style={{ fontSize: 11, color: "var(--color-terracotta)", border: "1px solid var(--color-terracotta)" }}>
                        {t.conversionLockedWarning}
                      </span>
                    )}
                  </td>
                  <td style={{ ...cell, textAlign: "right", fontFamily: "var(--font-mono)" }}>{formatMoney(o.existing_manual)}</td>
                  <td style={{ ...cell, textAlign: "right", fontFamily: "var(--font-mono)" }}>{formatMoney(o.commitment_alloc)}</td>
                  <td
                    data-testid="conversion-result"
                    style={{ ...cell, textAlign: "right", fontFamily: "var(--font-mono)", color: !o.is_locked && result === 0 ? "var(--color-ink-faint)" : undefined }}
                  >
                    {o.is_locked ? "—" : formatMoney(result)}
                  </td>
                  <td style={cell}>
                    {!o.is_locked && (
                      <span className="flex flex-col items-start gap-1">
                        {(["convert", "keep"] as const).map((c) => (
                          <button
                            key={c}
                            type="button"
                            aria-pressed={choice === c}
                            disabled={busy}
                            className="rounded-full px-2 py-0.5 whitespace-nowrap"
                            style={pillStyle(choice === c)}
                            onClick={() => setChoices({ ...choices, [k]: c })}
                          >
                            {c === "convert" ? t.conversionConvert : t.conversionKeep}
                          </button>
                        ))}
                      </span>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <ErrorLine text={error} />
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" className="rounded-full px-4 py-1.5" style={buttonQuiet} disabled={busy} onClick={onClose}>
          {t.conversionSkip}
        </button>
        <button type="button" className="rounded-full px-4 py-1.5" style={primaryStyle(!busy)} disabled={busy} onClick={() => void apply()}>
          {busy ? "…" : t.conversionApply}
        </button>
      </div>
    </Modal>
  );
}
