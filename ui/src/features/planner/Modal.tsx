import { useRef, type ReactNode } from "react";
import { useFocusTrap } from "../../components/useFocusTrap";

interface ModalProps {
  title: string;
  width: number;
  maxWidth: string;
  maxHeight?: string;
  busy: boolean;
  onClose(): void;
  children: ReactNode;
}

/** The frame of the planner's dialogs: a dimmed backdrop that closes the panel unless its action runs. */
export function Modal({ title, width, maxWidth, maxHeight, busy, onClose, children }: ModalProps) {
  const panel = useRef<HTMLDivElement>(null);
  const close = () => {
    if (!busy) onClose();
  };
  useFocusTrap(panel, close);
  return (
    <div
      onClick={close}
      style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.35)", zIndex: 9000, display: "flex", alignItems: "center", justifyContent: "center" }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        onClick={(e) => e.stopPropagation()}
        className="flex flex-col rounded-xl"
        style={{
          width,
          maxWidth,
          maxHeight: maxHeight ?? "90vh",
          padding: 22,
          background: "var(--color-paper)",
          border: "1px solid var(--rule)",
          boxShadow: "0 16px 48px rgba(0,0,0,0.2)",
          color: "var(--color-ink)",
        }}
      >
        {children}
      </div>
    </div>
  );
}

export function ErrorLine({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p role="alert" style={{ fontSize: 12.5, color: "var(--color-terracotta)", margin: "10px 0 0" }}>
      {text}
    </p>
  );
}

export const buttonQuiet = { fontSize: 13, color: "var(--color-ink-mute)" } as const;
export function primaryStyle(enabled: boolean) {
  return {
    fontSize: 13,
    fontWeight: 500,
    border: "1px solid var(--color-ink)",
    color: "var(--color-ink)",
    opacity: enabled ? 1 : 0.35,
    cursor: enabled ? "pointer" : "not-allowed",
  } as const;
}
export function pillStyle(active: boolean) {
  return {
    fontSize: 12,
    border: `1px solid ${active ? "var(--color-sage)" : "var(--rule)"}`,
    background: active ? "var(--color-sage)" : "transparent",
    color: active ? "var(--color-paper)" : "var(--color-ink-2)",
  } as const;
}
