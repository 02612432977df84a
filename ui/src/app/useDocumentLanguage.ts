import { useLayoutEffect } from "react";
import { useLanguage } from "../i18n";

/**
 * Keeps the page's `lang` in step with the language setting, so that screen readers, hyphenation and the
 * browser's own controls speak the language of the texts around them.
 */
export function useDocumentLanguage(): void {
  const language = useLanguage();
  useLayoutEffect(() => {
    document.documentElement.lang = language;
  }, [language]);
}
