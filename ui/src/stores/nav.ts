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
}

export const useNavStore = create<NavState>((set) => ({
  activeView: "dashboard",
  setActiveView: (view) => set({ activeView: view }),
}));
