import { useEffect, useRef } from "react";
import { useConfirm } from "../components/ConfirmProvider";
import { useDictionary } from "../i18n";
import { errorMessageOf } from "../lib/errors";
import { onOpenLink, openUrl } from "../shell";

/**
 * Asks before an address leaves the window for the system's handler: a link in a previewed document, or any other
 * navigation of the window to a web, mail or phone address. The dialog shows the address as it would be opened.
 */
export function LinkConfirmHost() {
  const confirm = useConfirm();
  const dict = useDictionary();
  // The listener is registered once; it reads the current language when a link comes.
  const current = useRef({ confirm, dict });
  useEffect(() => {
    current.current = { confirm, dict };
  });

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let ended = false;
    const ask = async (url: string) => {
      const { confirm, dict } = current.current;
      if (!(await confirm({ title: dict.links.openTitle, message: url, confirmLabel: dict.links.open }))) return;
      try {
        await openUrl(url);
      } catch (error) {
        // The shell's refusal is its own sentence ("Could not open …: …").
        await confirm({ title: dict.links.failed, message: errorMessageOf(error), confirmLabel: dict.common.close });
      }
    };
    void onOpenLink((url) => void ask(url)).then((stop) => {
      if (ended) stop();
      else unlisten = stop;
    });
    return () => {
      ended = true;
      unlisten?.();
    };
  }, []);
  return null;
}
