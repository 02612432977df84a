import { useEffect, useState, type ReactNode } from "react";
import { LANGUAGES, useDictionary } from "../../i18n";
import { useThemeToggle } from "../../stores/theme";
import { getVersion } from "../../shell";
import { useSettingsStore } from "../../stores/settings";
import { useUpdateStore } from "../../stores/update";
import { Switch } from "../../components/Switch";
import { Heading, SettingNumber, SettingRow, SettingSelect, pillButton, type Option } from "./controls";
import { DataExportPanel } from "./DataExportPanel";
import { RestorePointsPanel } from "./RestorePointsPanel";
import { DATE_FORMATS } from "./rules";
import { VaultBackupPanel } from "./VaultBackupPanel";
import { reportReadFailure, runWrite } from "../../lib/failures";

function Section({ children }: { children: ReactNode }) {
  return <div style={{ marginTop: 40 }}>{children}</div>;
}

export function SettingsScreen() {
  const dict = useDictionary();
  const s = dict.settings;
  const loaded = useSettingsStore((st) => st.loaded);
  const values = useSettingsStore((st) => st.values);
  const updateStatus = useUpdateStore((st) => st.status);
  const toggleTheme = useThemeToggle();
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    if (!loaded) void useSettingsStore.getState().load().catch(reportReadFailure);
  }, [loaded]);

  useEffect(() => {
    let gone = false;
    getVersion()
      .then((v) => {
        if (!gone) setVersion(v);
      })
      .catch(reportReadFailure);
    return () => {
      gone = true;
    };
  }, []);

  // A failed write leaves the store as it was, so the control shows the stored value again.
  const write = (key: string) => (value: string) => void runWrite(() => useSettingsStore.getState().set(key, value));
  // A setting chosen from a list: the row and its list share the label; an unset setting shows its default.
  const selectRow = (key: string, label: string, description: string, fallback: string, options: readonly Option[]) => (
    <SettingRow label={label} description={description}>
      <SettingSelect label={label} value={values[key] ?? fallback} options={options} onChange={write(key)} />
    </SettingRow>
  );
  const shiftOn = values.late_income_shift === "active";
  const checking = updateStatus === "checking";

  return (
    <section data-testid="settings-screen" style={{ padding: "16px 56px 64px", maxWidth: 720 }}>
      <h1 className="font-display" style={{ fontSize: 40, lineHeight: 1.1, margin: "24px 0 0" }}>
        {s.title}
      </h1>
      {!loaded ? (
        <p style={{ color: "var(--color-ink-mute)" }}>{dict.common.loading}</p>
      ) : (
        <>
          <Section>
            <Heading>{s.income}</Heading>
            <SettingRow label={s.lateIncomeShift} description={s.lateIncomeShiftDesc}>
              <Switch checked={shiftOn} label={s.lateIncomeShift} onChange={(on) => write("late_income_shift")(on ? "active" : "inactive")} />
            </SettingRow>
            {shiftOn && (
              <SettingRow label={s.thresholdDay} description={s.thresholdDayDesc}>
                <SettingNumber
                  label={s.thresholdDay}
                  value={values.late_income_day ?? "27"}
                  min={1}
                  max={31}
                  onChange={(day) => write("late_income_day")(String(day))}
                />
              </SettingRow>
            )}
          </Section>
          <Section>
            <Heading>{s.savings}</Heading>
            {selectRow("savings_rate_mode", s.savingsRateMode, s.savingsRateModeDesc, "allocated", [
              { value: "allocated", label: s.allocated },
              { value: "passive", label: s.passive },
            ])}
          </Section>
          <Section>
            <Heading>{s.locale}</Heading>
            {selectRow("language", s.language, s.languageDesc, "en", LANGUAGES)}
            {selectRow("number_format", s.numberFormat, s.numberFormatDesc, "nl-NL", [
              { value: "nl-NL", label: s.numberFormatDutch },
              { value: "en-GB", label: s.numberFormatBritish },
              { value: "de-DE", label: s.numberFormatGerman },
            ])}
            {/* Stored and offered here only: every date on the page keeps its fixed day-first form. */}
            {selectRow(
              "date_format",
              s.dateFormat,
              s.dateFormatDesc,
              "DD-MM-YYYY",
              DATE_FORMATS.map((f) => ({ value: f, label: f })),
            )}
          </Section>
          <Section>
            <Heading>{s.appearance}</Heading>
            <SettingRow label={s.theme} description={s.themeDesc}>
              <button type="button" style={{ ...pillButton, fontSize: 13 }} onClick={toggleTheme}>
                {(values.theme ?? "light") === "dark" ? s.themeDark : s.themeLight}
              </button>
            </SettingRow>
          </Section>
          <Section>
            <DataExportPanel />
          </Section>
          <Section>
            <VaultBackupPanel />
          </Section>
          <Section>
            <RestorePointsPanel />
          </Section>
          <Section>
            <Heading>{s.about}</Heading>
            <SettingRow label={s.version}>
              <span data-testid="app-version" className="font-mono" style={{ fontSize: 12.5, color: "var(--color-ink-2)" }}>
                {`Tarnovelle ${version ?? "—"} · by Brauk`}
              </span>
            </SettingRow>
            <SettingRow label={dict.updater.checkForUpdates} description={dict.updater.checkForUpdatesDesc}>
              <button
                type="button"
                disabled={checking}
                onClick={() => useUpdateStore.getState().checkManually()}
                style={{ ...pillButton, opacity: checking ? 0.5 : 1 }}
              >
                {checking ? dict.updater.checking : dict.updater.checkForUpdates}
              </button>
            </SettingRow>
          </Section>
        </>
      )}
    </section>
  );
}
