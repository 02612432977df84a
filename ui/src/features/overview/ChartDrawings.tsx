// The chart drawings of the overview, the one part of the screen that needs the chart library. They are a script
// of their own, fetched when a chart is first drawn (or ahead of it, by `prefetchChartDrawings`), so the page's
// first paint does not wait for the library.
import { useState } from "react";
import { Bar, BarChart, Cell, Pie, PieChart, Tooltip, XAxis, YAxis } from "recharts";
import type { BarShapeProps } from "recharts";
import { useDictionary } from "../../i18n";
import { formatMoney, formatMoneyCompact } from "../../lib/money";
import { barBlocks, sliceShare, type Slice, type TrendRow } from "./rules";
import { markEdge } from "../../components/color";
import { usePageTheme } from "../../stores/settings";

interface HoverProps {
  active?: boolean;
  payload?: readonly { payload?: unknown }[];
}

const popup = {
  background: "var(--color-paper)",
  border: "1px solid var(--rule)",
  borderRadius: 8,
  padding: "8px 10px",
  fontSize: 12,
  color: "var(--color-ink)",
  boxShadow: "0 6px 18px rgba(0,0,0,0.14)",
} as const;

/** The ring of a donut: its slices, dimmed but the hovered one, with the slice's amount and share on hover. */
export function DonutRing({ slices, total, size }: { slices: Slice[]; total: number; size: number }) {
  const [hovered, setHovered] = useState<number | null>(null);
  const theme = usePageTheme();
  return (
    <PieChart width={size} height={size}>
      <Pie
        data={slices}
        dataKey="value"
        nameKey="name"
        innerRadius="55%"
        outerRadius="90%"
        stroke="var(--color-paper)"
        strokeWidth={1}
        isAnimationActive={false}
        onMouseEnter={(_, index) => setHovered(index)}
        onMouseLeave={() => setHovered(null)}
      >
        {slices.map((s, i) => (
          <Cell
            key={`${s.name}-${i}`}
            fill={s.color}
            fillOpacity={hovered === null || hovered === i ? 1 : 0.45}
            stroke={markEdge(s.color, theme) ?? "var(--color-paper)"}
          />
        ))}
      </Pie>
      <Tooltip content={(p) => <SliceTooltip active={p.active} payload={p.payload} total={total} />} />
    </PieChart>
  );
}

function SliceTooltip({ active, payload, total }: HoverProps & { total: number }) {
  const slice = active ? (payload?.[0]?.payload as Slice | undefined) : undefined;
  if (!slice) return null;
  return (
    <div style={popup}>
      <div style={{ fontWeight: 500 }}>{slice.name}</div>
      <div className="font-mono">
        {formatMoney(slice.value)} · {sliceShare(slice.value, total)}
      </div>
    </div>
  );
}

type Series = "income" | "expenses" | "savings";
const SERIES: { key: Series; color: string }[] = [
  { key: "income", color: "var(--color-sage)" },
  { key: "expenses", color: "var(--color-terracotta)" },
  { key: "savings", color: "var(--color-indigo)" },
];

/** A month's bar of one series: the budget as a faint block, the tracked amount as a solid one in front. */
function TrendBarShape(props: BarShapeProps & { series: Series; color: string }) {
  const row = props.payload as TrendRow | undefined;
  if (!row) return <g />;
  const { x, y, width, height, series, color } = props;
  const blocks = barBlocks(row[`${series}Peak`], row[`${series}Budget`], row[`${series}Tracked`], height);
  if (!blocks || !(width > 0)) return <g />;
  const bottom = y + height;
  return (
    <g data-testid={`bar-${series}`}>
      {blocks.budgetHeight > 0 && (
        <>
          <rect x={x} y={bottom - blocks.budgetHeight} width={width} height={blocks.budgetHeight} rx={2} style={{ fill: color, fillOpacity: 0.16 }} />
          <line x1={x} x2={x + width} y1={bottom - blocks.budgetHeight + 0.5} y2={bottom - blocks.budgetHeight + 0.5} style={{ stroke: color, strokeOpacity: 0.45, strokeWidth: 1 }} />
        </>
      )}
      {blocks.trackedHeight > 0 && (
        <rect x={x} y={bottom - blocks.trackedHeight} width={width} height={blocks.trackedHeight} rx={2} style={{ fill: color, fillOpacity: 0.92 }} />
      )}
    </g>
  );
}

function TrendTooltip({ active, payload }: HoverProps) {
  const dict = useDictionary();
  const row = active ? (payload?.[0]?.payload as TrendRow | undefined) : undefined;
  if (!row) return null;
  const names: Record<Series, string> = { income: dict.flowGroup.inflow, expenses: dict.flowGroup.outflow, savings: dict.flowGroup.savings_transfer };
  return (
    <div style={popup}>
      <div style={{ fontWeight: 500, marginBottom: 4 }}>{row.label}</div>
      {SERIES.map(({ key, color }) => (
        <div key={key} className="flex items-center gap-2" style={{ padding: "1px 0" }}>
          <span style={{ width: 8, height: 8, borderRadius: 2, background: color }} />
          <span style={{ minWidth: 64 }}>{names[key]}</span>
          <span className="font-mono">{formatMoney(row[`${key}Tracked`])}</span>
          <span className="font-mono" style={{ color: "var(--color-ink-faint)" }}>
            / {dict.dashboard.budget.toLowerCase()} {formatMoney(row[`${key}Budget`])}
          </span>
        </div>
      ))}
    </div>
  );
}

const axisTick = { fill: "var(--color-ink-mute)", fontSize: 11 };

/** The bars of the trend chart at the given width, with the axes and the month's tooltip. */
export function TrendBars({ rows, width }: { rows: TrendRow[]; width: number }) {
  return (
    <BarChart width={width} height={320} data={rows} barCategoryGap="22%" barGap={2} margin={{ top: 8, right: 8, bottom: 0, left: 0 }}>
      <XAxis dataKey="label" axisLine={false} tickLine={false} tick={axisTick} />
      <YAxis width={64} axisLine={false} tickLine={false} tick={axisTick} tickFormatter={(v: number) => formatMoneyCompact(v)} />
      <Tooltip cursor={{ fill: "var(--rule-soft)", stroke: "none" }} content={(p) => <TrendTooltip active={p.active} payload={p.payload} />} />
      {SERIES.map(({ key, color }) => (
        <Bar
          key={key}
          dataKey={`${key}Peak`}
          isAnimationActive={false}
          shape={(props: BarShapeProps) => <TrendBarShape {...props} series={key} color={color} />}
        />
      ))}
    </BarChart>
  );
}
