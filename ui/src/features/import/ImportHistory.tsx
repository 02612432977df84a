// Committed imports of the active profile, and the transactions of one of them still in the ledger.
import { useEffect, useState } from "react";
import {
  type Category,
  type ImportBatchSummary,
  type Transaction,
} from "../../commands";
import { fill, useDictionary, useLanguage } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { formatMoney } from "../../lib/money";
import { useCommand } from "../../lib/query";
import { usePersonStore } from "../../stores/persons";

const NO_BATCHES: ImportBatchSummary[] = [];
const NO_CATEGORIES: Category[] = [];
const NO_TRANSACTIONS: Transaction[] = [];

function committedTime(text: string | null, locale: string): string | null {
  if (!text) return null;
  // The backend writes either an RFC 3339 time or SQLite's "YYYY-MM-DD HH:MM:SS" (UTC) for older imports.
  const time = new Date(/^\d{4}-\d{2}-\d{2} \d/.test(text) ? `${text.replace(" ", "T")}Z` : text);
  if (Number.isNaN(time.getTime())) return null;
  return time.toLocaleString(locale, { dateStyle: "medium", timeStyle: "short" });
}

const reversedDate = (date: string): string => date.split("-").reverse().join("-");

export function ImportHistory() {
  const dict = useDictionary();
  const t = dict.import;
  const errorText = useErrorText();
  const personId = usePersonStore((s) => s.activePersonId);
  // The time reads in the page's language, whatever the browser's own locale.
  const locale = useLanguage() === "nl" ? "nl-NL" : "en-GB";
  const [opened, setOpened] = useState<string | null>(null);
  const batchList = useCommand("list_import_batches", { personId }, { ownError: true, keepPrevious: false });
  const categoryList = useCommand("list_all_categories", { personId }, { ownError: true, keepPrevious: false });
  const detailList = useCommand("list_transactions_by_batch", { personId, batchId: opened ?? "" }, { enabled: opened !== null, ownError: true, keepPrevious: false });
  const batches: ImportBatchSummary[] = batchList.data ?? NO_BATCHES;
  const categories: Category[] = categoryList.data ?? NO_CATEGORIES;
  const loading = batchList.isPending || categoryList.isPending;
  const detail: Transaction[] = detailList.data ?? NO_TRANSACTIONS;
  const detailLoading = opened !== null && detailList.isPending;
  const failure = batchList.error ?? categoryList.error ?? detailList.error;
  const error = failure ? errorText(failure) : null;

  // A new profile starts at the list.
  useEffect(() => setOpened(null), [personId]);
  const open = (batchId: string) => setOpened(batchId);

  const errorBox = error && (
    <div role="alert" className="mb-3 rounded-lg" style={{ padding: "8px 12px", fontSize: 13, border: "1px solid var(--color-terracotta)", color: "var(--color-terracotta)", background: "var(--color-paper-2)" }}>
      {error}
    </div>
  );

  if (opened !== null) {
    const nameOf = (id: number) => categories.find((c) => c.id === id)?.name ?? "—";
    return (
      <div data-testid="import-history-detail">
        <button type="button" onClick={() => setOpened(null)} style={{ fontSize: 13, border: "none", background: "transparent", color: "var(--color-ink-2)", padding: 0 }}>
          ← {t.historyBack}
        </button>
        <div className="mt-3 rounded-lg" style={{ border: "1px solid var(--rule)" }}>
          {detailLoading ? (
            <p style={{ padding: 12, margin: 0, color: "var(--color-ink-mute)" }}>…</p>
          ) : detail.length === 0 ? (
            <p style={{ padding: 12, margin: 0, fontSize: 13, color: "var(--color-ink-mute)" }}>{t.historyDetailEmpty}</p>
          ) : (
            detail.map((tx, index) => (
              <div
                key={tx.id}
                data-testid="history-transaction"
                className="grid items-center"
                style={{ gridTemplateColumns: "96px 1fr 180px 110px", padding: "7px 12px", fontSize: 13, borderTop: index ? "1px solid var(--rule-soft)" : "none" }}
              >
                <span className="font-mono" style={{ fontSize: 12, color: "var(--color-ink-2)" }}>{reversedDate(tx.date)}</span>
                <span className="truncate">{tx.counterparty ?? tx.description ?? "—"}</span>
                <span className="truncate" style={{ color: "var(--color-ink-2)" }}>{nameOf(tx.category_id)}</span>
                <span className="font-mono" style={{ textAlign: "right" }}>{formatMoney(tx.amount)}</span>
              </div>
            ))
          )}
        </div>
      </div>
    );
  }

  return (
    <div data-testid="import-history">
      {errorBox}
      {loading ? (
        <p style={{ color: "var(--color-ink-mute)" }}>…</p>
      ) : batches.length === 0 ? (
        <p style={{ fontSize: 13.5, color: "var(--color-ink-mute)" }}>{t.historyEmpty}</p>
      ) : (
        <div className="rounded-lg" style={{ border: "1px solid var(--rule)" }}>
          {batches.map((batch, index) => {
            const time = committedTime(batch.committed_at, locale);
            return (
              <button
                key={batch.batch_id}
                type="button"
                data-testid="history-batch"
                onClick={() => open(batch.batch_id)}
                className="flex w-full flex-wrap items-center gap-x-4 gap-y-1 text-left"
                style={{ padding: "10px 14px", fontSize: 13, border: "none", borderTop: index ? "1px solid var(--rule-soft)" : "none", background: "transparent", color: "var(--color-ink)" }}
              >
                <span className="font-mono" style={{ fontSize: 12, color: "var(--color-ink-2)", minWidth: 150 }}>
                  {time ?? t.historyDateUnknown}
                </span>
                <span style={{ minWidth: 180 }}>
                  {batch.account_name ?? t.historyAccountUnknown}
                  {batch.bank_name && <span style={{ color: "var(--color-ink-mute)" }}> ({batch.bank_name})</span>}
                </span>
                <span style={{ color: "var(--color-ink-2)" }}>
                  {batch.imported_count} {t.historyImported}
                  {batch.remaining_count !== batch.imported_count &&
                    ` · ${fill(fill(t.historyRemaining, "remaining", batch.remaining_count), "imported", batch.imported_count)}`}
                </span>
                {batch.is_estimated && (
                  <span className="rounded-full" style={{ fontSize: 11, padding: "1px 8px", border: "1px solid var(--color-ochre)", color: "var(--color-ochre)" }}>
                    {t.historyEstimated}
                  </span>
                )}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
