import { ScreenPlaceholder } from "../../components/ScreenPlaceholder";

export function RecurringScreen() {
  return <ScreenPlaceholder label="recurring" />;
}
