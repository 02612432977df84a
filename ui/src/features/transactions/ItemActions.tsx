import type { ReactNode } from "react";
import { useDictionary } from "../../i18n";

/** The small outlined pill of the actions under an opened transaction or tag. */
export const pill = { fontSize: 12, padding: "3px 12px", borderRadius: 9999, border: "1px solid var(--rule)", background: "transparent" } as const;

/** Edit and Delete under an opened item, with the item's other actions (given as children) between them. */
export function ItemActions({ onEdit, onDelete, children }: { onEdit(): void; onDelete(): void; children?: ReactNode }) {
  const dict = useDictionary();
  return (
    <div className="mt-3 flex gap-2">
      <button type="button" style={pill} onClick={onEdit}>
        {dict.common.edit}
      </button>
      {children}
      <button type="button" style={{ ...pill, color: "var(--color-terracotta)" }} onClick={onDelete}>
        {dict.common.delete}
      </button>
    </div>
  );
}
