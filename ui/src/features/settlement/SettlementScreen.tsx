import { ScreenPlaceholder } from "../../components/ScreenPlaceholder";

export function SettlementScreen() {
  return <ScreenPlaceholder label="settlement" />;
}
