import { useDictionary } from "../i18n";
import { useFailureStore } from "../lib/failures";

/** The failures of writes and background reads, each until the person dismisses it. */
export function FailureNotice() {
  const failures = useFailureStore((s) => s.failures);
  const dismiss = useFailureStore((s) => s.dismiss);
  const dict = useDictionary();
  if (failures.length === 0) return null;
  return (
    <div role="alert" data-testid="failure-notice" className="flex flex-col gap-1" style={{ padding: "8px 24px 0" }}>
      {failures.map((f) => (
        <div
          key={f.id}
          className="flex items-center gap-3 rounded-md"
          style={{
            padding: "6px 10px",
            fontSize: 13,
            color: "var(--color-terracotta)",
            border: "1px solid color-mix(in srgb, var(--color-terracotta) 40%, transparent)",
            background: "color-mix(in srgb, var(--color-terracotta) 8%, var(--color-paper))",
          }}
        >
          <span className="flex-1">{f.text}</span>
          <button
            type="button"
            aria-label={dict.errors.dismiss}
            title={dict.errors.dismiss}
            onClick={() => dismiss(f.id)}
            style={{ background: "transparent", color: "var(--color-terracotta)", fontSize: 14, lineHeight: 1 }}
          >
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
