// The small building blocks shared by the finances tabs.
import type { ReactNode } from "react";
import { fieldStyle } from "../../components/Modal";

export function SectionLabel({ children }: { children: ReactNode }) {
  return (
    <div className="font-mono" style={{ fontSize: 10.5, textTransform: "uppercase", letterSpacing: "0.08em", color: "var(--color-ink-mute)", marginBottom: 10 }}>
      {children}
    </div>
  );
}

const input = { width: "100%", ...fieldStyle } as const;
export const inputStyle = input;

interface FieldProps {
  label: string;
  value: string;
  onChange(value: string): void;
  type?: "text" | "date" | "number";
  placeholder?: string;
}

export function Field({ label, value, onChange, type = "text", placeholder }: FieldProps) {
  return (
    <label className="flex min-w-0 flex-col gap-1" style={{ fontSize: 11.5, color: "var(--color-ink-mute)" }}>
      {label}
      <input type={type} value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} style={input} />
    </label>
  );
}

interface SelectFieldProps {
  label: string;
  value: string | number;
  onChange(value: string): void;
  /** The options. */
  children: ReactNode;
}

export function SelectField({ label, value, onChange, children }: SelectFieldProps) {
  return (
    <label className="flex min-w-0 flex-col gap-1" style={{ fontSize: 11.5, color: "var(--color-ink-mute)" }}>
      {label}
      <select value={value} onChange={(e) => onChange(e.target.value)} style={input}>
        {children}
      </select>
    </label>
  );
}

export function ProgressBar({ ratio, color, testId }: { ratio: number; color: string; testId?: string }) {
  const width = Math.min(100, Math.max(0, ratio * 100));
  return (
    <div data-testid={testId} data-width={width.toFixed(1)} style={{ height: 8, borderRadius: 4, background: "var(--color-paper-3)", overflow: "hidden", margin: "8px 0" }}>
      <div style={{ width: `${width}%`, height: "100%", background: color, borderRadius: 4 }} />
    </div>
  );
}
