// The bordered card that screens lay their blocks out in, with the quiet note a card shows when it has nothing.
import type { ReactNode } from "react";

export function Card({ label, children, testId }: { label?: string; children: ReactNode; testId?: string }) {
  return (
    <div
      data-testid={testId}
      className="rounded-xl"
      style={{ border: "1px solid var(--rule-soft)", background: "var(--color-paper-2)", padding: "16px 18px", marginBottom: 14 }}
    >
      {label && (
        <div className="font-mono" style={{ fontSize: 10.5, letterSpacing: "0.08em", color: "var(--color-ink-mute)", marginBottom: 10 }}>
          {label}
        </div>
      )}
      {children}
    </div>
  );
}

export function EmptyNote({ children }: { children: ReactNode }) {
  return <p style={{ textAlign: "center", color: "var(--color-ink-mute)", fontSize: 13, margin: "10px 0" }}>{children}</p>;
}
