import { useState } from "react";
import { createDocument, type Document, type Id } from "../../commands";
import { FileChooserButton } from "../../components/FileChooserButton";
import { PaperclipIcon } from "../../components/Icon";
import { useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { afterWrite, staleAfter, useCommand } from "../../lib/query";
import { DocumentPreview } from "./DocumentPreview";
import { fileToDocumentArgs } from "./preview";
import { useDocumentPreview } from "./useDocumentPreview";

/**
 * The documents block of an expanded transaction row: the receipts attached to the transaction, and attaching
 * new files to it.
 */
export interface AttachmentsSectionProps {
  transactionId: Id;
  personId: Id;
}

const NO_DOCUMENTS: Document[] = [];
const DOCUMENT_STALE = staleAfter("documents:changed");

export function AttachmentsSection({ transactionId, personId }: AttachmentsSectionProps) {
  const dict = useDictionary();
  const errorText = useErrorText();
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const documents = useCommand("list_transaction_documents", { personId, transactionId }).data ?? NO_DOCUMENTS;

  const { preview, open: openPreview, close } = useDocumentPreview((failure) => setError(errorText(failure)));

  const addFiles = async (files: File[]) => {
    setAdding(true);
    setError(null);
    try {
      await afterWrite(async () => {
        for (const file of files) await createDocument(await fileToDocumentArgs(file, personId, transactionId));
      }, DOCUMENT_STALE);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setAdding(false);
    }
  };

  const open = (doc: Document) => {
    setError(null);
    void openPreview(doc);
  };

  return (
    <div data-testid="attachments" className="mt-3" onClick={(e) => e.stopPropagation()}>
      <div className="flex items-center gap-3">
        <span style={{ letterSpacing: "0.08em", fontVariantCaps: "all-small-caps", fontSize: 13, color: "var(--color-ink-mute)" }}>
          {dict.documents.title}
        </span>
        <FileChooserButton
          busy={adding}
          testId="attachments-chooser"
          onFiles={addFiles}
          className="rounded-full px-2.5"
          style={{ fontSize: 12, border: "1px solid var(--rule)", background: "transparent", color: "var(--color-ink-2)", opacity: adding ? 0.5 : 1 }}
        >
          {adding ? dict.documents.adding : `+ ${dict.documents.attach}`}
        </FileChooserButton>
      </div>
      <div className="mt-2 flex flex-wrap gap-2">
        {documents.length === 0 ? (
          <span style={{ fontSize: 12.5, color: "var(--color-ink-faint)" }}>{dict.documents.empty}</span>
        ) : (
          documents.map((doc) => (
            <button
              key={doc.id}
              type="button"
              title={doc.original_filename}
              onClick={() => void open(doc)}
              className="flex items-center gap-1 rounded-full px-2.5 py-0.5"
              style={{ fontSize: 12.5, border: "1px solid var(--rule)", background: "var(--color-paper)", color: "var(--color-ink)" }}
            >
              <PaperclipIcon size={13} strokeWidth={1.6} />
              <span className="truncate" style={{ maxWidth: 160 }}>
                {doc.title}
              </span>
            </button>
          ))
        )}
      </div>
      {error && (
        <p role="alert" style={{ fontSize: 12.5, color: "var(--color-terracotta)", margin: "6px 0 0" }}>
          {error}
        </p>
      )}
      <DocumentPreview preview={preview} onClose={close} />
    </div>
  );
}
