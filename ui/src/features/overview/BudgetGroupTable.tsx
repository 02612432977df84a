import { useDictionary } from "../../i18n";
import { formatMoney } from "../../lib/money";
import { rowCompletion, totalCompletion, type GroupRow, type Tone } from "./rules";
import { edgeLine } from "../../components/color";
import { usePageTheme } from "../../stores/settings";

const TONES: Record<Tone, string> = {
  terracotta: "var(--color-terracotta)",
  ochre: "var(--color-ochre)",
  mute: "var(--color-ink-mute)",
};

const DASH = "—";
/** Tracked, budget, completion, remaining and excess: wide enough for four-figure amounts, which most months hold. */
const FIGURE_COLUMNS = [76, 76, 48, 76, 68];
const positive = (cents: number) => (cents > 0 ? formatMoney(cents) : DASH);

const cell = { padding: "5px 4px", textAlign: "right", whiteSpace: "nowrap" } as const;
const head = { ...cell, whiteSpace: "normal", fontSize: 10.5, lineHeight: 1.2, fontWeight: 500, color: "var(--color-ink-mute)", verticalAlign: "bottom" } as const;

interface Props {
  title: string;
  accent: string;
  rows: GroupRow[];
  testId: string;
}

/** One flow-type group of the month: tracked against budgeted per category, with a total row from the sums. */
export function BudgetGroupTable({ title, accent, rows, testId }: Props) {
  const theme = usePageTheme();
  const t = useDictionary().dashboard;
  const total = totalCompletion(rows);
  return (
    <table data-testid={testId} className="w-full" style={{ borderCollapse: "collapse", fontSize: 12, marginBottom: 22 }}>
      {/* The same least widths for the figures in every group's table, so that the amounts line up down the page. */}
      <colgroup>
        <col />
        {FIGURE_COLUMNS.map((width, i) => (
          <col key={i} style={{ width }} />
        ))}
      </colgroup>
      <thead>
        <tr style={{ borderBottom: `2px solid ${accent}` }}>
          <th style={{ ...head, textAlign: "left", paddingLeft: 0 }}>
            <span className="inline-flex items-center gap-2" style={{ color: "var(--color-ink)", fontSize: 11.5, letterSpacing: "0.08em" }}>
              <span style={{ width: 8, height: 8, borderRadius: 8, background: accent }} />
              {title.toUpperCase()}
            </span>
          </th>
          <th style={head}>{t.tracked}</th>
          <th style={head}>{t.budget}</th>
          <th style={head}>{t.completion}</th>
          <th style={head}>{t.remaining}</th>
          <th style={head}>{t.excess}</th>
        </tr>
      </thead>
      <tbody className="font-mono">
        {rows.map((row) => {
          const c = rowCompletion(row.tracked, row.budgeted);
          return (
            <tr key={row.id} data-testid="group-row" style={{ borderBottom: "1px solid var(--rule-soft)" }}>
              <td className="font-sans" style={{ ...cell, textAlign: "left", paddingLeft: 0, whiteSpace: "normal" }}>
                <span className="inline-flex items-center gap-2">
                  <span
                    style={{ width: 7, height: 7, flex: "none", borderRadius: 7, background: row.color ?? "var(--color-ink-mute)", boxShadow: edgeLine(row.color, theme) }}
                  />
                  {row.name}
                </span>
              </td>
              <td style={cell}>{positive(row.tracked)}</td>
              <td style={{ ...cell, color: "var(--color-ink-2)" }}>{positive(row.budgeted)}</td>
              <td data-testid="completion" data-tone={c.tone} style={{ ...cell, color: TONES[c.tone] }}>
                {c.percent === null ? DASH : `${c.percent}%`}
              </td>
              <td style={{ ...cell, color: "var(--color-ink-2)" }}>{positive(c.remaining)}</td>
              <td style={{ ...cell, color: c.excess > 0 ? "var(--color-terracotta)" : undefined }}>{positive(c.excess)}</td>
            </tr>
          );
        })}
        <tr data-testid="group-total" style={{ fontWeight: 600 }}>
          <td className="font-sans" style={{ ...cell, textAlign: "left", paddingLeft: 0 }}>
            {t.total}
          </td>
          <td style={cell}>{positive(total.tracked)}</td>
          <td style={cell}>{positive(total.budgeted)}</td>
          <td data-tone={total.tone} style={{ ...cell, color: TONES[total.tone] }}>
            {total.percent === null ? DASH : `${total.percent}%`}
          </td>
          <td style={cell}>{positive(total.remaining)}</td>
          <td style={{ ...cell, color: total.excess > 0 ? "var(--color-terracotta)" : undefined }}>{positive(total.excess)}</td>
        </tr>
      </tbody>
    </table>
  );
}
