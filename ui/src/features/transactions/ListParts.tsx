import type { Account, Category, FlowType, MonthlyTotals, Tag } from "../../commands";
import { useDictionary } from "../../i18n";
import { formatMoney } from "../../lib/money";
import { FLOW_TYPES } from "./form";
import { EMPTY_FILTERS, hasActiveFilters, type Filters, type Sort, type SortField } from "./list";

const select = { fontSize: 13, padding: "5px 8px", border: "1px solid var(--rule)", borderRadius: 8, background: "var(--color-paper)" } as const;

export function TotalsPanel({ totals }: { totals: MonthlyTotals }) {
  const dict = useDictionary();
  const remaining = totals.income - totals.expenses - totals.savings - totals.debt_payments;
  const cells: [string, number, string][] = [
    [dict.flowGroup.inflow, totals.income, "var(--color-sage)"],
    [dict.flowGroup.outflow, totals.expenses, "var(--color-ink)"],
    [dict.flowGroup.savings_transfer, totals.savings, "var(--color-ink)"],
    [dict.dashboard.remainingBalance, remaining, "var(--color-ink)"],
  ];
  return (
    <div data-testid="totals" className="grid grid-cols-4 gap-3">
      {cells.map(([label, cents, color]) => (
        <div key={label} className="rounded-lg px-4 py-3" style={{ border: "1px solid var(--rule-soft)", background: "var(--color-paper-2)" }}>
          <div className="font-mono uppercase" style={{ fontSize: 10.5, letterSpacing: "0.06em", color: "var(--color-ink-mute)" }}>
            {label}
          </div>
          <div className="font-mono" style={{ fontSize: 17, color, marginTop: 4 }}>
            {formatMoney(cents)}
          </div>
        </div>
      ))}
    </div>
  );
}

interface FilterBarProps {
  filters: Filters;
  onChange(f: Filters): void;
  accounts: readonly Account[];
  categories: readonly Category[];
  tags: readonly Tag[];
}

const byName = <T extends { name: string }>(list: readonly T[]) => [...list].sort((a, b) => a.name.localeCompare(b.name));
const idOrNull = (value: string) => (value === "" ? null : Number(value));

export function FilterBar({ filters, onChange, accounts, categories, tags }: FilterBarProps) {
  const dict = useDictionary();
  const t = dict.transactions;
  const set = (patch: Partial<Filters>) => onChange({ ...filters, ...patch });
  return (
    <div data-testid="filters" className="flex flex-wrap items-center gap-2 rounded-lg p-3" style={{ border: "1px solid var(--rule-soft)" }}>
      <select aria-label={t.allAccounts} style={select} value={filters.accountId ?? ""} onChange={(e) => set({ accountId: idOrNull(e.target.value) })}>
        <option value="">{t.allAccounts}</option>
        {byName(accounts).map((a) => (
          <option key={a.id} value={a.id}>
            {a.name}
          </option>
        ))}
      </select>
      <select aria-label={t.allCategories} style={select} value={filters.categoryId ?? ""} onChange={(e) => set({ categoryId: idOrNull(e.target.value) })}>
        <option value="">{t.allCategories}</option>
        {byName(categories).map((c) => (
          <option key={c.id} value={c.id}>
            {c.name}
          </option>
        ))}
      </select>
      <select aria-label={t.allTypes} style={select} value={filters.flowType ?? ""} onChange={(e) => set({ flowType: e.target.value === "" ? null : (e.target.value as FlowType) })}>
        <option value="">{t.allTypes}</option>
        {FLOW_TYPES.map((type) => (
          <option key={type} value={type}>
            {dict.flowType[type]}
          </option>
        ))}
      </select>
      {tags.length > 0 && (
        <select aria-label={dict.tags.allTags} style={select} value={filters.tagId ?? ""} onChange={(e) => set({ tagId: idOrNull(e.target.value) })}>
          <option value="">{dict.tags.allTags}</option>
          {tags.map((tag) => (
            <option key={tag.id} value={tag.id}>
              {tag.name}
            </option>
          ))}
        </select>
      )}
      <span style={{ color: "var(--color-ink-mute)", fontSize: 13 }}>€</span>
      <input aria-label={t.minAmount} placeholder={t.minAmount} className="font-mono" style={{ ...select, width: 80 }} value={filters.amountMin} onChange={(e) => set({ amountMin: e.target.value })} />
      <span style={{ color: "var(--color-ink-mute)" }}>–</span>
      <input aria-label={t.maxAmount} placeholder={t.maxAmount} className="font-mono" style={{ ...select, width: 80 }} value={filters.amountMax} onChange={(e) => set({ amountMax: e.target.value })} />
      {hasActiveFilters(filters) && (
        <button type="button" style={{ fontSize: 12.5, border: "none", background: "transparent", color: "var(--color-terracotta)" }} onClick={() => onChange(EMPTY_FILTERS)}>
          {t.clearFilters}
        </button>
      )}
    </div>
  );
}

/** The account column: its least width in a narrow list, and more of the list's room when there is room. */
export const ACCOUNT_COLUMN = "clamp(110px, 18cqw, 240px)";

interface SortHeaderProps {
  field: SortField;
  label: string;
  sort: Sort;
  onSort(f: SortField): void;
  width?: number | string;
  align?: "right";
  className?: string;
}

export function SortHeader({ field, label, sort, onSort, width, align, className }: SortHeaderProps) {
  const active = sort.field === field;
  return (
    <button
      type="button"
      className={[width ? "shrink-0" : "min-w-0 flex-1", className].filter(Boolean).join(" ")}
      style={{
        width,
        textAlign: align ?? "left",
        fontSize: 11.5,
        border: "none",
        background: "transparent",
        padding: 0,
        color: active ? "var(--color-ink)" : "var(--color-ink-mute)",
        fontWeight: active ? 600 : 400,
      }}
      onClick={() => onSort(field)}
    >
      {label}
      {active && (sort.direction === "asc" ? " ▲" : " ▼")}
    </button>
  );
}
