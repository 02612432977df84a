import { useEffect, useState, type ReactNode } from "react";
import { numberInRange, parseWholeNumber } from "./rules";

export function SettingRow({ label, description, children }: { label: string; description?: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-6 py-4" style={{ borderBottom: "1px solid var(--rule-soft)" }}>
      <div className="min-w-0">
        <div style={{ fontSize: 14, color: "var(--color-ink)" }}>{label}</div>
        {description && <div style={{ fontSize: 12.5, color: "var(--color-ink-mute)", marginTop: 2 }}>{description}</div>}
      </div>
      <div className="shrink-0">{children}</div>
    </div>
  );
}

export interface Option {
  value: string;
  label: string;
}

export function SettingSelect({ value, options, onChange, label }: { value: string; options: readonly Option[]; onChange(v: string): void; label: string }) {
  return (
    <select
      aria-label={label}
      className="rounded-full px-3 py-1.5"
      style={{ fontSize: 13, border: "1px solid var(--rule)", background: "var(--color-paper)", color: "var(--color-ink)" }}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    >
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

/** A whole-number field that writes only numbers from min to max; any other text writes nothing. */
export function SettingNumber({ value, min, max, onChange, label }: { value: string; min: number; max: number; onChange(n: number): void; label: string }) {
  const stored = parseWholeNumber(value);
  const [text, setText] = useState(stored === null ? "" : String(stored));
  useEffect(() => {
    const n = parseWholeNumber(value);
    setText(n === null ? "" : String(n));
  }, [value]);
  return (
    <input
      type="number"
      aria-label={label}
      min={min}
      max={max}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        const n = numberInRange(e.target.value, min, max);
        if (n !== null) onChange(n);
      }}
      className="font-mono rounded-md px-2 py-1 text-right"
      style={{ width: 72, fontSize: 13, border: "1px solid var(--rule)", background: "var(--color-paper)", color: "var(--color-ink)" }}
    />
  );
}

export function Heading({ children }: { children: ReactNode }) {
  return (
    <h2 className="font-mono" style={{ fontSize: 11, letterSpacing: "0.12em", color: "var(--color-ink-mute)", margin: "0 0 4px", fontWeight: 400 }}>
      {children}
    </h2>
  );
}

export const pillButton = {
  fontSize: 13,
  padding: "6px 16px",
  borderRadius: 9999,
  border: "1px solid var(--rule)",
  background: "transparent",
  color: "var(--color-ink)",
} as const;

export function Note({ tone, role, children }: { tone: "sage" | "muted" | "warning"; role?: "status" | "alert"; children: ReactNode }) {
  const styles = {
    sage: { background: "color-mix(in srgb, var(--color-sage) 12%, transparent)", border: "1px solid color-mix(in srgb, var(--color-sage) 40%, transparent)", color: "var(--color-ink)" },
    muted: { background: "transparent", border: "1px solid var(--rule)", color: "var(--color-ink-mute)" },
    warning: { background: "color-mix(in srgb, var(--color-terracotta) 8%, transparent)", border: "1px solid var(--color-terracotta)", color: "var(--color-terracotta)" },
  } as const;
  return (
    <div role={role} className="mt-3 rounded-lg px-3 py-2" style={{ fontSize: 13, ...styles[tone] }}>
      {children}
    </div>
  );
}
