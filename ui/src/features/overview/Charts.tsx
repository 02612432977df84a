import { lazy, memo, Suspense } from "react";
import { formatMoney } from "../../lib/money";
import { useWidth } from "../../components/useWidth";
import { donutSlices, type TrendRow } from "./rules";
import { edgeLine } from "../../components/color";
import { usePageTheme } from "../../stores/settings";

// The drawings come with the chart library, a script of their own; the frames below (titles, legends, totals, the
// empty ring) are drawn at once, and the rings and bars join them once that script has arrived.
const drawings = () => import("./ChartDrawings");
const DonutRing = lazy(() => drawings().then((m) => ({ default: m.DonutRing })));
const TrendBars = lazy(() => drawings().then((m) => ({ default: m.TrendBars })));

/** Fetches the chart drawings ahead of the first chart, so that it is drawn together with its figures. */
export function prefetchChartDrawings(): Promise<void> {
  return drawings().then(() => undefined);
}

interface DonutProps {
  title: string;
  items: { name: string; value: number }[];
  palette: readonly string[];
  emptyText: string;
}

/** A ring of the month's amounts by category, with a legend and the total; an empty ring when there is nothing. */
export const DonutChart = memo(function DonutChart({ title, items, palette, emptyText }: DonutProps) {
  const theme = usePageTheme();
  const { total, slices } = donutSlices(items, palette);
  const [box, width] = useWidth<HTMLDivElement>();
  const size = Math.min(300, width);
  return (
    <div data-testid="donut" className="min-w-0 flex-1" style={{ maxWidth: 300 }}>
      <div className="font-mono" style={{ fontSize: 10.5, letterSpacing: "0.08em", color: "var(--color-ink-mute)", marginBottom: 6 }}>
        {title.toUpperCase()}
      </div>
      <div ref={box} style={{ width: "100%", maxWidth: 300, aspectRatio: "1 / 1" }}>
        {total === 0 ? (
          <svg data-testid="donut-empty" viewBox="0 0 100 100" width="100%" height="100%" role="img" aria-label={emptyText}>
            <circle cx="50" cy="50" r="36" fill="none" stroke="var(--rule)" strokeOpacity={0.5} strokeWidth={14} strokeDasharray="3 3" />
          </svg>
        ) : (
          size > 0 && (
            <Suspense fallback={null}>
              <DonutRing slices={slices} total={total} size={size} />
            </Suspense>
          )
        )}
      </div>
      {total === 0 ? (
        <p style={{ fontSize: 12, color: "var(--color-ink-mute)", margin: "6px 0 0" }}>{emptyText}</p>
      ) : (
        <div style={{ fontSize: 12, marginTop: 6 }}>
          {slices.map((s, i) => (
            <div key={`${s.name}-${i}`} className="flex flex-wrap items-center gap-x-2" style={{ padding: "2px 0" }}>
              <span style={{ width: 9, height: 9, flex: "none", borderRadius: 2, background: s.color, boxShadow: edgeLine(s.color, theme) }} />
              <span className="min-w-0 flex-1" style={{ color: "var(--color-ink-2)", minWidth: 60, overflowWrap: "anywhere" }}>
                {s.name}
              </span>
              <span className="ml-auto font-mono">{formatMoney(s.value)}</span>
            </div>
          ))}
          <div
            data-testid="donut-total"
            className="flex justify-end font-mono"
            style={{ borderTop: "1px solid var(--rule)", marginTop: 4, paddingTop: 4, fontWeight: 600 }}
          >
            {formatMoney(total)}
          </div>
        </div>
      )}
    </div>
  );
});

/** Twelve months of tracked against budgeted totals, three series side by side. */
export const TrendChart = memo(function TrendChart({ rows }: { rows: TrendRow[] }) {
  const [box, width] = useWidth<HTMLDivElement>();
  return (
    <div ref={box} data-testid="trend-chart" style={{ width: "100%", height: 320 }}>
      {width > 0 && (
        <Suspense fallback={null}>
          <TrendBars rows={rows} width={width} />
        </Suspense>
      )}
    </div>
  );
});
