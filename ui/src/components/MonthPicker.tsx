import { useEffect, useRef, useState } from "react";
import { useDictionary } from "../i18n";

interface MonthPickerProps {
  year: number;
  month: number;
  monthNames: readonly string[];
  yearView?: boolean;
  onSelect(year: number, month: number): void;
  onYearSelect?(year: number): void;
  onClose(): void;
}

const HIGHLIGHT = { background: "var(--color-ink)", color: "var(--color-paper)", fontWeight: 500 } as const;

export function MonthPicker({ year, month, monthNames, yearView = false, onSelect, onYearSelect, onClose }: MonthPickerProps) {
  const dict = useDictionary();
  const [shown, setShown] = useState(year);
  const card = useRef<HTMLDivElement>(null);
  const now = new Date();
  const thisYear = now.getFullYear();
  const thisMonth = now.getMonth() + 1;

  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (card.current && !card.current.contains(event.target as Node)) closeRef.current();
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, []);

  const choose = (y: number, m: number) => {
    onSelect(y, m);
    onClose();
  };
  const yearHighlighted = yearView && shown === year;

  return (
    <div
      ref={card}
      className="rounded-xl"
      style={{
        position: "absolute",
        top: "100%",
        left: 0,
        marginTop: 8,
        minWidth: 280,
        padding: 16,
        zIndex: 50,
        background: "var(--color-paper)",
        border: "1px solid var(--rule)",
        boxShadow: "0 8px 24px rgba(0,0,0,0.15)",
      }}
    >
      <div className="mb-3 flex items-center justify-between">
        <button type="button" className="rounded px-2 py-1 text-ink-mute" aria-label="◀" onClick={() => setShown(shown - 1)}>
          ◀
        </button>
        {onYearSelect ? (
          <button
            type="button"
            title="Show full year"
            aria-pressed={yearHighlighted}
            className="rounded-md px-3 py-1 font-mono"
            style={yearHighlighted ? HIGHLIGHT : { color: "var(--color-ink)" }}
            onClick={() => {
              onYearSelect(shown);
              onClose();
            }}
          >
            {shown}
          </button>
        ) : (
          <span className="font-mono" style={{ color: "var(--color-ink)" }}>
            {shown}
          </span>
        )}
        <button type="button" className="rounded px-2 py-1 text-ink-mute" aria-label="▶" onClick={() => setShown(shown + 1)}>
          ▶
        </button>
      </div>
      <div className="grid grid-cols-3 gap-1">
        {monthNames.map((name, index) => {
          const m = index + 1;
          const selected = !yearView && shown === year && m === month;
          const current = shown === thisYear && m === thisMonth;
          const style = selected
            ? HIGHLIGHT
            : current
              ? { color: "var(--color-sage)", fontWeight: 500 }
              : { color: "var(--color-ink-2)" };
          return (
            <button
              key={name}
              type="button"
              aria-pressed={selected}
              className="rounded-md py-1.5 hover:bg-[var(--rule-soft)]"
              style={{ fontSize: 13, ...style }}
              onClick={() => choose(shown, m)}
            >
              {name.slice(0, 3)}
            </button>
          );
        })}
      </div>
      <button
        type="button"
        className="mt-3 w-full rounded-md py-1.5"
        style={{ fontSize: 13, border: "1px solid var(--rule)", color: "var(--color-ink)" }}
        onClick={() => choose(thisYear, thisMonth)}
      >
        {dict.common.today}
      </button>
    </div>
  );
}
