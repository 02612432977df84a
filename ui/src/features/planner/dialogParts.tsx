// The parts the planner's dialogs share inside the common dialog frame: the error line and the choice pills.
export function ErrorLine({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p role="alert" style={{ fontSize: 12.5, color: "var(--color-terracotta)", margin: "10px 0 0" }}>
      {text}
    </p>
  );
}

export function pillStyle(active: boolean) {
  return {
    fontSize: 12,
    border: `1px solid ${active ? "var(--color-sage)" : "var(--rule)"}`,
    background: active ? "var(--color-sage)" : "transparent",
    color: active ? "var(--color-paper)" : "var(--color-ink-2)",
  } as const;
}
