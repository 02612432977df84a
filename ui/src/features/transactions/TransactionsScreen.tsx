import { ScreenPlaceholder } from "../../components/ScreenPlaceholder";

export function TransactionsScreen() {
  return <ScreenPlaceholder label="transactions" />;
}
