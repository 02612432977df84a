// The on/off switch of a setting: a track with a knob that slides over when it is on.
export function Switch({ checked, onChange, label }: { checked: boolean; onChange(next: boolean): void; label: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      onClick={() => onChange(!checked)}
      className="relative shrink-0 rounded-full"
      style={{ width: 40, height: 22, background: checked ? "var(--color-sage)" : "var(--color-paper-3)", border: "none", transition: "background 0.15s" }}
    >
      <span
        aria-hidden="true"
        className="absolute rounded-full"
        style={{
          top: 2,
          left: 2,
          width: 18,
          height: 18,
          background: "var(--color-paper)",
          boxShadow: "0 1px 2px rgba(0,0,0,0.25)",
          transform: checked ? "translateX(18px)" : "none",
          transition: "transform 0.15s",
        }}
      />
    </button>
  );
}
