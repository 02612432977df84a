import { useState } from "react";
import { MonthPicker } from "../../components/MonthPicker";
import { monthNames, useDictionary, useLanguage } from "../../i18n";

interface TransactionsToolbarProps {
  year: number;
  month: number;
  yearView: boolean;
  /** A step of one month, or of one year in the year view. */
  onStep(delta: 1 | -1): void;
  onSelectMonth(year: number, month: number): void;
  onSelectYear(year: number): void;
  searchQuery: string;
  onSearch(query: string): void;
  /** Whether any filter is set: the filters button says so. */
  filtered: boolean;
  filtersOpen: boolean;
  onToggleFilters(): void;
  /** The add button, or null while the add form is open. */
  onAdd: (() => void) | null;
}

/** The period shown with its picker, the search box, the filters button and the add button. */
export function TransactionsToolbar(props: TransactionsToolbarProps) {
  const { year, month, yearView, onStep, onSelectMonth, onSelectYear, searchQuery, onSearch, filtered, filtersOpen, onToggleFilters, onAdd } = props;
  const dict = useDictionary();
  const t = dict.transactions;
  const names = monthNames(useLanguage());
  const [picker, setPicker] = useState(false);
  return (
    <div className="flex flex-wrap items-center justify-between gap-x-4 gap-y-2">
      <div className="relative flex items-center gap-2">
        <button type="button" aria-label="◀" className="rounded px-1.5 text-ink-mute" style={{ border: "none", background: "transparent" }} onClick={() => onStep(-1)}>
          ◀
        </button>
        <button
          type="button"
          data-testid="period"
          className="font-display"
          style={{ fontSize: 26, lineHeight: 1.2, minWidth: 200, border: "none", background: "transparent", color: "var(--color-ink)" }}
          onClick={() => setPicker(!picker)}
        >
          {yearView ? String(year) : `${names[month - 1]} ${year}`}
        </button>
        <button type="button" aria-label="▶" className="rounded px-1.5 text-ink-mute" style={{ border: "none", background: "transparent" }} onClick={() => onStep(1)}>
          ▶
        </button>
        {picker && (
          <MonthPicker
            year={year}
            month={month}
            monthNames={names}
            yearView={yearView}
            onSelect={onSelectMonth}
            onYearSelect={onSelectYear}
            onClose={() => setPicker(false)}
          />
        )}
      </div>
      <div className="flex min-w-0 flex-1 items-center justify-end gap-2">
        <input
          type="search"
          aria-label={dict.common.search}
          placeholder={`${dict.common.search}...`}
          value={searchQuery}
          onChange={(e) => onSearch(e.target.value)}
          style={{ fontSize: 13, padding: "7px 12px", border: "1px solid var(--rule)", borderRadius: 9999, background: "var(--color-paper)", flex: "0 1 200px", minWidth: 110 }}
        />
        <button
          type="button"
          aria-pressed={filtersOpen}
          className="shrink-0 whitespace-nowrap rounded-full px-3 py-1.5"
          style={{ fontSize: 13, border: "1px solid var(--rule)", background: "transparent", color: filtered ? "var(--color-sage)" : "var(--color-ink-2)" }}
          onClick={onToggleFilters}
        >
          {filtered ? `${t.filters} ●` : t.filters}
        </button>
        {onAdd && (
          <button
            type="button"
            data-add-transaction
            className="shrink-0 whitespace-nowrap rounded-full px-4 py-2"
            style={{ fontSize: 13, fontWeight: 500, border: "none", background: "var(--color-ink)", color: "var(--color-paper)" }}
            onClick={onAdd}
          >
            {`+ ${dict.common.add}`}
          </button>
        )}
      </div>
    </div>
  );
}

/** One tab of the screen's tab bar. */
export function TabButton({ selected, onSelect, children }: { selected: boolean; onSelect(): void; children: string }) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={selected}
      onClick={onSelect}
      style={{
        fontSize: 14,
        fontWeight: selected ? 500 : 400,
        padding: "10px 2px",
        marginBottom: -1,
        border: "none",
        borderBottom: `2px solid ${selected ? "var(--color-ink)" : "transparent"}`,
        background: "transparent",
        color: selected ? "var(--color-ink)" : "var(--color-ink-mute)",
      }}
    >
      {children}
    </button>
  );
}
