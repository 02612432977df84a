import { useState } from "react";
import { backupVaultToFolder, pickFolder, restoreVaultFromFolder } from "../../commands";
import { useConfirm } from "../../components/ConfirmProvider";
import { fill, useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { useSettingsStore } from "../../stores/settings";
import { Switch } from "../../components/Switch";
import { Heading, Note } from "./controls";
import { reportReadFailure, runWrite } from "../../lib/failures";

const box = { border: "1px solid var(--rule)", borderRadius: 10, padding: "14px 16px", marginTop: 12 } as const;

export function VaultBackupPanel() {
  const dict = useDictionary();
  const v = dict.vault;
  const confirm = useConfirm();
  const errorText = useErrorText();
  const destination = useSettingsStore((s) => s.values.backup_destination);
  const auto = useSettingsStore((s) => s.values.backup_auto) === "true";
  const lastAt = useSettingsStore((s) => s.values.backup_last_at);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const copyTo = async (folder: string) => {
    setBusy(true);
    setError(null);
    setNote(null);
    setMessage(v.backingUp);
    try {
      const result = await backupVaultToFolder(folder);
      await useSettingsStore.getState().load().catch(reportReadFailure);
      setMessage(fill(fill(v.backupDone, "copied", result.documents_copied), "skipped", result.documents_skipped));
      if (result.legacy_folder_untouched) setNote(v.legacyFolderNote);
    } catch (failure) {
      setMessage(null);
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const chooseAndCopy = async () => {
    setError(null);
    const folder = await pickFolder();
    if (folder !== null) await copyTo(folder);
  };

  const restore = async () => {
    setError(null);
    const folder = await pickFolder();
    if (folder === null) return;
    const yes = await confirm({ title: v.restoreConfirmTitle, message: v.restoreConfirm, confirmLabel: v.restoreLabel, destructive: true });
    if (!yes) return;
    setBusy(true);
    setNote(null);
    setMessage(v.restoring);
    try {
      // On success the application restarts and this call never answers.
      await restoreVaultFromFolder(folder);
    } catch (failure) {
      setMessage(null);
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const toggleAuto = () => void runWrite(() => useSettingsStore.getState().set("backup_auto", auto ? "false" : "true"));

  const hasFolder = destination !== undefined;
  const outline = { fontSize: 13, padding: "6px 14px", borderRadius: 9999, opacity: busy ? 0.5 : 1 } as const;
  return (
    <div data-testid="vault-backup">
      <Heading>{v.title}</Heading>
      <p style={{ fontSize: 12.5, color: "var(--color-ink-mute)", margin: "8px 0 0", lineHeight: 1.5 }}>{v.intro}</p>
      <div style={box}>
        <div className="font-mono uppercase" style={{ fontSize: 10.5, letterSpacing: "0.1em", color: "var(--color-ink-mute)" }}>
          {v.destination}
        </div>
        <div data-testid="vault-destination" style={{ fontSize: 13, margin: "4px 0 10px", wordBreak: "break-all", color: hasFolder ? "var(--color-ink)" : "var(--color-ink-mute)" }}>
          {hasFolder ? destination : v.noDestination}
        </div>
        <div className="flex flex-wrap gap-2">
          {hasFolder && (
            <button
              type="button"
              disabled={busy}
              onClick={() => void copyTo(destination)}
              style={{ ...outline, border: "1px solid var(--color-sage)", color: "var(--color-sage)", background: "color-mix(in srgb, var(--color-sage) 8%, transparent)" }}
            >
              {busy ? v.backingUp : v.backupNow}
            </button>
          )}
          <button type="button" disabled={busy} onClick={() => void chooseAndCopy()} style={{ ...outline, border: "1px solid var(--rule)", color: "var(--color-ink)", background: "transparent" }}>
            {hasFolder ? v.changeFolder : v.chooseAndBackup}
          </button>
        </div>
      </div>
      <div className="flex items-center justify-between gap-6" style={box}>
        <div>
          <div style={{ fontSize: 14, color: "var(--color-ink)" }}>{v.auto}</div>
          <div style={{ fontSize: 12.5, color: "var(--color-ink-mute)", marginTop: 2 }}>{v.autoDesc}</div>
        </div>
        <Switch checked={auto} label={v.auto} onChange={toggleAuto} />
      </div>
      <div className="mt-3 flex flex-wrap items-center justify-between gap-3">
        <span data-testid="vault-last" style={{ fontSize: 12.5, color: "var(--color-ink-mute)" }}>{`${v.lastBackup}: ${lastAt ?? v.never}`}</span>
        <button type="button" disabled={busy} onClick={() => void restore()} style={{ fontSize: 12.5, color: "var(--color-terracotta)", background: "transparent", opacity: busy ? 0.5 : 1 }}>
          {v.restore}
        </button>
      </div>
      {message && (
        <Note tone="sage" role="status">
          {message}
        </Note>
      )}
      {note && <Note tone="muted">{note}</Note>}
      {error && (
        <Note tone="warning" role="alert">
          {error}
        </Note>
      )}
    </div>
  );
}
