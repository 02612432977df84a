import { reportReadFailure } from "../lib/failures";
import { useSettingsStore } from "../stores/settings";

/**
 * The settings, asked for as soon as the page's script starts: main.tsx imports this module first, so that the
 * request is on its way while the rest of the script (the rendering library above all) is still being evaluated,
 * and the first screen, which waits for the answer, waits as little as it can. Settles once the settings have
 * arrived, or once reading them has failed, which is shown.
 */
export const settingsRead: Promise<void> = useSettingsStore.getState().load().catch(reportReadFailure);
