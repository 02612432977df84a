import { useEffect, useRef, useState } from "react";

const STEP = 50;

/**
 * Long lists draw their first rows at once and the rest as the user scrolls towards them: a sentinel element
 * below the drawn rows asks for the next batch when it comes within a screen of view. A new list starts over,
 * in the same render (so a long list grown by scrolling is never drawn once more in full before it shrinks).
 * `step` is the size of a batch; a list that must redraw fast passes about a screenful.
 */
export function useIncrementalList<T>(items: readonly T[], step: number = STEP) {
  const [state, setState] = useState({ items, count: step });
  const sentinel = useRef<HTMLDivElement | null>(null);
  let count = state.count;
  if (state.items !== items) {
    count = step;
    setState({ items, count });
  }

  useEffect(() => {
    const element = sentinel.current;
    if (!element || count >= items.length || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setState((s) => ({ ...s, count: s.count + step }));
      },
      { rootMargin: "100% 0px" },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [count, items.length, step]);

  return { shown: items.slice(0, count), sentinel, more: count < items.length };
}
