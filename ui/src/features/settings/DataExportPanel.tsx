import { useEffect, useRef, useState } from "react";
import { exportBudgetsJsonToFile, exportTransactionsCsvToFile, exportTransactionsJsonToFile, getDbPath, type Id } from "../../commands";
import { monthNames, useDictionary, useLanguage } from "../../i18n";
import { settleProfiles, usePersons } from "../../data/persons";
import { usePersonStore } from "../../stores/persons";
import { Heading, Note, pillButton } from "./controls";
import { parseWholeNumber } from "./rules";
import { reportReadFailure } from "../../lib/failures";

type Scope = "month" | "all";

const CANCELLED_MESSAGE_MS = 3000;

export function DataExportPanel() {
  const dict = useDictionary();
  const e = dict.export;
  const language = useLanguage();
  const { persons, status: loadStatus } = usePersons();
  const activeId = usePersonStore((s) => s.activePersonId);
  const [chosen, setChosen] = useState<Id | null>(null);
  const [scope, setScope] = useState<Scope>("month");
  const [yearText, setYearText] = useState(() => String(new Date().getFullYear()));
  const [month, setMonth] = useState(() => new Date().getMonth() + 1);
  const [message, setMessage] = useState<string | null>(null);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [dbPath, setDbPath] = useState<string | null>(null);
  const inFlight = useRef(false);
  const clearTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (clearTimer.current) clearTimeout(clearTimer.current);
  }, []);

  const exported = chosen !== null && persons.some((p) => p.id === chosen) ? chosen : activeId;
  const ready = loadStatus === "loaded" && persons.length > 0 && persons.some((p) => p.id === exported);
  const year = parseWholeNumber(yearText);
  const scopeLabel = scope === "month" ? e.scopeMonth : e.scopeAll;
  const periodLabel = scope === "month" ? e.exportPeriod : e.budgetPeriod;

  const run = async (send: () => Promise<string | null>) => {
    if (inFlight.current) return;
    inFlight.current = true;
    setBusy(true);
    if (clearTimer.current) clearTimeout(clearTimer.current);
    setMessage(e.exporting);
    setError(null);
    setSavedPath(null);
    try {
      const path = await send();
      if (path === null) {
        setMessage(e.exportCancelled);
        clearTimer.current = setTimeout(() => setMessage(null), CANCELLED_MESSAGE_MS);
      } else {
        setMessage(null);
        setSavedPath(path);
      }
    } catch {
      setMessage(null);
      setError(e.exportFailed);
    } finally {
      inFlight.current = false;
      setBusy(false);
    }
  };

  // "All" sends no period for the transactions; the budgets always take the chosen month and year.
  const txYear = scope === "all" ? null : year;
  const txMonth = scope === "all" ? null : month;
  const exportCsv = () => void run(() => exportTransactionsCsvToFile(exported, txYear, txMonth));
  const exportJson = () => void run(() => exportTransactionsJsonToFile(exported, txYear, txMonth));
  const exportBudgets = () => void run(() => exportBudgetsJsonToFile(exported, year, month));

  const showPath = async () => {
    setError(null);
    try {
      setDbPath(await getDbPath());
    } catch {
      setError(e.exportFailed);
    }
  };

  const control = { fontSize: 13, padding: "4px 10px", border: "1px solid var(--rule)", borderRadius: 8, background: "var(--color-paper)", color: "var(--color-ink)" } as const;
  const label = { fontSize: 12.5, color: "var(--color-ink-mute)" } as const;
  const exportDisabled = busy || !ready;
  const rows = [
    { title: e.transactionsCsv, sub: `${e.spreadsheetFormat} · ${scopeLabel}`, button: e.exportCsv, action: exportCsv, disabled: exportDisabled },
    { title: e.transactionsJson, sub: `${e.machineReadable} · ${scopeLabel}`, button: e.exportJson, action: exportJson, disabled: exportDisabled },
    { title: e.budgetsJson, sub: e.budgetPlans, button: e.exportBudgets, action: exportBudgets, disabled: exportDisabled },
    { title: e.dbLocation, sub: e.dbLocationDesc, button: e.showPath, action: () => void showPath(), disabled: false },
  ];

  return (
    <div data-testid="data-export">
      <Heading>{e.title}</Heading>
      <p style={{ fontSize: 12.5, color: "var(--color-ink-mute)", margin: "8px 0 0", lineHeight: 1.5 }}>{e.intro}</p>
      {!ready &&
        (loadStatus === "loading" ? (
          <Note tone="muted" role="status">
            {e.profilesLoading}
          </Note>
        ) : (
          <Note tone="muted" role="alert">
            {e.profilesUnavailable}{" "}
            <button
              type="button"
              className="underline"
              style={{ background: "transparent", color: "var(--color-ink)" }}
              onClick={() => void settleProfiles({ again: true }).catch(reportReadFailure)}
            >
              {e.retryProfiles}
            </button>
          </Note>
        ))}
      <div className="mt-3 flex flex-wrap items-center gap-x-4 gap-y-2 rounded-lg px-4 py-3" style={{ border: "1px solid var(--rule)" }}>
        <label className="flex items-center gap-2" style={label}>
          {e.exportScope}
          <select aria-label={e.exportScope} value={scope} onChange={(ev) => setScope(ev.target.value as Scope)} style={control}>
            <option value="month">{e.scopeMonth}</option>
            <option value="all">{e.scopeAll}</option>
          </select>
        </label>
        <span className="flex items-center gap-2" style={label}>
          {periodLabel}
          <select aria-label={periodLabel} value={month} onChange={(ev) => setMonth(Number(ev.target.value))} style={control}>
            {monthNames(language).map((name, i) => (
              <option key={name} value={i + 1}>
                {name}
              </option>
            ))}
          </select>
          <input
            type="number"
            aria-label={periodLabel}
            value={yearText}
            onChange={(ev) => setYearText(ev.target.value)}
            className="font-mono"
            style={{ ...control, width: 80 }}
          />
        </span>
        {scope === "all" && <div style={{ ...label, width: "100%", fontSize: 12 }}>{e.budgetPeriodHint}</div>}
        {persons.length > 1 && (
          <label className="flex items-center gap-2" style={label}>
            {e.exportProfile}
            <select aria-label={e.exportProfile} value={exported} onChange={(ev) => setChosen(Number(ev.target.value))} style={control}>
              {persons.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      <div className="mt-2">
        {rows.map((row, i) => (
          <div key={row.title} className="flex items-center justify-between gap-6 py-3" style={{ borderTop: i === 0 ? "none" : "1px solid var(--rule-soft)" }}>
            <div className="min-w-0">
              <div style={{ fontSize: 14, color: "var(--color-ink)" }}>{row.title}</div>
              <div style={{ fontSize: 12.5, color: "var(--color-ink-mute)", marginTop: 2, lineHeight: 1.45 }}>{row.sub}</div>
            </div>
            <button type="button" disabled={row.disabled} onClick={row.action} className="shrink-0" style={{ ...pillButton, opacity: row.disabled ? 0.45 : 1 }}>
              {row.button}
            </button>
          </div>
        ))}
      </div>
      {dbPath !== null && (
        <div data-testid="db-path" className="font-mono mt-1 rounded-lg px-3 py-2" style={{ fontSize: 12, border: "1px solid var(--rule)", wordBreak: "break-all", color: "var(--color-ink-2)" }}>
          {dbPath}
        </div>
      )}
      {message && (
        <Note tone="sage" role="status">
          {message}
        </Note>
      )}
      {savedPath !== null && (
        <Note tone="sage" role="status">
          <div>{e.savedTo}</div>
          <div data-testid="export-saved-path" className="font-mono" style={{ fontSize: 12, wordBreak: "break-all" }}>
            {savedPath}
          </div>
        </Note>
      )}
      {error && (
        <Note tone="warning" role="alert">
          {error}
        </Note>
      )}
    </div>
  );
}
