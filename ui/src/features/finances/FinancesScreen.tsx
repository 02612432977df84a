import { ScreenPlaceholder } from "../../components/ScreenPlaceholder";

export function FinancesScreen() {
  return <ScreenPlaceholder label="finances" />;
}
