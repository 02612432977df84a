import { create } from "zustand";

export const VIEW_IDS = [
  "dashboard",
  "planner",
  "tracking",
  "import",
  "finances",
  "settlement",
  "settings",
  "profiles",
  "documents",
  "recurring",
] as const;

export type ViewId = (typeof VIEW_IDS)[number];

interface NavState {
  activeView: ViewId;
  setActiveView(view: ViewId): void;
  /** A tab of the finances screen that another screen asked for, until that screen has shown it. */
  financesTab: "accounts" | null;
  openFinancesTab(tab: "accounts"): void;
  financesTabShown(): void;
}

export const useNavStore = create<NavState>((set) => ({
  activeView: "dashboard",
  setActiveView: (view) => set({ activeView: view }),
  financesTab: null,
  openFinancesTab: (tab) => set({ activeView: "finances", financesTab: tab }),
  financesTabShown: () => set({ financesTab: null }),
}));
