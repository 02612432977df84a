import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * The key handling of every modal dialog: Escape asks the latest close callback (which decides whether closing
 * is allowed), and Tab / Shift+Tab keep the focus inside the dialog, wrapping at either end.
 */
export function useFocusTrap(ref: RefObject<HTMLElement | null>, onClose: () => void): void {
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        close.current();
        return;
      }
      if (event.key !== "Tab") return;
      const focusable = Array.from(element.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
        (el) => !(el as HTMLButtonElement).disabled && el.tabIndex !== -1,
      );
      if (focusable.length === 0) return;
      const first = focusable[0]!;
      const last = focusable[focusable.length - 1]!;
      const active = document.activeElement;
      const inside = active instanceof Node && element.contains(active);
      if (event.shiftKey && (active === first || !inside)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (active === last || !inside)) {
        event.preventDefault();
        first.focus();
      }
    };
    element.addEventListener("keydown", onKeyDown);
    return () => element.removeEventListener("keydown", onKeyDown);
  }, [ref]);
}

/**
 * Hands the focus back, when the dialog closes, to the element that had it when the dialog was first drawn (the
 * button that opened it). Focus that the closing action moved elsewhere stays there.
 */
export function useReturnFocus(ref: RefObject<HTMLElement | null>): void {
  // Read while the dialog is first drawn, before a field of it can take the focus.
  const [opener] = useState(() => document.activeElement);
  useLayoutEffect(() => {
    const element = ref.current;
    return () => {
      // This runs while the panel is still in the page.
      const active = document.activeElement;
      const lost = active === null || active === document.body || (element !== null && element.contains(active));
      if (lost && opener instanceof HTMLElement && opener.isConnected) opener.focus({ preventScroll: true });
    };
    // The focus goes back when the dialog closes, not when a render gives a new panel or opener.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
