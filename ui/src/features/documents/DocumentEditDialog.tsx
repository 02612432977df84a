import { useRef, useState } from "react";
import type { Document, Id, Tag } from "../../commands";
import { DialogActions } from "../../components/Modal";
import { useFocusTrap } from "../../components/useFocusTrap";
import { useDictionary } from "../../i18n";
import { TagToggle } from "./TagToggle";

export interface DocumentEdit {
  title: string;
  description: string | null;
  docDate: string | null;
  tagIds: Id[];
}

interface DocumentEditDialogProps {
  document: Document;
  tags: Tag[];
  currentTagIds: Id[];
  busy: boolean;
  error: string | null;
  onCancel(): void;
  onSave(edit: DocumentEdit): void;
}

const fieldStyle = {
  width: "100%",
  fontSize: 14,
  padding: "7px 10px",
  border: "1px solid var(--rule)",
  borderRadius: 8,
  background: "var(--color-paper)",
  color: "var(--color-ink)",
} as const;

function Label({ children, htmlFor }: { children: string; htmlFor: string }) {
  return (
    <label htmlFor={htmlFor} className="mb-1 block" style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>
      {children}
    </label>
  );
}

export function DocumentEditDialog({ document, tags, currentTagIds, busy, error, onCancel, onSave }: DocumentEditDialogProps) {
  const dict = useDictionary();
  const d = dict.documents;
  const panel = useRef<HTMLDivElement>(null);
  const [title, setTitle] = useState(document.title);
  const [description, setDescription] = useState(document.description ?? "");
  const [docDate, setDocDate] = useState(document.doc_date ?? "");
  // The document's own tags first, then the ones chosen here, in the order chosen.
  const [tagIds, setTagIds] = useState<Id[]>(currentTagIds);
  const cancel = () => {
    if (!busy) onCancel();
  };
  useFocusTrap(panel, cancel);
  const canSave = title.trim() !== "" && !busy;

  const toggle = (id: Id) => setTagIds((ids) => (ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id]));
  const save = () => {
    if (!canSave) return;
    const trimmed = description.trim();
    onSave({ title: title.trim(), description: trimmed === "" ? null : trimmed, docDate: docDate === "" ? null : docDate, tagIds });
  };

  return (
    <div
      onClick={cancel}
      style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.35)", zIndex: 9000, display: "flex", alignItems: "center", justifyContent: "center" }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={d.editTitle}
        onClick={(e) => e.stopPropagation()}
        className="rounded-xl"
        style={{ width: 460, maxWidth: "92vw", padding: 22, background: "var(--color-paper)", border: "1px solid var(--rule)", color: "var(--color-ink)" }}
      >
        <h2 className="font-display" style={{ fontSize: 24, margin: "0 0 14px", fontWeight: 400 }}>
          {d.editTitle}
        </h2>
        <div className="flex flex-col gap-3">
          <div>
            <Label htmlFor="document-title">{d.fieldTitle}</Label>
            <input id="document-title" autoFocus style={fieldStyle} value={title} onChange={(e) => setTitle(e.target.value)} />
          </div>
          <div>
            <Label htmlFor="document-description">{d.fieldDescription}</Label>
            <textarea
              id="document-description"
              rows={2}
              style={{ ...fieldStyle, resize: "none" }}
              value={description}
              onChange={(e) => setDescription(e.target.value)}
            />
          </div>
          <div>
            <Label htmlFor="document-date">{d.fieldDocDate}</Label>
            <input id="document-date" type="date" style={{ ...fieldStyle, width: 180 }} value={docDate} onChange={(e) => setDocDate(e.target.value)} />
          </div>
          <div>
            <div className="mb-1" style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>
              {d.fieldTags}
            </div>
            {tags.length === 0 ? (
              <p style={{ fontSize: 12.5, color: "var(--color-ink-faint)", margin: 0 }}>{d.noTagsYet}</p>
            ) : (
              <div className="flex flex-wrap gap-1.5">
                {tags.map((tag) => (
                  <TagToggle key={tag.id} tag={tag} chosen={tagIds.includes(tag.id)} onToggle={() => toggle(tag.id)} />
                ))}
              </div>
            )}
          </div>
          {error && (
            <div role="alert" className="rounded-md px-3 py-2" style={{ fontSize: 12.5, border: "1px solid var(--color-terracotta)", color: "var(--color-terracotta)" }}>
              {error}
            </div>
          )}
        </div>
        <DialogActions label={dict.common.save} enabled={canSave} busy={busy} onCancel={onCancel} onAction={save} />
      </div>
    </div>
  );
}
