import { useState } from "react";
import { monthNames, useDictionary, useLanguage } from "../i18n";
import { stepMonth } from "../lib/dates";
import { MonthPicker } from "./MonthPicker";

const roundButton = {
  width: 30,
  height: 30,
  borderRadius: 999,
  border: "1px solid var(--rule)",
  color: "var(--color-ink-2)",
  background: "transparent",
  fontSize: 12,
} as const;

/** The month a screen shows: this month when the screen is first drawn, then the one its switcher moved to. */
export function useShownMonth() {
  const [today] = useState(() => new Date());
  const [year, setYear] = useState(today.getFullYear());
  const [month, setMonth] = useState(today.getMonth() + 1);
  const show = (y: number, m: number) => {
    setYear(y);
    setMonth(m);
  };
  return { year, month, show };
}

interface MonthSwitcherProps {
  year: number;
  month: number;
  onChange(year: number, month: number): void;
  /** The test id of the button that shows the month and opens the picker. */
  testId: string;
  /** The month's size in the screen's heading. */
  fontSize: number;
  lineHeight?: number;
}

/**
 * The month a screen shows, with a step back and forward on either side; a click on the month opens the month
 * picker below it.
 */
export function MonthSwitcher({ year, month, onChange, testId, fontSize, lineHeight }: MonthSwitcherProps) {
  const names = monthNames(useLanguage());
  const { previousMonth, nextMonth } = useDictionary().common;
  const [picker, setPicker] = useState(false);
  const go = (by: 1 | -1) => {
    const next = stepMonth(year, month, by);
    onChange(next.year, next.month);
  };

  return (
    <div className="flex items-center gap-3" style={{ position: "relative" }}>
      <button type="button" aria-label={previousMonth} style={roundButton} onClick={() => go(-1)}>
        ◀
      </button>
      <button
        type="button"
        data-testid={testId}
        className="font-display"
        onClick={() => setPicker(!picker)}
        style={{ fontSize, fontStyle: "italic", lineHeight, border: "none", background: "transparent", color: "var(--color-ink)" }}
      >
        {names[month - 1]} {year}
      </button>
      <button type="button" aria-label={nextMonth} style={roundButton} onClick={() => go(1)}>
        ▶
      </button>
      {picker && <MonthPicker year={year} month={month} monthNames={names} onSelect={onChange} onClose={() => setPicker(false)} />}
    </div>
  );
}
