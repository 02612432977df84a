// The two rounded buttons of cards and their forms: the filled one for the main action, the outlined one for others.
import type { ButtonHTMLAttributes } from "react";

export function PrimaryButton({ children, disabled, style, ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button
      type="button"
      disabled={disabled}
      className="rounded-full px-4 py-1.5"
      style={{
        fontSize: 13,
        border: "none",
        background: disabled ? "var(--color-ink-mute)" : "var(--color-ink)",
        color: "var(--color-paper)",
        opacity: disabled ? 0.5 : 1,
        ...style,
      }}
      {...rest}
    >
      {children}
    </button>
  );
}

export function SecondaryButton({ children, style, ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button
      type="button"
      className="rounded-full px-3 py-1"
      style={{ fontSize: 12.5, border: "1px solid var(--rule)", background: "transparent", color: "var(--color-ink-2)", ...style }}
      {...rest}
    >
      {children}
    </button>
  );
}
