import { useEffect, useMemo, useRef, useState } from "react";
import { createDocument, createDocumentFromPath, deleteDocument, updateDocument, type Document, type Id, type Tag, type TagsById } from "../../commands";
import { useConfirm } from "../../components/ConfirmProvider";
import { FileChooserButton } from "../../components/FileChooserButton";
import { fill, monthNames, useDictionary, useLanguage } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { afterWrite, staleAfter, useCommand } from "../../lib/query";
import { onFileDrag, onFileDrop } from "../../shell";
import { useNavStore } from "../../stores/nav";
import { usePersonStore } from "../../stores/persons";
import { DocumentEditDialog, type DocumentEdit } from "./DocumentEditDialog";
import { DocumentPreview } from "./DocumentPreview";
import { fileToDocumentArgs } from "./preview";
import { useDocumentPreview } from "./useDocumentPreview";
import {
  EMPTY_DOCUMENT_FILTERS,
  documentDate,
  fileTypeLabel,
  filterDocuments,
  filtersActive,
  formatDocumentDate,
  formatFileSize,
  groupDocumentsByMonth,
  type DocumentFilters,
  type LinkedFilter,
} from "./rules";
import { TagToggle } from "./TagToggle";
import { edgeLine } from "../../components/color";
import { usePageTheme } from "../../stores/settings";

const NO_TAG_MAP: TagsById = {};
const NO_DOCUMENTS: Document[] = [];
const NO_TAGS: Tag[] = [];
const DOCUMENT_STALE = staleAfter("documents:changed", "tags:changed");

export function DocumentsScreen() {
  const dict = useDictionary();
  const d = dict.documents;
  const language = useLanguage();
  const confirm = useConfirm();
  const errorText = useErrorText();
  const personId = usePersonStore((s) => s.activePersonId);
  // The documents, the tags on them, and the tag list of the filters and the dialog. A failed read of the tags on
  // the documents is shown in the screen's banner.
  const documentList = useCommand("list_documents", { personId });
  const tagMapQuery = useCommand("document_tags_map", { personId }, { ownError: true });
  const documents = documentList.data ?? NO_DOCUMENTS;
  const loaded = documentList.data !== undefined;
  const tags = useCommand("list_tags", { personId }).data ?? NO_TAGS;
  const tagMap = tagMapQuery.data ?? NO_TAG_MAP;

  const [adding, setAdding] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [banner, setBanner] = useState<string | null>(null);
  const [filters, setFilters] = useState<DocumentFilters>(EMPTY_DOCUMENT_FILTERS);
  const [editing, setEditing] = useState<Document | null>(null);
  const [editBusy, setEditBusy] = useState(false);
  const [editError, setEditError] = useState<string | null>(null);
  // Handlers registered once read the texts of the current language through this.
  const errorTextRef = useRef(errorText);
  errorTextRef.current = errorText;

  const tagMapFailure = tagMapQuery.error;
  useEffect(() => {
    if (tagMapFailure) setBanner(errorTextRef.current(tagMapFailure));
  }, [tagMapFailure]);

  // A profile switch starts the screen afresh for the new profile.
  useEffect(() => {
    setFilters(EMPTY_DOCUMENT_FILTERS);
    setEditing(null);
    setEditError(null);
    setBanner(null);
  }, [personId]);

  const { preview, open: openPreview, close: closePreview } = useDocumentPreview((failure) => setBanner(errorText(failure)));

  // Drops reach the backend's hook first; the screen stores them only while it is the shown view.
  useEffect(() => {
    let gone = false;
    let stop: (() => void) | null = null;
    const onDrop = async (paths: string[]) => {
      setDragging(false);
      if (useNavStore.getState().activeView !== "documents" || paths.length === 0) return;
      setAdding(true);
      setBanner(null);
      try {
        await afterWrite(async () => {
          for (const path of paths) await createDocumentFromPath(personId, null, path);
        }, DOCUMENT_STALE);
      } catch (error) {
        setBanner(errorTextRef.current(error));
      } finally {
        setAdding(false);
      }
    };
    void onFileDrop((drop) => void onDrop(drop.paths)).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [personId]);

  // In the window the shell takes file drags itself and tells the page when one comes over the window and when
  // it leaves; the drop area is outlined meanwhile, while this is the shown view.
  useEffect(() => {
    let gone = false;
    let stop: (() => void) | null = null;
    void onFileDrag((kind) => {
      if (kind === "leave") setDragging(false);
      else if (useNavStore.getState().activeView === "documents") setDragging(true);
    }).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  // Where the page itself sees a drag over the window (the browser), the drop area is outlined while it lasts.
  useEffect(() => {
    const over = (e: DragEvent) => {
      if (useNavStore.getState().activeView !== "documents") return;
      e.preventDefault();
      setDragging(true);
    };
    const leave = () => setDragging(false);
    window.addEventListener("dragover", over);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", leave);
    return () => {
      window.removeEventListener("dragover", over);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", leave);
    };
  }, []);

  const addFiles = async (files: File[]) => {
    setAdding(true);
    setBanner(null);
    try {
      await afterWrite(async () => {
        for (const file of files) await createDocument(await fileToDocumentArgs(file, personId, null));
      }, DOCUMENT_STALE);
    } catch (error) {
      setBanner(errorText(error));
    } finally {
      setAdding(false);
    }
  };

  const open = (doc: Document) => {
    setBanner(null);
    void openPreview(doc);
  };

  const remove = async (doc: Document) => {
    const yes = await confirm({ message: fill(d.deleteConfirm, "name", doc.title), destructive: true, confirmLabel: dict.common.delete });
    if (!yes) return;
    setBanner(null);
    try {
      await afterWrite(() => deleteDocument(personId, doc.id), DOCUMENT_STALE);
    } catch (error) {
      setBanner(errorText(error));
    }
  };

  const save = async (doc: Document, edit: DocumentEdit) => {
    setEditBusy(true);
    setEditError(null);
    try {
      await afterWrite(() => updateDocument({ personId, id: doc.id, ...edit }), DOCUMENT_STALE);
      setEditing(null);
    } catch (error) {
      setEditError(errorText(error));
    } finally {
      setEditBusy(false);
    }
  };

  const usedTags = useMemo(() => {
    const used = new Set<Id>();
    for (const list of Object.values(tagMap)) for (const tag of list) used.add(tag.id);
    return tags.filter((t) => used.has(t.id));
  }, [tags, tagMap]);

  const shown = useMemo(() => filterDocuments(documents, filters, tagMap), [documents, filters, tagMap]);
  const groups = useMemo(() => groupDocumentsByMonth(shown, monthNames(language)), [shown, language]);

  const toggleTag = (id: Id) =>
    setFilters((f) => ({ ...f, tagIds: f.tagIds.includes(id) ? f.tagIds.filter((x) => x !== id) : [...f.tagIds, id] }));

  const control = { fontSize: 13, padding: "6px 12px", border: "1px solid var(--rule)", borderRadius: 9999, background: "var(--color-paper)", color: "var(--color-ink)" } as const;

  return (
    <section data-testid="documents-screen">
      <h1 className="sr-only">{dict.nav.documents}</h1>
      <div className="flex flex-wrap items-center justify-between gap-3 px-8 py-3" style={{ borderBottom: "1px solid var(--rule)" }}>
        <span data-testid="documents-count" style={{ fontSize: 13, color: "var(--color-ink-mute)" }}>
          {loaded ? (documents.length === 1 ? d.countOne : fill(d.count, "count", documents.length)) : dict.common.loading}
        </span>
        <div className="flex flex-wrap items-center gap-2">
          <input
            type="search"
            aria-label={d.searchPlaceholder}
            placeholder={d.searchPlaceholder}
            value={filters.query}
            onChange={(e) => setFilters((f) => ({ ...f, query: e.target.value }))}
            style={{ ...control, width: 320 }}
          />
          <select
            aria-label={d.linkedFilterAll}
            value={filters.linked}
            onChange={(e) => setFilters((f) => ({ ...f, linked: e.target.value as LinkedFilter }))}
            style={control}
          >
            <option value="all">{d.linkedFilterAll}</option>
            <option value="linked">{d.linkedFilterLinked}</option>
            <option value="unlinked">{d.linkedFilterUnlinked}</option>
          </select>
          <FileChooserButton
            busy={adding}
            testId="documents-chooser"
            onFiles={addFiles}
            className="rounded-full px-4 py-1.5"
            style={{ fontSize: 13, fontWeight: 500, background: "var(--color-sage)", color: "var(--color-paper)", opacity: adding ? 0.6 : 1 }}
          >
            {adding ? d.adding : `+ ${d.addDocument}`}
          </FileChooserButton>
        </div>
      </div>

      {usedTags.length > 0 && (
        <div data-testid="documents-tag-filter" className="flex flex-wrap items-center gap-1.5 px-8 pt-3">
          {usedTags.map((tag) => (
            <TagToggle key={tag.id} tag={tag} chosen={filters.tagIds.includes(tag.id)} onToggle={() => toggleTag(tag.id)} />
          ))}
          {filtersActive(filters) && (
            <button
              type="button"
              onClick={() => setFilters(EMPTY_DOCUMENT_FILTERS)}
              className="ml-1 underline"
              style={{ fontSize: 12.5, color: "var(--color-ink-mute)", background: "transparent" }}
            >
              {d.clearFilters}
            </button>
          )}
        </div>
      )}

      <div className="px-8 py-5">
        {banner && (
          <div role="alert" className="mb-4 rounded-md px-3 py-2" style={{ fontSize: 13, background: "var(--color-terracotta)", color: "var(--color-paper)" }}>
            {banner}
          </div>
        )}
        {loaded && documents.length === 0 ? (
          <div
            data-testid="documents-empty"
            data-drag-over={dragging}
            className="rounded-xl px-6 py-10 text-center"
            style={{
              border: `1.5px dashed ${dragging ? "var(--color-sage)" : "var(--rule)"}`,
              background: dragging ? "var(--color-paper-2)" : "transparent",
            }}
          >
            <p style={{ fontSize: 15, margin: 0, color: "var(--color-ink)" }}>{d.empty}</p>
            <p style={{ fontSize: 13, margin: "6px 0 0", color: "var(--color-ink-mute)" }}>{`${d.emptyHint} ${d.dropHint}`}</p>
          </div>
        ) : loaded && shown.length === 0 ? (
          <p style={{ fontSize: 13, color: "var(--color-ink-mute)" }}>{d.noMatches}</p>
        ) : (
          <div
            data-testid="documents-groups"
            data-drag-over={dragging}
            className="rounded-lg"
            style={{ outline: dragging ? "2px dashed var(--color-sage)" : "none", outlineOffset: 6 }}
          >
            {groups.map((group) => (
              <div key={group.key} data-testid="documents-group" className="mb-6">
                <h2
                  className="font-mono uppercase"
                  style={{ fontSize: 11, letterSpacing: "0.1em", color: "var(--color-ink-faint)", fontWeight: 400, margin: 0, paddingBottom: 6, borderBottom: "1px solid var(--rule)" }}
                >
                  {group.heading}
                </h2>
                {/* Fixed columns: a long title is cut short with an ellipsis instead of widening the list past the window. */}
                <table className="w-full" style={{ borderCollapse: "collapse", tableLayout: "fixed" }}>
                  <tbody>
                    {group.documents.map((doc) => (
                      <DocumentRow
                        key={doc.id}
                        doc={doc}
                        tags={tagMap[String(doc.id)] ?? []}
                        onOpen={() => void open(doc)}
                        onEdit={() => {
                          setEditError(null);
                          setEditing(doc);
                        }}
                        onDelete={() => void remove(doc)}
                      />
                    ))}
                  </tbody>
                </table>
              </div>
            ))}
          </div>
        )}
      </div>

      {editing && (
        <DocumentEditDialog
          key={editing.id}
          document={editing}
          tags={tags}
          currentTagIds={(tagMap[String(editing.id)] ?? []).map((t) => t.id)}
          busy={editBusy}
          error={editError}
          onCancel={() => setEditing(null)}
          onSave={(edit) => void save(editing, edit)}
        />
      )}
      <DocumentPreview preview={preview} onClose={closePreview} />
    </section>
  );
}

interface DocumentRowProps {
  doc: Document;
  tags: { id: Id; name: string; color: string | null }[];
  onOpen(): void;
  onEdit(): void;
  onDelete(): void;
}

function DocumentRow({ doc, tags, onOpen, onEdit, onDelete }: DocumentRowProps) {
  const theme = usePageTheme();
  const dict = useDictionary();
  const d = dict.documents;
  const action = { fontSize: 12, background: "transparent", padding: "2px 6px" } as const;
  return (
    <tr data-testid="document-row" className="group" style={{ borderBottom: "1px solid var(--rule-soft)" }}>
      <td className="py-2.5 pr-3" style={{ verticalAlign: "top" }}>
        <div className="flex min-w-0 items-center gap-2">
          <button
            type="button"
            title={`${doc.title}\n${doc.original_filename}`}
            onClick={onOpen}
            className="truncate text-left hover:underline"
            style={{ fontSize: 14, color: "var(--color-ink)", background: "transparent", maxWidth: 380 }}
          >
            {doc.title}
          </button>
          {doc.transaction_id !== null && (
            <span
              title={d.linkedBadgeHint}
              className="shrink-0 rounded-full px-2"
              style={{ fontSize: 10.5, border: "1px solid var(--color-ochre)", color: "var(--color-ochre)" }}
            >
              {d.linkedBadge}
            </span>
          )}
          {tags.length > 0 && (
            <span className="flex shrink-0 items-center gap-1" title={tags.map((t) => t.name).join(", ")}>
              {tags.slice(0, 3).map((t) => (
                <span
                  key={t.id}
                  className="inline-block rounded-full"
                  style={{ width: 8, height: 8, background: t.color ?? "var(--color-sage)", boxShadow: edgeLine(t.color, theme) }}
                />
              ))}
              {tags.length > 3 && <span style={{ fontSize: 11, color: "var(--color-ink-mute)" }}>{`+${tags.length - 3}`}</span>}
            </span>
          )}
        </div>
        {doc.description && (
          <div className="truncate" title={doc.description} style={{ fontSize: 12, color: "var(--color-ink-faint)", maxWidth: 480 }}>
            {doc.description}
          </div>
        )}
      </td>
      <td className="font-mono py-2.5" style={{ width: 70, fontSize: 11, color: "var(--color-ink-mute)", verticalAlign: "top" }}>
        {fileTypeLabel(doc.mime_type)}
      </td>
      <td className="font-mono py-2.5 text-right" style={{ width: 80, fontSize: 12, color: "var(--color-ink-mute)", verticalAlign: "top" }}>
        {formatFileSize(doc.size_bytes)}
      </td>
      <td className="font-mono py-2.5 text-right" style={{ width: 100, fontSize: 12, color: "var(--color-ink-2)", verticalAlign: "top" }}>
        {formatDocumentDate(documentDate(doc))}
      </td>
      <td className="py-2 pl-3 text-right" style={{ width: 224, verticalAlign: "top", whiteSpace: "nowrap" }}>
        <span className="opacity-0 transition-opacity group-hover:opacity-100 group-focus-within:opacity-100">
          <button type="button" onClick={onEdit} style={{ ...action, color: "var(--color-ink-2)" }}>
            {dict.common.edit}
          </button>
          <button type="button" onClick={onOpen} style={{ ...action, color: "var(--color-sage)" }}>
            {d.open}
          </button>
          <button type="button" onClick={onDelete} style={{ ...action, color: "var(--color-terracotta)" }}>
            {dict.common.delete}
          </button>
        </span>
      </td>
    </tr>
  );
}
