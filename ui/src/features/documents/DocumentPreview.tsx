import { useEffect, useRef, useState } from "react";
import { saveDocumentCopy } from "../../commands";
import { useDictionary } from "../../i18n";
import { useFocusTrap } from "../../components/useFocusTrap";
import { useErrorText } from "../../lib/errors";
import type { Preview } from "./preview";
import { previewBody } from "./rules";

interface DocumentPreviewProps {
  preview: Preview | null;
  onClose(): void;
}

type Message = { kind: "saved"; path: string } | { kind: "error"; text: string } | null;

/** The preview dialog; a preview of another document starts with a fresh dialog. */
export function DocumentPreview({ preview, onClose }: DocumentPreviewProps) {
  if (!preview) return null;
  return <PreviewDialog key={`${preview.personId}:${preview.docId}:${preview.url ?? ""}`} preview={preview} onClose={onClose} />;
}

function PreviewDialog({ preview, onClose }: { preview: Preview; onClose(): void }) {
  const dict = useDictionary();
  const errorText = useErrorText();
  const [message, setMessage] = useState<Message>(null);
  const [saving, setSaving] = useState(false);
  const running = useRef(false);
  const panel = useRef<HTMLDivElement>(null);
  // While a copy is being saved the dialog stays: Escape, the backdrop and the close button do nothing.
  const close = () => {
    if (!running.current) onClose();
  };
  useFocusTrap(panel, close);

  // The panel holds the focus from its opening, so its keys are heard there, and gives it back when it closes.
  useEffect(() => {
    const before = document.activeElement;
    panel.current?.focus();
    return () => {
      if (before instanceof HTMLElement) before.focus();
    };
  }, []);

  const saveCopy = async () => {
    if (running.current) return;
    running.current = true;
    setSaving(true);
    setMessage(null);
    try {
      const path = await saveDocumentCopy(preview.personId, preview.docId);
      if (path !== null) setMessage({ kind: "saved", path });
    } catch (error) {
      setMessage({ kind: "error", text: errorText(error) });
    } finally {
      running.current = false;
      setSaving(false);
    }
  };

  const body = previewBody(preview);
  return (
    <div
      data-testid="document-preview-backdrop"
      onClick={close}
      style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.5)", padding: 32, zIndex: 9500, display: "flex", alignItems: "center", justifyContent: "center" }}
    >
      <div
        ref={panel}
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-label={preview.title}
        onClick={(e) => e.stopPropagation()}
        className="flex flex-col overflow-hidden"
        style={{
          width: 820,
          maxWidth: "92vw",
          maxHeight: "90vh",
          borderRadius: 10,
          border: "1px solid var(--rule)",
          background: "var(--color-paper)",
          color: "var(--color-ink)",
        }}
      >
        <div className="flex items-center gap-3 px-4 py-3" style={{ borderBottom: "1px solid var(--rule-soft)" }}>
          <div className="min-w-0 flex-1 truncate" style={{ fontSize: 14, fontWeight: 500 }}>
            {preview.title}
          </div>
          <button
            type="button"
            disabled={saving}
            onClick={() => void saveCopy()}
            className="shrink-0 rounded-full px-3 py-1"
            style={{ fontSize: 12.5, border: "1px solid var(--rule)", background: "transparent", color: "var(--color-ink-2)", opacity: saving ? 0.5 : 1 }}
          >
            {dict.documents.saveCopy}
          </button>
          <button
            type="button"
            aria-label={dict.common.close}
            disabled={saving}
            onClick={close}
            className="shrink-0 px-2"
            style={{ fontSize: 18, lineHeight: 1, color: "var(--color-ink-mute)", background: "transparent" }}
          >
            ×
          </button>
        </div>
        {message?.kind === "saved" && (
          <p role="status" className="px-4 pt-2" style={{ fontSize: 12.5, color: "var(--color-ink-mute)", margin: 0, wordBreak: "break-all" }}>
            {`${dict.export.savedTo}: ${message.path}`}
          </p>
        )}
        {message?.kind === "error" && (
          <p role="alert" className="px-4 pt-2" style={{ fontSize: 12.5, color: "var(--color-terracotta)", margin: 0, wordBreak: "break-all" }}>
            {message.text}
          </p>
        )}
        <div data-testid="document-preview-body" className="m-3 overflow-auto rounded-md" style={{ minHeight: 320, background: "var(--color-paper-3)" }}>
          {body === "image" && (
            <img src={preview.url} alt={preview.title} style={{ display: "block", margin: "0 auto", maxWidth: "100%", maxHeight: "80vh" }} />
          )}
          {/* What a document holds runs in a frame that may draw it and nothing more: it may neither move the window
              elsewhere nor open dialogs of its own. */}
          {body === "pdf" && (
            <iframe
              src={preview.url}
              title={preview.title}
              sandbox="allow-scripts allow-same-origin allow-popups"
              style={{ display: "block", width: "100%", height: "80vh", border: "none" }}
            />
          )}
          {body === "text" && (
            <pre className="font-mono" style={{ margin: 0, padding: 16, fontSize: 12.5, whiteSpace: "pre-wrap", wordBreak: "break-word" }}>
              {preview.text}
            </pre>
          )}
          {(body === "tooLarge" || body === "none") && (
            <p style={{ margin: 0, padding: 32, fontSize: 13, color: "var(--color-ink-mute)", textAlign: "center" }}>
              {body === "tooLarge" ? dict.documents.previewTooLarge : dict.documents.noPreview}
            </p>
          )}
        </div>
      </div>
    </div>
  );
}
