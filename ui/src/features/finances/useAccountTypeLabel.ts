import { useDictionary } from "../../i18n";

/** The label of an account type in the current language; an unknown type is shown as it is. */
export function useAccountTypeLabel(): (type: string) => string {
  const t = useDictionary().finances;
  const labels: Record<string, string> = {
    current: t.accountTypeCurrent,
    savings: t.accountTypeSavings,
    investment: t.accountTypeInvestment,
  };
  return (type) => (Object.hasOwn(labels, type) ? labels[type]! : type);
}

/** The line under an account's name: its bank and type, the bank left out when it has none. */
export function accountLine(bank: string | null | undefined, typeLabel: string): string {
  return bank && bank.trim() !== "" ? `${bank} · ${typeLabel}` : typeLabel;
}
