import { useDictionary } from "../i18n";
import { useNavStore } from "../stores/nav";
import { VIEW_LABEL_KEYS } from "./views";

export function Header() {
  const dict = useDictionary();
  const activeView = useNavStore((s) => s.activeView);
  return (
    <header
      className="sticky top-0 z-10 flex items-center gap-2"
      style={{
        padding: "14px 56px",
        borderBottom: "1px solid var(--rule-soft)",
        background: "var(--color-paper)",
        fontSize: 12.5,
      }}
    >
      <span className="font-mono" style={{ letterSpacing: "0.06em", color: "var(--color-ink-mute)" }}>
        TARNOVELLE
      </span>
      <span style={{ color: "var(--color-ink-faint)" }}>/</span>
      <span data-testid="header-view" style={{ color: "var(--color-ink)" }}>
        {dict.nav[VIEW_LABEL_KEYS[activeView]]}
      </span>
    </header>
  );
}
