import type { Tag } from "../../commands";

/** A tag as a toggle: a chosen one takes the tag's colour as its border and, faintly, as its background. */
export function TagToggle({ tag, chosen, onToggle }: { tag: Tag; chosen: boolean; onToggle(): void }) {
  const color = tag.color ?? "var(--color-sage)";
  return (
    <button
      type="button"
      aria-pressed={chosen}
      onClick={onToggle}
      className="flex items-center gap-1.5 rounded-full px-2.5 py-0.5"
      style={{
        fontSize: 12.5,
        color: "var(--color-ink)",
        border: `1px solid ${chosen ? color : "var(--rule)"}`,
        background: chosen ? (tag.color ? `${tag.color}20` : "color-mix(in srgb, var(--color-sage) 12%, transparent)") : "transparent",
      }}
    >
      <span aria-hidden="true" className="inline-block rounded-full" style={{ width: 8, height: 8, background: color }} />
      {tag.name}
    </button>
  );
}
