import { useEffect, useRef, useState, type ReactNode } from "react";
import { updatePerson, updateSetting } from "../../commands";
import { Switch } from "../../components/Switch";
import { fill, useDictionary } from "../../i18n";
import { reportFailure } from "../../lib/failures";
import { afterProfileWrite } from "../../data/persons";
import { usePersonStore } from "../../stores/persons";
import { useSettingsStore } from "../../stores/settings";
import { preferenceWrites } from "./rules";

type Step = "welcome" | "name" | "preferences" | "done";

const primary = {
  background: "var(--color-ink)",
  color: "var(--color-paper)",
  border: "1px solid var(--color-ink)",
  fontSize: 13.5,
  padding: "8px 20px",
} as const;
const secondary = {
  background: "transparent",
  color: "var(--color-ink-2)",
  border: "1px solid var(--rule)",
  fontSize: 13.5,
  padding: "8px 20px",
} as const;

function Eyebrow({ children }: { children: ReactNode }) {
  return (
    <div className="font-mono uppercase" style={{ fontSize: 10.5, letterSpacing: "0.06em", color: "var(--color-ink-mute)" }}>
      {children}
    </div>
  );
}

function Heading({ children }: { children: ReactNode }) {
  return (
    <h2 className="font-display" style={{ fontSize: 24, fontWeight: 400, margin: "6px 0 18px", color: "var(--color-ink)" }}>
      {children}
    </h2>
  );
}

/** The first-run wizard: names the active profile and sets the preferences that change how money is counted. */
export function OnboardingWizard({ onComplete }: { onComplete(): void }) {
  const dict = useDictionary();
  const t = dict.onboarding;
  const [step, setStep] = useState<Step>("welcome");
  const [name, setName] = useState("");
  const [shift, setShift] = useState(true);
  const [day, setDay] = useState("27");
  const [mode, setMode] = useState("allocated");
  const [busy, setBusy] = useState(false);
  const nameField = useRef<HTMLInputElement>(null);

  // Each step starts with the focus on its first control (the name step on its field), so that the keyboard goes on
  // from where the eye does.
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (step === "name") {
      nameField.current?.focus();
      return;
    }
    panel.current?.querySelector<HTMLElement>("button:not([disabled]), input:not([disabled]), select:not([disabled])")?.focus();
  }, [step]);

  // A failed write keeps the wizard on its card; what was written before stands.
  const guarded = (action: () => Promise<void>) => async () => {
    if (busy) return;
    setBusy(true);
    try {
      await action();
    } catch (error) {
      // The step stays where it is and can be tried again.
      reportFailure(error);
    } finally {
      setBusy(false);
    }
  };

  const continueName = guarded(async () => {
    const trimmed = name.trim();
    if (trimmed) {
      // The profile in use, not a fixed id: a household that switched profiles renames the one it sees.
      await afterProfileWrite(() => updatePerson(usePersonStore.getState().activePersonId, trimmed, null));
    }
    setStep("preferences");
  });

  const finish = guarded(async () => {
    for (const [key, value] of preferenceWrites(shift, day, mode)) await updateSetting(key, value);
    await useSettingsStore.getState().load();
    setStep("done");
  });

  const openApp = guarded(async () => {
    await updateSetting("onboarding_complete", "true");
    onComplete();
  });

  const row = { borderBottom: "1px solid var(--rule-soft)", padding: "14px 0" } as const;

  return (
    <div
      className="fixed inset-0 flex items-center justify-center"
      style={{ background: "rgba(0,0,0,0.4)", backdropFilter: "blur(4px)", zIndex: 50 }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label="Tarnovelle"
        data-testid="wizard"
        className="w-full rounded-xl"
        style={{ maxWidth: 480, padding: 32, background: "var(--color-paper)", boxShadow: "0 16px 48px rgba(0,0,0,0.15)" }}
      >
        {step === "welcome" && (
          <div className="text-center">
            <h1 className="font-display" style={{ fontSize: 36, fontWeight: 400, margin: "0 0 12px", lineHeight: 1.15 }}>
              {t.welcomeTitle} <em>Tarnovelle</em>
            </h1>
            <p style={{ fontSize: 14, color: "var(--color-ink-2)", margin: "0 0 24px", lineHeight: 1.6 }}>{t.welcomeSubtitle}</p>
            <button type="button" className="rounded-full" style={primary} onClick={() => setStep("name")}>
              {t.getStarted}
            </button>
          </div>
        )}
        {step === "name" && (
          <div>
            <Eyebrow>{t.step1of2}</Eyebrow>
            <Heading>{t.whatsYourName}</Heading>
            <input
              ref={nameField}
              className="w-full"
              aria-label={t.yourName}
              placeholder={t.yourName}
              value={name}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  void continueName();
                }
              }}
              style={{ fontSize: 15, padding: "10px 12px", border: "1px solid var(--rule)", borderRadius: 8, background: "var(--color-paper)" }}
            />
            <div className="mt-6 flex justify-between">
              <button type="button" className="rounded-full" style={secondary} onClick={() => setStep("welcome")}>
                {dict.common.back}
              </button>
              <button type="button" className="rounded-full" style={primary} disabled={busy} onClick={() => void continueName()}>
                {t.continue}
              </button>
            </div>
          </div>
        )}
        {step === "preferences" && (
          <div>
            <Eyebrow>{t.step2of2}</Eyebrow>
            <Heading>{t.preferences}</Heading>
            <div className="flex items-center justify-between gap-4" style={row}>
              <div>
                <div style={{ fontSize: 14 }}>{t.lateIncomeShift}</div>
                <div style={{ fontSize: 12.5, color: "var(--color-ink-mute)" }}>{fill(t.lateIncomeDesc, "day", day)}</div>
              </div>
              <Switch checked={shift} onChange={setShift} label={t.lateIncomeShift} />
            </div>
            {shift && (
              <div className="flex items-center justify-between gap-4" style={row}>
                <div style={{ fontSize: 14 }}>{t.thresholdDay}</div>
                <input
                  type="number"
                  min={1}
                  max={31}
                  aria-label={t.thresholdDay}
                  className="font-mono"
                  value={day}
                  onChange={(e) => setDay(e.target.value)}
                  style={{ width: 60, textAlign: "right", padding: "6px 8px", border: "1px solid var(--rule)", borderRadius: 6, background: "var(--color-paper)" }}
                />
              </div>
            )}
            <div className="flex items-center justify-between gap-4" style={row}>
              <div>
                <div style={{ fontSize: 14 }}>{t.savingsRateMode}</div>
                <div style={{ fontSize: 12.5, color: "var(--color-ink-mute)" }}>{t.savingsRateModeDesc}</div>
              </div>
              <select
                aria-label={t.savingsRateMode}
                value={mode}
                onChange={(e) => setMode(e.target.value)}
                className="rounded-full px-3 py-1.5"
                style={{ fontSize: 13, border: "1px solid var(--rule)", background: "var(--color-paper)" }}
              >
                <option value="allocated">{dict.settings.allocated}</option>
                <option value="passive">{dict.settings.passive}</option>
              </select>
            </div>
            <div className="mt-6 flex justify-between">
              <button type="button" className="rounded-full" style={secondary} onClick={() => setStep("name")}>
                {dict.common.back}
              </button>
              <button type="button" className="rounded-full" style={primary} disabled={busy} onClick={() => void finish()}>
                {t.finishSetup}
              </button>
            </div>
          </div>
        )}
        {step === "done" && (
          <div className="text-center">
            <div style={{ fontSize: 28, color: "var(--color-sage)" }}>✓</div>
            <Heading>{t.allSet}</Heading>
            <p style={{ fontSize: 14, color: "var(--color-ink-2)", margin: "0 0 24px", lineHeight: 1.6 }}>{t.allSetDesc}</p>
            <button type="button" className="rounded-full" style={primary} disabled={busy} onClick={() => void openApp()}>
              {t.openApp}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
