import { Suspense, useEffect, useRef, useState } from "react";
import { FailureNotice } from "../components/FailureNotice";
import { OnboardingWizard } from "../features/onboarding/OnboardingWizard";
import { useNavStore, type ViewId } from "../stores/nav";
import { useSettingsStore } from "../stores/settings";
import { Header } from "./Header";
import { Sidebar } from "./Sidebar";
import { useKeyboardShortcuts } from "./useKeyboardShortcuts";
import { VIEWS } from "./views";
import { useDictionary } from "../i18n";
import { reportReadFailure } from "../lib/failures";
import { ShownContext, useChangeEvents } from "../lib/query";

/** Shown in a view's place while its screen's script arrives, the first time the view is built. */
function ViewLoading() {
  const dict = useDictionary();
  return <p style={{ padding: "32px 40px", color: "var(--color-ink-mute)" }}>{dict.common.loading}</p>;
}

export function MainShell() {
  const activeView = useNavStore((s) => s.activeView);
  const settingsLoaded = useSettingsStore((s) => s.loaded);
  const onboardingComplete = useSettingsStore((s) => s.values.onboarding_complete);
  // Once completed, the wizard stays hidden for the rest of this page's life.
  const [wizardDone, setWizardDone] = useState(false);
  const showWizard = settingsLoaded && onboardingComplete !== "true" && !wizardDone;

  useKeyboardShortcuts();

  // The page's one cache hears the backend's change events for as long as the page is up.
  useChangeEvents();

  useEffect(() => {
    if (!settingsLoaded) void useSettingsStore.getState().load().catch(reportReadFailure);
  }, [settingsLoaded]);

  // Views are built the first time they are shown and then stay built, hidden while another one is active.
  const built = useRef(new Set<ViewId>());
  built.current.add(activeView);

  return (
    <div className="flex min-h-screen" style={{ background: "var(--color-paper)" }}>
      <Sidebar />
      <div className="flex min-w-0 flex-1 flex-col">
        <Header />
        <FailureNotice />
        <main className="flex-1">
          {VIEWS.filter(([id]) => built.current.has(id)).map(([id, Screen]) => (
            <div key={id} data-view={id} style={{ display: id === activeView ? "block" : "none" }}>
              <ShownContext.Provider value={id === activeView}>
                <Suspense fallback={<ViewLoading />}>
                  <Screen />
                </Suspense>
              </ShownContext.Provider>
            </div>
          ))}
        </main>
      </div>
      {showWizard && <OnboardingWizard onComplete={() => setWizardDone(true)} />}
    </div>
  );
}
