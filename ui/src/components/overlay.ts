import type { CSSProperties } from "react";

// The dialogs that stand above every screen and every modal (a confirmation, the update): the backdrop and the
// panel are layers of their own over the page, above the modals' layer, and the panel centres itself.

export const overlayBackdrop = { position: "fixed", inset: 0, background: "rgba(0,0,0,0.35)", zIndex: 9998 } as const;

export function overlayPanel(width: number): CSSProperties {
  return {
    position: "fixed",
    top: "50%",
    left: "50%",
    transform: "translate(-50%, -50%)",
    width,
    maxWidth: "92vw",
    padding: 24,
    zIndex: 9999,
    border: "1px solid var(--rule)",
    background: "var(--color-paper)",
    boxShadow: "0 16px 48px rgba(0,0,0,0.2)",
  };
}
