import type { ComponentType } from "react";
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
import { DocumentsScreen } from "../features/documents/DocumentsScreen";
import { FinancesScreen } from "../features/finances/FinancesScreen";
import { ImportScreen } from "../features/import/ImportScreen";
import { OverviewScreen } from "../features/overview/OverviewScreen";
import { PlannerScreen } from "../features/planner/PlannerScreen";
import { ProfilesScreen } from "../features/profiles/ProfilesScreen";
import { RecurringScreen } from "../features/recurring/RecurringScreen";
import { SettingsScreen } from "../features/settings/SettingsScreen";
import { SettlementScreen } from "../features/settlement/SettlementScreen";
import { TransactionsScreen } from "../features/transactions/TransactionsScreen";
import type { Dictionary } from "../i18n";
import type { ViewId } from "../stores/nav";

/** Every view's screen, in the order the view area renders built views. */
export const VIEWS: [ViewId, ComponentType][] = [
  ["dashboard", OverviewScreen],
  ["planner", PlannerScreen],
  ["tracking", TransactionsScreen],
  ["import", ImportScreen],
  ["finances", FinancesScreen],
  ["settlement", SettlementScreen],
  ["settings", SettingsScreen],
  ["profiles", ProfilesScreen],
  ["documents", DocumentsScreen],
  ["recurring", RecurringScreen],
];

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
