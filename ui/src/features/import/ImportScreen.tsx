import { ScreenPlaceholder } from "../../components/ScreenPlaceholder";

export function ImportScreen() {
  return <ScreenPlaceholder label="import" />;
}
