import { ScreenPlaceholder } from "../../components/ScreenPlaceholder";

export function PlannerScreen() {
  return <ScreenPlaceholder label="budget" />;
}
