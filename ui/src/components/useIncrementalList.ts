import { useEffect, useRef, useState } from "react";

const STEP = 50;

/**
 * Long lists draw their first rows at once and the rest as the user scrolls towards them: a sentinel element
 * below the drawn rows asks for the next batch when it comes within a screen of view. A new list starts over.
 */
export function useIncrementalList<T>(items: readonly T[]) {
  const [count, setCount] = useState(STEP);
  const sentinel = useRef<HTMLDivElement | null>(null);

  useEffect(() => setCount(STEP), [items]);

  useEffect(() => {
    const element = sentinel.current;
    if (!element || count >= items.length || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setCount((c) => c + STEP);
      },
      { rootMargin: "100% 0px" },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [count, items.length]);

  return { shown: items.slice(0, count), sentinel, more: count < items.length };
}
