import { getDocumentBytes, type Document, type Id } from "../../commands";
import { previewChoice } from "./rules";

export interface Preview {
  mime: string;
  title: string;
  personId: Id;
  docId: Id;
  text?: string;
  url?: string;
  textTooLarge?: boolean;
}

/**
 * Builds what the preview dialog shows: text-like documents decoded (malformed UTF-8 replaced, never refused),
 * unless they are too large to show, a PDF as a data: address, and any other file as an object URL that the opener
 * revokes on close.
 */
export async function loadDocumentPreview(doc: Document): Promise<Preview> {
  const base: Preview = { mime: doc.mime_type, title: doc.title, personId: doc.person_id, docId: doc.id };
  const choice = previewChoice(doc);
  if (choice === "textTooLarge") return { ...base, textTooLarge: true };
  const bytes = new Uint8Array(await getDocumentBytes(doc.person_id, doc.id));
  if (choice === "text") return { ...base, text: new TextDecoder("utf-8").decode(bytes) };
  if (isPdf(doc.mime_type)) return { ...base, url: dataUrl("application/pdf", bytes) };
  const blob = new Blob([bytes], { type: doc.mime_type || "application/octet-stream" });
  return { ...base, url: URL.createObjectURL(blob) };
}

function isPdf(mime: string): boolean {
  return mime.split(";")[0]!.trim().toLowerCase() === "application/pdf";
}

/**
 * A PDF is shown in a frame, and what a frame of this page's own origin holds can reach the page's script and
 * events: a blob: address has that origin. A data: address gives the frame an origin of its own, which nothing
 * in it (the web view's PDF viewer included) can cross, while the viewer still runs in its own origin.
 */
export function dataUrl(mime: string, bytes: Uint8Array): string {
  const CHUNK = 0x8000;
  let binary = "";
  for (let at = 0; at < bytes.length; at += CHUNK)
    binary += String.fromCharCode(...bytes.subarray(at, at + CHUNK));
  return `data:${mime};base64,${btoa(binary)}`;
}

/** Closing a preview releases its object URL (a data: address holds nothing to release). */
export function releasePreview(preview: Preview | null): void {
  if (preview?.url?.startsWith("blob:")) URL.revokeObjectURL(preview.url);
}

/** Reads a chosen file and stores it as a document; the browser's reported type, or a neutral one. */
export async function fileToDocumentArgs(file: File, personId: Id, transactionId: Id | null) {
  const bytes = Array.from(new Uint8Array(await file.arrayBuffer()));
  return {
    personId,
    transactionId,
    title: file.name,
    description: null,
    docDate: null,
    originalFilename: file.name,
    mimeType: file.type || "application/octet-stream",
    bytes,
  };
}
