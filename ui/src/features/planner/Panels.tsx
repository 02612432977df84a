import { useState, type ReactNode } from "react";
import type { Category, Id } from "../../commands";
import { commitmentDate, divideRounded, monthsPerPayment } from "../../components/commitment";
import { fill, monthNames, useDictionary, useLanguage } from "../../i18n";
import { formatMoney } from "../../lib/money";
import type { Commitment, Reserve, Suggestion } from "./rules";

function PanelHead({ title, count, open, onToggle }: { title: string; count: number; open: boolean; onToggle(): void }) {
  return (
    <button type="button" aria-expanded={open} onClick={onToggle} className="flex items-center gap-2" style={{ fontSize: 11.5, letterSpacing: "0.08em" }}>
      <span aria-hidden="true" style={{ display: "inline-block", transition: "transform 0.15s", transform: open ? "rotate(90deg)" : "none" }}>
        ▸
      </span>
      <span style={{ textTransform: "uppercase", fontWeight: 500, color: "var(--color-ink-2)" }}>{title}</span>
      <span className="rounded-full px-1.5" style={{ fontSize: 11, background: "var(--color-paper-3)", color: "var(--color-ink-mute)" }}>
        {count}
      </span>
    </button>
  );
}

function Badge({ title, color, background, children }: { title?: string; color: string; background?: string; children: ReactNode }) {
  return (
    <span title={title} className="rounded px-1.5 whitespace-nowrap" style={{ fontSize: 11, color, background: background ?? "transparent", border: `1px solid ${color}` }}>
      {children}
    </span>
  );
}

const linkButton = { fontSize: 12.5, color: "var(--color-ink-2)", whiteSpace: "nowrap" } as const;

interface CommitmentsPanelProps {
  commitments: Commitment[];
  reserves: Reserve[];
  categories: readonly Category[];
  onLink(c: Commitment): void;
  onEdit(c: Commitment): void;
  onDelete(c: Commitment): void;
}

export function CommitmentsPanel({ commitments, reserves, categories, onLink, onEdit, onDelete }: CommitmentsPanelProps) {
  const dict = useDictionary();
  const t = dict.planner;
  const names = monthNames(useLanguage());
  const [open, setOpen] = useState(false);
  const reserveOf = new Map<Id, Reserve>(reserves.map((r) => [r.commitment_id, r]));
  const categoryName = new Map(categories.map((c) => [c.id, c.name]));
  const cadence = (period: string) => ({ 12: t.everyYear, 3: t.everyQuarter, 1: t.everyMonth })[monthsPerPayment(period)] ?? t.everyMonth;
  return (
    <section data-testid="commitments-panel" style={{ padding: "10px 0", borderBottom: "1px solid var(--rule-soft)" }}>
      <PanelHead title={t.commitmentsTitle} count={commitments.length} open={open} onToggle={() => setOpen(!open)} />
      {open && (
        <div className="mt-2">
          <p style={{ fontSize: 12, color: "var(--color-ink-mute)", margin: "0 0 8px" }}>{t.reserveExplain}</p>
          {commitments.map((c) => {
            const reserve = reserveOf.get(c.id);
            const amount =
              c.allocation_mode === "spread"
                ? `~${formatMoney(divideRounded(c.amount, monthsPerPayment(c.period)))} ${t.perMonth}`
                : `${formatMoney(c.amount)} ${cadence(c.period)}`;
            const dates = c.end_date
              ? `${commitmentDate(c.start_date, names)} → ${commitmentDate(c.end_date, names)}`
              : `${t.fromDate} ${commitmentDate(c.start_date, names)}`;
            const balanceColor = !reserve
              ? undefined
              : reserve.balance < 0
                ? "var(--color-ochre)"
                : reserve.balance > 0
                  ? "var(--color-sage)"
                  : "var(--color-ink-mute)";
            return (
              <div key={c.id} data-testid="commitment-block" style={{ padding: "8px 0", borderTop: "1px solid var(--rule-soft)" }}>
                <div className="flex flex-wrap items-baseline gap-x-3" style={{ fontSize: 13.5 }}>
                  <span style={{ fontWeight: 500 }}>{c.name}</span>
                  <span style={{ fontFamily: "var(--font-mono)", fontSize: 12.5 }}>{amount}</span>
                  <span style={{ color: "var(--color-ink-mute)", fontSize: 12.5 }}>{categoryName.get(c.category_id) ?? ""}</span>
                  <span style={{ color: "var(--color-ink-mute)", fontSize: 12.5 }}>{dates}</span>
                </div>
                <div className="mt-1 flex flex-wrap items-center gap-x-3 gap-y-1" style={{ fontSize: 12.5 }}>
                  {reserve && (
                    <>
                      <span data-testid="reserve-balance" style={{ color: balanceColor }}>
                        {t.reserve} {formatMoney(reserve.balance)}
                      </span>
                      <span style={{ color: "var(--color-ink-mute)" }}>
                        {fill(fill(t.reserveBreakdown, "saved", formatMoney(reserve.saved)), "paid", formatMoney(reserve.paid))}
                      </span>
                      {reserve.exact ? (
                        <Badge title={t.reserveLinkedHint} color="var(--color-sage)">
                          ✓ {t.reserveLinked}
                        </Badge>
                      ) : (
                        <Badge title={t.reserveEstimatedHint} color="var(--color-ink-mute)">
                          ≈ {t.reserveEstimated}
                        </Badge>
                      )}
                    </>
                  )}
                  {c.auto_link && (
                    <Badge title={t.autoLinkHint} color="var(--color-indigo)">
                      {t.autoLinkBadge}
                    </Badge>
                  )}
                  <span className="flex-1" />
                  <button type="button" style={linkButton} onClick={() => onLink(c)}>
                    {t.linkPayments}
                  </button>
                  <button type="button" style={linkButton} onClick={() => onEdit(c)}>
                    {dict.common.edit}
                  </button>
                  <button type="button" style={{ ...linkButton, color: "var(--color-terracotta)" }} onClick={() => onDelete(c)}>
                    {dict.common.delete}
                  </button>
                </div>
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}

export function SuggestionsPanel({ suggestions, onPlan }: { suggestions: Suggestion[]; onPlan(s: Suggestion): void }) {
  const t = useDictionary().planner;
  const [open, setOpen] = useState(false);
  return (
    <section data-testid="suggestions-panel" style={{ padding: "10px 0", borderBottom: "1px solid var(--rule-soft)" }}>
      <PanelHead title={t.suggestionsTitle} count={suggestions.length} open={open} onToggle={() => setOpen(!open)} />
      {open && (
        <div className="mt-2">
          <p style={{ fontSize: 12, color: "var(--color-ink-mute)", margin: "0 0 8px" }}>{t.suggestionsHint}</p>
          {suggestions.map((s, i) => (
            <div
              key={`${s.counterparty}-${i}`}
              data-testid="suggestion-row"
              className="flex flex-wrap items-center gap-x-3 gap-y-1"
              style={{ padding: "6px 0", borderTop: "1px solid var(--rule-soft)", fontSize: 13 }}
            >
              <span style={{ fontWeight: 500 }}>{s.counterparty}</span>
              <span style={{ fontFamily: "var(--font-mono)", fontSize: 12.5 }}>
                ~{formatMoney(s.typical_amount)} {t.perMonth}
              </span>
              {s.min_amount !== s.max_amount && (
                <span style={{ fontFamily: "var(--font-mono)", fontSize: 12, color: "var(--color-ink-mute)" }}>
                  {formatMoney(s.min_amount)}–{formatMoney(s.max_amount)}
                </span>
              )}
              {s.is_high_variance && (
                <Badge color="#c08b1a" background="rgba(224, 165, 42, 0.12)">
                  {t.variableAmount}
                </Badge>
              )}
              <span style={{ color: "var(--color-ink-mute)", fontSize: 12.5 }}>
                {fill(t.seenMonths, "n", s.months_seen)}
                {s.suggested_category_name ? ` · ${s.suggested_category_name}` : ""}
              </span>
              <span className="flex-1" />
              <button type="button" style={linkButton} onClick={() => onPlan(s)}>
                {t.planFromSuggestion}
              </button>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
