import { create } from "zustand";
import { getSettings, updateSetting } from "../commands";
import { setLanguageSource } from "../i18n";

interface SettingsState {
  values: Record<string, string>;
  loaded: boolean;
  /** Reads the settings; a read under way is shared rather than sent again. */
  load(): Promise<void>;
  set(key: string, value: string): Promise<void>;
}

// The store is the one reader of the settings; this is its read under way, if any.
let reading: Promise<void> | null = null;

export const useSettingsStore = create<SettingsState>((set) => ({
  values: {},
  loaded: false,
  load() {
    reading ??= getSettings()
      .then((result) => set({ values: result.values, loaded: true }))
      .finally(() => {
        reading = null;
      });
    return reading;
  },
  async set(key, value) {
    await updateSetting(key, value);
    set((s) => ({ values: { ...s.values, [key]: value } }));
  },
}));

// The page's texts follow the language setting kept here.
setLanguageSource({
  current: () => useSettingsStore.getState().values.language ?? "en",
  subscribe: (listener) => useSettingsStore.subscribe(listener),
});

/** The settings as stored, read first when they have not been read yet. */
export async function storedSettings(): Promise<Record<string, string>> {
  if (!useSettingsStore.getState().loaded) await useSettingsStore.getState().load();
  return useSettingsStore.getState().values;
}

/** The theme the page is drawn in, as stored. */
export function usePageTheme(): "light" | "dark" {
  return useSettingsStore((s) => (s.values.theme === "dark" ? "dark" : "light"));
}
