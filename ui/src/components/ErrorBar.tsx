// A failure shown at the top of a screen until the person closes it.
export function ErrorBar({ text, closeLabel, onClose, testId }: { text: string | null; closeLabel: string; onClose(): void; testId?: string }) {
  if (!text) return null;
  return (
    <div
      role="alert"
      data-testid={testId}
      className="flex items-center gap-3 rounded-lg"
      style={{ border: "1px solid var(--color-terracotta)", color: "var(--color-terracotta)", background: "var(--color-paper-2)", padding: "8px 12px", marginBottom: 14, fontSize: 13 }}
    >
      <span className="flex-1">{text}</span>
      <button type="button" aria-label={closeLabel} onClick={onClose} style={{ border: "none", background: "transparent", color: "inherit" }}>
        ✕
      </button>
    </div>
  );
}
