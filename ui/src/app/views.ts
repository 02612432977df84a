import { lazy, type ComponentType } from "react";
import {
  DocumentIcon,
  DotsIcon,
  ImportIcon,
  OverviewIcon,
  PlannerIcon,
  RecurringIcon,
  SettlementIcon,
  TransactionsIcon,
} from "../components/Icon";
import { prefetchChartDrawings } from "../features/overview/Charts";
import { OverviewScreen } from "../features/overview/OverviewScreen";
import type { Dictionary } from "../i18n";
import { reportFailure } from "../lib/failures";
import type { ViewId } from "../stores/nav";

// The page opens on the overview, so its screen comes with the page's own script; every other screen is a script
// of its own, fetched the first time its view is built (or earlier, by `prefetchViews`). The page's first paint
// then waits for the code of the first screen only.
const SCREEN_LOADERS = {
  planner: () => import("../features/planner/PlannerScreen").then((m) => ({ default: m.PlannerScreen })),
  tracking: () =>
    import("../features/transactions/TransactionsScreen").then((m) => ({ default: m.TransactionsScreen })),
  import: () => import("../features/import/ImportScreen").then((m) => ({ default: m.ImportScreen })),
  finances: () => import("../features/finances/FinancesScreen").then((m) => ({ default: m.FinancesScreen })),
  settlement: () => import("../features/settlement/SettlementScreen").then((m) => ({ default: m.SettlementScreen })),
  settings: () => import("../features/settings/SettingsScreen").then((m) => ({ default: m.SettingsScreen })),
  profiles: () => import("../features/profiles/ProfilesScreen").then((m) => ({ default: m.ProfilesScreen })),
  documents: () => import("../features/documents/DocumentsScreen").then((m) => ({ default: m.DocumentsScreen })),
  recurring: () => import("../features/recurring/RecurringScreen").then((m) => ({ default: m.RecurringScreen })),
} satisfies Record<Exclude<ViewId, "dashboard">, () => Promise<{ default: ComponentType }>>;

/** Every view's screen, in the order the view area renders built views. */
export const VIEWS: [ViewId, ComponentType][] = [
  ["dashboard", OverviewScreen],
  ["planner", lazy(SCREEN_LOADERS.planner)],
  ["tracking", lazy(SCREEN_LOADERS.tracking)],
  ["import", lazy(SCREEN_LOADERS.import)],
  ["finances", lazy(SCREEN_LOADERS.finances)],
  ["settlement", lazy(SCREEN_LOADERS.settlement)],
  ["settings", lazy(SCREEN_LOADERS.settings)],
  ["profiles", lazy(SCREEN_LOADERS.profiles)],
  ["documents", lazy(SCREEN_LOADERS.documents)],
  ["recurring", lazy(SCREEN_LOADERS.recurring)],
];

/**
 * Fetches and runs, ahead of need, the scripts the first screen has not used yet: the overview's chart drawings
 * first (its charts wait for them), then the other screens, one after another, so that opening a view later need
 * not wait for its code. The page loads each script once, so a view's own load then finds it done. A script that
 * fails to arrive is shown in the failure notice, and the others are still fetched.
 */
export async function prefetchViews(): Promise<void> {
  await prefetchChartDrawings().catch(reportFailure);
  for (const load of Object.values(SCREEN_LOADERS)) await load().catch(reportFailure);
}

export const VIEW_LABEL_KEYS: Record<ViewId, keyof Dictionary["nav"]> = {
  dashboard: "overview",
  planner: "budget",
  tracking: "transactions",
  import: "import",
  recurring: "recurring",
  finances: "finances",
  settlement: "settlement",
  documents: "documents",
  profiles: "profiles",
  settings: "settings",
};

export const NAV_ITEMS: [ViewId, ComponentType<{ size?: number }>][] = [
  ["dashboard", OverviewIcon],
  ["planner", PlannerIcon],
  ["tracking", TransactionsIcon],
  ["import", ImportIcon],
  ["recurring", RecurringIcon],
  ["finances", DotsIcon],
  ["settlement", SettlementIcon],
  ["documents", DocumentIcon],
];
