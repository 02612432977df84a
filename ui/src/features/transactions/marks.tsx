import type { Tag } from "../../commands";
import { edgeLine } from "../../components/color";
import { usePageTheme } from "../../stores/settings";

const MUTE = "var(--color-ink-mute)";

/** A category or tag colour; a missing colour is drawn muted. */
export function Dot({ color, size = 12 }: { color: string | null | undefined; size?: number }) {
  const edge = edgeLine(color, usePageTheme());
  return <span className="inline-block shrink-0 rounded-full" style={{ width: size, height: size, background: color ?? MUTE, boxShadow: edge }} />;
}

export function TagChip({ tag }: { tag: Tag }) {
  return (
    <span
      data-testid="tag-chip"
      className="inline-flex shrink-0 items-center gap-1 rounded-full px-2"
      style={{ fontSize: 11, lineHeight: "18px", color: "var(--color-ink-2)", background: tag.color ? `${tag.color}20` : "var(--rule-soft)" }}
    >
      <Dot color={tag.color} size={6} />
      {tag.name}
    </span>
  );
}
