import type { ReactNode } from "react";
import { useDictionary } from "../i18n";
import { Card, EmptyNote } from "./Card";
import { PrimaryButton, SecondaryButton } from "./PillButton";

interface EditableListProps {
  /** The text of the add button, after its "+". */
  addLabel: string;
  onAdd(): void;
  /** The open form (an `EditForm`), or null. */
  form: ReactNode;
  /** Whether the loaded list is empty; the note is then shown unless a form is open. */
  empty: boolean;
  emptyText: string;
  /** The entries. */
  children: ReactNode;
}

/** A list of records a person keeps by hand: the add button, the form of a new or edited entry, then the entries. */
export function EditableList({ addLabel, onAdd, form, empty, emptyText, children }: EditableListProps) {
  return (
    <>
      <div style={{ marginBottom: 14 }}>
        <PrimaryButton onClick={onAdd}>+ {addLabel}</PrimaryButton>
      </div>
      {form}
      {empty && !form && (
        <Card>
          <EmptyNote>{emptyText}</EmptyNote>
        </Card>
      )}
      {children}
    </>
  );
}

interface EditFormProps {
  testId: string;
  title: string;
  columns: 2 | 3;
  onSave(): void;
  onCancel(): void;
  /** The fields, laid out in the grid. */
  children: ReactNode;
}

/** The form card of an editable list: its title, the fields in a grid, Save and Cancel. */
export function EditForm({ testId, title, columns, onSave, onCancel, children }: EditFormProps) {
  const dict = useDictionary();
  return (
    <Card testId={testId}>
      <div style={{ fontSize: 15, fontWeight: 500, marginBottom: 12 }}>{title}</div>
      <div className={columns === 3 ? "grid grid-cols-3 gap-3" : "grid grid-cols-2 gap-3"}>{children}</div>
      <div className="mt-4 flex gap-2">
        <PrimaryButton onClick={onSave}>{dict.common.save}</PrimaryButton>
        <SecondaryButton onClick={onCancel}>{dict.common.cancel}</SecondaryButton>
      </div>
    </Card>
  );
}
