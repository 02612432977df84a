// The documents screen's pure rules: which preview a document gets, how sizes, types and dates read, and how the
// list is filtered and grouped by month.
import type { Document, Id, TagsById } from "../../commands";

export const TEXT_PREVIEW_EXTENSIONS = ["md", "markdown", "txt", "csv", "log"] as const;
export const TEXT_PREVIEW_LIMIT = 512 * 1024;

export type PreviewChoice = "text" | "textTooLarge" | "binary";

function extensionOf(filename: string): string {
  const dot = filename.lastIndexOf(".");
  return (dot < 0 ? filename : filename.slice(dot + 1)).toLowerCase();
}

/** Text-like documents are decoded and shown as text (unless too large); everything else goes into a blob. */
export function previewChoice(doc: Pick<Document, "mime_type" | "original_filename" | "size_bytes">): PreviewChoice {
  const textLike =
    doc.mime_type.startsWith("text/") ||
    (TEXT_PREVIEW_EXTENSIONS as readonly string[]).includes(extensionOf(doc.original_filename));
  if (!textLike) return "binary";
  return doc.size_bytes > TEXT_PREVIEW_LIMIT ? "textTooLarge" : "text";
}

/** What the preview body draws for a loaded preview. */
export type PreviewBody = "image" | "pdf" | "text" | "tooLarge" | "none";

export function previewBody(preview: { mime: string; text?: string; url?: string; textTooLarge?: boolean }): PreviewBody {
  if (preview.url !== undefined && preview.mime.startsWith("image/")) return "image";
  if (preview.url !== undefined && preview.mime === "application/pdf") return "pdf";
  if (preview.text !== undefined) return "text";
  return preview.textTooLarge ? "tooLarge" : "none";
}

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function fileTypeLabel(mime: string | null | undefined): string {
  if (!mime) return "FILE";
  if (mime === "application/pdf") return "PDF";
  if (mime.startsWith("image/")) return mime.slice("image/".length).toUpperCase();
  const slash = mime.indexOf("/");
  return (slash < 0 ? mime : mime.slice(slash + 1)).toUpperCase();
}

/** The document's own date when it has one, else the UTC date of its creation. */
export function documentDate(doc: Pick<Document, "doc_date" | "created_at">): string {
  return doc.doc_date ?? doc.created_at.slice(0, 10);
}

/** "YYYY-MM-DD" as "DD-MM-YYYY"; a text without three parts is shown as it is. */
export function formatDocumentDate(date: string): string {
  const parts = date.slice(0, 10).split("-");
  return parts.length === 3 ? `${parts[2]}-${parts[1]}-${parts[0]}` : date;
}

export type LinkedFilter = "all" | "linked" | "unlinked";

export interface DocumentFilters {
  query: string;
  tagIds: Id[];
  linked: LinkedFilter;
}

export const EMPTY_DOCUMENT_FILTERS: DocumentFilters = { query: "", tagIds: [], linked: "all" };

export function filtersActive(filters: DocumentFilters): boolean {
  return filters.query.trim() !== "" || filters.tagIds.length > 0 || filters.linked !== "all";
}

/** Keeps the documents matching the text (within one field), the attachment filter and every chosen tag. */
export function filterDocuments(documents: Document[], filters: DocumentFilters, tagMap: TagsById): Document[] {
  const query = filters.query.trim().toLowerCase();
  return documents.filter((doc) => {
    if (query) {
      const haystack = `${doc.title}\n${doc.description ?? ""}\n${doc.original_filename}`.toLowerCase();
      if (!haystack.includes(query)) return false;
    }
    if (filters.linked === "linked" && doc.transaction_id === null) return false;
    if (filters.linked === "unlinked" && doc.transaction_id !== null) return false;
    if (filters.tagIds.length > 0) {
      const own = new Set((tagMap[String(doc.id)] ?? []).map((t) => t.id));
      if (!filters.tagIds.every((id) => own.has(id))) return false;
    }
    return true;
  });
}

export interface DocumentGroup {
  key: string;
  heading: string;
  documents: Document[];
}

/** Newest date first (ties: higher id first), one group per "YYYY-MM", headed by the month's name and year. */
export function groupDocumentsByMonth(documents: Document[], monthNames: string[]): DocumentGroup[] {
  const sorted = [...documents].sort((a, b) => {
    const da = documentDate(a);
    const db = documentDate(b);
    if (da !== db) return da < db ? 1 : -1;
    return b.id - a.id;
  });
  const groups: DocumentGroup[] = [];
  for (const doc of sorted) {
    const key = documentDate(doc).slice(0, 7);
    let group = groups[groups.length - 1];
    if (!group || group.key !== key) {
      const match = /^(\d{4})-(\d{2})$/.exec(key);
      const name = match ? monthNames[Number(match[2]) - 1] : undefined;
      group = { key, heading: match && name ? `${name} ${match[1]}` : key, documents: [] };
      groups.push(group);
    }
    group.documents.push(doc);
  }
  return groups;
}
