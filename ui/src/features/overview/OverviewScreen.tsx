import { ScreenPlaceholder } from "../../components/ScreenPlaceholder";

export function OverviewScreen() {
  return <ScreenPlaceholder label="overview" />;
}
