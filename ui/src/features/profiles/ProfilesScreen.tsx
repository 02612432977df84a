import { ScreenPlaceholder } from "../../components/ScreenPlaceholder";

export function ProfilesScreen() {
  return <ScreenPlaceholder label="profiles" />;
}
