import { ScreenPlaceholder } from "../../components/ScreenPlaceholder";

export function DocumentsScreen() {
  return <ScreenPlaceholder label="documents" />;
}
