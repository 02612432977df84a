import { useEffect, type ReactNode } from "react";
import { LANGUAGES, useDictionary } from "../../i18n";
import { useThemeToggle } from "../../lib/theme";
import { useSettingsStore } from "../../stores/settings";

// The preferences that the page shell itself reads (language, number format, theme). The remaining rows and
// panels of this screen arrive with the settings screen's own work.

function SettingRow({ label, description, children }: { label: string; description?: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-6 py-4" style={{ borderBottom: "1px solid var(--rule-soft)" }}>
      <div className="min-w-0">
        <div style={{ fontSize: 14, color: "var(--color-ink)" }}>{label}</div>
        {description && <div style={{ fontSize: 12.5, color: "var(--color-ink-mute)", marginTop: 2 }}>{description}</div>}
      </div>
      <div className="shrink-0">{children}</div>
    </div>
  );
}

interface Option {
  value: string;
  label: string;
}

function SettingSelect({ value, options, onChange, label }: { value: string; options: readonly Option[]; onChange(v: string): void; label: string }) {
  return (
    <select
      aria-label={label}
      className="rounded-full px-3 py-1.5"
      style={{ fontSize: 13, border: "1px solid var(--rule)", background: "var(--color-paper)" }}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    >
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

function Heading({ children }: { children: ReactNode }) {
  return (
    <h2 className="font-mono" style={{ fontSize: 11, letterSpacing: "0.12em", color: "var(--color-ink-mute)", margin: "32px 0 4px", fontWeight: 400 }}>
      {children}
    </h2>
  );
}

export function SettingsScreen() {
  const dict = useDictionary();
  const loaded = useSettingsStore((s) => s.loaded);
  const values = useSettingsStore((s) => s.values);
  const load = useSettingsStore((s) => s.load);
  const set = useSettingsStore((s) => s.set);
  const toggleTheme = useThemeToggle();

  useEffect(() => {
    if (!loaded) void load().catch(() => undefined);
  }, [loaded, load]);

  const write = (key: string) => (value: string) => void set(key, value).catch(() => undefined);

  return (
    <section style={{ padding: "40px 56px", maxWidth: 820 }}>
      <h1 className="font-display" style={{ fontSize: 40, lineHeight: 1.1, margin: 0 }}>
        {dict.settings.title}
      </h1>
      {!loaded ? (
        <p style={{ color: "var(--color-ink-mute)" }}>{dict.common.loading}</p>
      ) : (
        <>
          <Heading>{dict.settings.locale}</Heading>
          <SettingRow label={dict.settings.language} description={dict.settings.languageDesc}>
            <SettingSelect label={dict.settings.language} value={values.language ?? "en"} options={LANGUAGES} onChange={write("language")} />
          </SettingRow>
          <SettingRow label={dict.settings.numberFormat} description={dict.settings.numberFormatDesc}>
            <SettingSelect
              label={dict.settings.numberFormat}
              value={values.number_format ?? "nl-NL"}
              options={[
                { value: "nl-NL", label: dict.settings.numberFormatDutch },
                { value: "en-GB", label: dict.settings.numberFormatBritish },
                { value: "de-DE", label: dict.settings.numberFormatGerman },
              ]}
              onChange={write("number_format")}
            />
          </SettingRow>
          <Heading>{dict.settings.appearance}</Heading>
          <SettingRow label={dict.settings.theme} description={dict.settings.themeDesc}>
            <button
              type="button"
              className="rounded-full px-4 py-1.5"
              style={{ fontSize: 13, border: "1px solid var(--rule)", background: "transparent" }}
              onClick={toggleTheme}
            >
              {(values.theme ?? "light") === "dark" ? dict.settings.themeDark : dict.settings.themeLight}
            </button>
          </SettingRow>
        </>
      )}
    </section>
  );
}
