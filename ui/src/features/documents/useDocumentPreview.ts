import { useCallback, useEffect, useRef, useState } from "react";
import type { Document } from "../../commands";
import { loadDocumentPreview, releasePreview, type Preview } from "./preview";

/**
 * The one open preview of a block or screen. Opening another, closing it, and tearing the owner down each release
 * the previous preview's object URL, so no file content stays pinned in memory.
 */
export function useDocumentPreview(onError: (failure: unknown) => void) {
  const [preview, setPreview] = useState<Preview | null>(null);
  const previewRef = useRef(preview);
  previewRef.current = preview;
  useEffect(() => () => releasePreview(previewRef.current), []);

  const open = async (doc: Document) => {
    try {
      const next = await loadDocumentPreview(doc);
      setPreview((old) => {
        releasePreview(old);
        return next;
      });
    } catch (failure) {
      onError(failure);
    }
  };

  const close = useCallback(() => {
    setPreview((old) => {
      releasePreview(old);
      return null;
    });
  }, []);

  return { preview, open, close };
}
