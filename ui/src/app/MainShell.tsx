import { Suspense, useEffect, useRef, useState } from "react";
import { FailureNotice } from "../components/FailureNotice";
import { OnboardingWizard } from "../features/onboarding/OnboardingWizard";
import { useAccountStore } from "../stores/accounts";
import { useCategoryStore } from "../stores/categories";
import { useNavStore, type ViewId } from "../stores/nav";
import { usePersonStore } from "../stores/persons";
import { useSettingsStore } from "../stores/settings";
import { useTransactionStore } from "../stores/transactions";
import { Header } from "./Header";
import { Sidebar } from "./Sidebar";
import { useKeyboardShortcuts } from "./useKeyboardShortcuts";
import { VIEWS } from "./views";
import { useDictionary } from "../i18n";
import { reportReadFailure } from "../lib/failures";
import { useStoreEvents } from "../lib/query";

/** Shown in a view's place while its screen's script arrives, the first time the view is built. */
function ViewLoading() {
  const dict = useDictionary();
  return <p style={{ padding: "32px 40px", color: "var(--color-ink-mute)" }}>{dict.common.loading}</p>;
}

export function MainShell() {
  const activeView = useNavStore((s) => s.activeView);
  const settingsLoaded = useSettingsStore((s) => s.loaded);
  const activePersonId = usePersonStore((s) => s.activePersonId);
  const onboardingComplete = useSettingsStore((s) => s.values.onboarding_complete);
  // Once completed, the wizard stays hidden for the rest of this page's life.
  const [wizardDone, setWizardDone] = useState(false);
  const showWizard = settingsLoaded && onboardingComplete !== "true" && !wizardDone;

  useKeyboardShortcuts();

  useStoreEvents(useCategoryStore.getState().subscribe);

  useEffect(() => {
    if (!settingsLoaded) void useSettingsStore.getState().load().catch(reportReadFailure);
  }, [settingsLoaded]);

  // A profile switch reloads the profile-scoped stores; each screen reloads its own data itself.
  const seenPerson = useRef(activePersonId);
  useEffect(() => {
    if (seenPerson.current === activePersonId) return;
    seenPerson.current = activePersonId;
    void useTransactionStore.getState().load().catch(reportReadFailure);
    void useAccountStore.getState().load().catch(reportReadFailure);
    void useCategoryStore.getState().load().catch(reportReadFailure);
  }, [activePersonId]);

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
              <Suspense fallback={<ViewLoading />}>
                <Screen />
              </Suspense>
            </div>
          ))}
        </main>
      </div>
      {showWizard && <OnboardingWizard onComplete={() => setWizardDone(true)} />}
    </div>
  );
}
