import { useEffect } from "react";
import { ConfirmProvider } from "../components/ConfirmProvider";
import { UpdateDialogHost } from "../features/updater/UpdateDialog";
import { setNumberFormat } from "../lib/money";
import { useTheme } from "../stores/theme";
import { useSettingsStore } from "../stores/settings";
import { useUpdateStore } from "../stores/update";
import { LinkConfirmHost } from "./LinkConfirmHost";
import { MainShell } from "./MainShell";
import { useDocumentLanguage } from "./useDocumentLanguage";

export function App() {
  const numberFormat = useSettingsStore((s) => s.values.number_format);
  // Set during render, so every amount below is drawn in the stored format from the first render it is known.
  setNumberFormat(numberFormat);
  useTheme();
  useDocumentLanguage();

  useEffect(() => {
    useUpdateStore.getState().checkOnStartup();
  }, []);

  return (
    <ConfirmProvider>
      <MainShell />
      <UpdateDialogHost />
      <LinkConfirmHost />
    </ConfirmProvider>
  );
}
