import { clsx } from "clsx";
import { useEffect, useRef, type CSSProperties, type ReactNode, type RefObject } from "react";
import { useDictionary } from "../i18n";
import { useFocusTrap, useReturnFocus } from "./useFocusTrap";

export interface ModalProps {
  /** The dialog's accessible name, and its heading when `heading` is given. */
  title: string;
  width: number;
  maxWidth?: string;
  maxHeight?: string;
  padding?: number;
  /** The panel scrolls when its content is taller than `maxHeight`. */
  scroll?: boolean;
  /** The content is laid out as a flex column, so that one part of it can take the free height. */
  column?: boolean;
  /** Shows the title as the dialog's heading, in the standard heading style or with the changes given. */
  heading?: true | CSSProperties;
  /**
   * The panel itself takes the focus when it opens, unless a child took it first. Without it the first field of
   * the panel takes it (or the panel, when it has no field), so Escape and Tab reach the dialog either way.
   */
  focusOnOpen?: boolean;
  /** While its action runs the dialog stays open: the backdrop and Escape do nothing. */
  busy?: boolean;
  onClose(): void;
  testId?: string;
  backdropTestId?: string;
  /** For a dialog that moves the focus inside its panel itself. */
  panelRef?: RefObject<HTMLDivElement | null>;
  children: ReactNode;
}

const HEADING: CSSProperties = { fontSize: 16, fontWeight: 500, margin: 0 };

const FIELD = 'input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled])';

/**
 * The frame of a modal dialog: a dimmed backdrop with the panel centred on it. A click on the backdrop and the
 * Escape key close the dialog unless its action runs, and Tab keeps the focus inside the panel. The panel holds
 * the focus from its opening, since its keys are heard only there, and hands it back to the element that had it
 * before when it closes.
 */
export function Modal({
  title,
  width,
  maxWidth = "92vw",
  maxHeight = "90vh",
  padding = 22,
  scroll = false,
  column = false,
  heading,
  focusOnOpen = false,
  busy = false,
  onClose,
  testId,
  backdropTestId,
  panelRef,
  children,
}: ModalProps) {
  const ownPanel = useRef<HTMLDivElement>(null);
  const panel = panelRef ?? ownPanel;
  const close = () => {
    if (!busy) onClose();
  };
  useFocusTrap(panel, close);
  useReturnFocus(panel);
  useEffect(() => {
    const element = panel.current;
    if (!element || element.contains(document.activeElement)) return;
    const field = focusOnOpen ? null : element.querySelector<HTMLElement>(FIELD);
    (field ?? element).focus({ preventScroll: true });
    // Only the opening moves the focus, not a later render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <div
      data-testid={backdropTestId}
      onClick={close}
      style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.35)", zIndex: 9000, display: "flex", alignItems: "center", justifyContent: "center" }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        data-testid={testId}
        onClick={(e) => e.stopPropagation()}
        className={clsx(column && "flex flex-col", "rounded-xl outline-none")}
        style={{
          width,
          maxWidth,
          maxHeight,
          overflowY: scroll ? "auto" : undefined,
          padding,
          background: "var(--color-paper)",
          border: "1px solid var(--rule)",
          boxShadow: "0 16px 48px rgba(0,0,0,0.2)",
          color: "var(--color-ink)",
        }}
      >
        {heading && <h2 style={heading === true ? HEADING : { ...HEADING, ...heading }}>{title}</h2>}
        {children}
      </div>
    </div>
  );
}

/** The style of a small text field or select in a dialog or a card. */
export const fieldStyle = {
  fontSize: 13,
  padding: "6px 8px",
  borderRadius: 6,
  border: "1px solid var(--rule)",
  background: "var(--color-paper)",
  color: "var(--color-ink)",
} as const;

/** The style of a dialog's quiet button (cancel, close). */
export const buttonQuiet = { fontSize: 13, color: "var(--color-ink-mute)" } as const;

/** The style of a dialog's main button, dimmed while it cannot act. */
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

/** The style of a filled accent button, the one call to action of its screen or dialog, dimmed while it cannot act. */
export function accentStyle(enabled: boolean) {
  return {
    fontSize: 13,
    fontWeight: 500,
    background: "var(--primary)",
    color: "var(--color-paper)",
    border: "1px solid var(--primary)",
    opacity: enabled ? 1 : 0.4,
    cursor: enabled ? "pointer" : "not-allowed",
  } as const;
}

/** A dialog's last row: Cancel, off while the dialog is busy, and the dialog's one action, dimmed and off until it can act. */
export function DialogActions({ label, enabled, busy, onCancel, onAction }: { label: string; enabled: boolean; busy: boolean; onCancel(): void; onAction(): void }) {
  const dict = useDictionary();
  return (
    <div className="mt-5 flex justify-end gap-2">
      <button type="button" className="rounded-full px-4 py-1.5" style={buttonQuiet} disabled={busy} onClick={onCancel}>
        {dict.common.cancel}
      </button>
      <button type="button" className="rounded-full px-4 py-1.5" style={primaryStyle(enabled)} disabled={!enabled} onClick={onAction}>
        {label}
      </button>
    </div>
  );
}
