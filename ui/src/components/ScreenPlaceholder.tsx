import { useDictionary, type Dictionary } from "../i18n";

/** Stands in for a screen that is not built yet: its title and nothing else. */
export function ScreenPlaceholder({ label }: { label: keyof Dictionary["nav"] }) {
  const dict = useDictionary();
  return (
    <section style={{ padding: "40px 56px" }}>
      <h1 className="font-display" style={{ fontSize: 40, lineHeight: 1.1, margin: 0, color: "var(--color-ink)" }}>
        {dict.nav[label]}
      </h1>
    </section>
  );
}
