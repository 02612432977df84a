import { useCallback, useRef, useState } from "react";

/**
 * The width of an element as its resize observer reports it, 0 until the first report; the returned callback is
 * the element's ref, so an element that appears later is observed too. Charts are given this width instead of
 * measuring themselves while they render, which would force the page's layout once per chart.
 */
export function useWidth<T extends HTMLElement>() {
  const [width, setWidth] = useState(0);
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback((element: T | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!element || typeof ResizeObserver === "undefined") return;
    observer.current = new ResizeObserver((entries) => {
      const next = Math.floor(entries[0]?.contentRect.width ?? 0);
      setWidth((old) => (old === next ? old : next));
    });
    observer.current.observe(element);
  }, []);
  return [ref, width] as const;
}
