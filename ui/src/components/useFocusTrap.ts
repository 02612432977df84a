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
      if (lost && opener instanceof HTMLElement) returnFocusTo(opener);
    };
    // The focus goes back when the dialog closes, not when a render gives a new panel or opener.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

/** How long a control that cannot take the focus yet (disabled while its screen reloads) is waited for. */
const RETURN_WAIT_MS = 2000;

/**
 * Puts the focus on `target`, or, while it cannot take it (disabled or hidden until the screen has reloaded after
 * the dialog's action), as soon as it can, unless the person has put the focus somewhere in the meantime.
 */
export function returnFocusTo(target: HTMLElement): void {
  const until = Date.now() + RETURN_WAIT_MS;
  const attempt = (first: boolean) => {
    if (!target.isConnected) return;
    const active = document.activeElement;
    if (!first && active !== null && active !== document.body) return;
    target.focus({ preventScroll: true });
    if (document.activeElement !== target && Date.now() < until) requestAnimationFrame(() => attempt(false));
  };
  attempt(true);
}

/**
 * Puts the focus on what `find` answers once it is in the page (a saved row after its list has loaded again), or,
 * when it has not come within the wait, on what `fallback` answers. Focus that the person moved meanwhile stays.
 */
export function focusOnceShown(find: () => HTMLElement | null, fallback: () => HTMLElement | null): void {
  const until = Date.now() + RETURN_WAIT_MS;
  const start = document.activeElement;
  const attempt = () => {
    const active = document.activeElement;
    if (active !== start && active !== null && active !== document.body) return;
    const target = find();
    if (target) {
      target.focus();
      return;
    }
    if (Date.now() < until) requestAnimationFrame(attempt);
    else fallback()?.focus();
  };
  attempt();
}
