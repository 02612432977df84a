import { useEffect, useState } from "react";
import { createBackup, restoreBackup, type BackupInfo } from "../../commands";
import { useConfirm } from "../../components/ConfirmProvider";
import { fill, monthNames, useDictionary, useLanguage, type Dictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { afterWrite, useCommand } from "../../lib/query";
import { Heading, Note, pillButton } from "./controls";
import { formatBackupSize, formatRestorePointTime, restorePointLabel } from "./rules";

// The backend's retention, repeated here for the introduction text only.
const KEPT = 14;
const KEPT_PRE_MIGRATION = 3;

/** What made a restore point, in the screen's language; a label of no known kind is shown as it is. */
function kindOf(b: Dictionary["backup"], filename: string): string {
  const label = restorePointLabel(filename);
  const kinds: Record<string, string> = { manual: b.kindManual, auto: b.kindAuto, pre_restore: b.kindPreRestore, "pre-migration": b.kindPreMigration };
  if (label === null) return filename;
  return Object.hasOwn(kinds, label) ? kinds[label]! : label;
}

const NO_BACKUPS: BackupInfo[] = [];

export function RestorePointsPanel() {
  const dict = useDictionary();
  const b = dict.backup;
  const language = useLanguage();
  const names = monthNames(language);
  const confirm = useConfirm();
  const errorText = useErrorText();
  // A list that cannot be read leaves the panel out; the reason goes to the console.
  const list = useCommand("list_backups", {}, { ownError: true });
  const backups: BackupInfo[] = list.data ?? NO_BACKUPS;
  const loaded = list.data !== undefined;
  const listFailure = list.error;
  const [making, setMaking] = useState(false);
  // A refused restore leaves everything as it was; the text says why, so a confirmed restore never fails silently.
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (listFailure) console.error("[backup] the restore points could not be listed:", listFailure);
  }, [listFailure]);

  const make = async () => {
    if (making) return;
    setMaking(true);
    try {
      await afterWrite(() => createBackup("manual"), ["list_backups"]);
    } catch (failure) {
      console.error("[backup] the restore point could not be made:", failure);
    } finally {
      setMaking(false);
    }
  };

  const restore = async (backup: BackupInfo) => {
    const yes = await confirm({
      title: b.restoreTitle,
      message: fill(b.restoreConfirm, "name", `${kindOf(b, backup.filename)}, ${formatRestorePointTime(backup.created_at, names, language)}`),
      confirmLabel: b.restore,
      destructive: true,
    });
    if (!yes) return;
    setError(null);
    try {
      // On success the application restarts and this call never answers; the page is loaded anew.
      await restoreBackup(backup.path);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  if (!loaded) return null;
  return (
    <div data-testid="restore-points">
      <div className="flex items-center justify-between gap-4">
        <Heading>{b.title}</Heading>
        {/* Marked unavailable rather than disabled while it works, so that the focus stays on it. */}
        <button type="button" aria-disabled={making} onClick={() => void make()} style={{ ...pillButton, opacity: making ? 0.5 : 1 }}>
          {making ? b.creating : b.createBackup}
        </button>
      </div>
      <p style={{ fontSize: 12.5, color: "var(--color-ink-mute)", margin: "8px 0 12px", lineHeight: 1.5 }}>
        {fill(fill(b.intro, "count", KEPT), "preMigration", KEPT_PRE_MIGRATION)}
      </p>
      {backups.length === 0 ? (
        <div className="rounded-lg px-4 py-3" style={{ fontSize: 13, border: "1px solid var(--rule)", color: "var(--color-ink-mute)" }}>
          {b.noBackups}
        </div>
      ) : (
        <ul className="rounded-lg" style={{ border: "1px solid var(--rule)", margin: 0, padding: 0, listStyle: "none" }}>
          {backups.map((backup, i) => (
            <li
              key={backup.path}
              data-testid="restore-point"
              className="group flex items-center justify-between gap-4 px-4 py-2.5"
              style={{ borderTop: i === 0 ? "none" : "1px solid var(--rule-soft)" }}
            >
              <div className="min-w-0">
                <div className="truncate" title={backup.filename} style={{ fontSize: 13, color: "var(--color-ink)" }}>
                  {kindOf(b, backup.filename)}
                </div>
                <div style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>
                  {`${formatRestorePointTime(backup.created_at, names, language)} · ${formatBackupSize(backup.size, language)}`}
                </div>
              </div>
              <button
                type="button"
                onClick={() => void restore(backup)}
                className="shrink-0"
                style={{ fontSize: 12.5, color: "var(--color-terracotta)", background: "transparent" }}
              >
                {b.restore}
              </button>
            </li>
          ))}
        </ul>
      )}
      {error && (
        <Note tone="warning" role="alert">
          {error}
        </Note>
      )}
    </div>
  );
}
