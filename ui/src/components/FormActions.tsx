import { clsx } from "clsx";
import { useDictionary } from "../i18n";

/** The end of an inline form: Cancel, and the form's submit button, dimmed until the form can be sent. */
export function FormActions({ submitLabel, sendable, onCancel, className }: { submitLabel: string; sendable: boolean; onCancel(): void; className?: string }) {
  const dict = useDictionary();
  return (
    <div className={clsx("flex items-center justify-end gap-2", className)}>
      <button type="button" className="rounded-full px-4 py-1.5" style={{ fontSize: 13, border: "none", background: "transparent", color: "var(--color-ink-mute)" }} onClick={onCancel}>
        {dict.common.cancel}
      </button>
      <button
        type="submit"
        disabled={!sendable}
        className="rounded-full px-5 py-1.5"
        style={{ fontSize: 13, fontWeight: 500, border: "none", background: "var(--color-ink)", color: "var(--color-paper)", opacity: sendable ? 1 : 0.35 }}
      >
        {submitLabel}
      </button>
    </div>
  );
}
