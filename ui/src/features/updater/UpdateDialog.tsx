import { useEffect, useRef } from "react";
import { overlayBackdrop, overlayPanel } from "../../components/overlay";
import { useFocusTrap } from "../../components/useFocusTrap";
import { fill, useDictionary } from "../../i18n";
import { useUpdateStore } from "../../stores/update";

/** On top of every screen: nothing while idle, otherwise the update dialog. */
export function UpdateDialogHost() {
  const status = useUpdateStore((s) => s.status);
  return status === "idle" ? null : <UpdateDialog />;
}

const buttonStyle = {
  fontSize: 13,
  border: "none",
  background: "transparent",
  color: "var(--color-ink-mute)",
  cursor: "pointer",
} as const;

export function UpdateDialog() {
  const dict = useDictionary();
  const status = useUpdateStore((s) => s.status);
  const version = useUpdateStore((s) => s.version);
  const notes = useUpdateStore((s) => s.notes);
  const progress = useUpdateStore((s) => s.progress);
  const { dismiss, install } = useUpdateStore.getState();
  const busy = status === "downloading" || status === "installing";
  const close = () => {
    if (!busy) dismiss();
  };

  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(panel, close);
  useEffect(() => {
    panel.current?.focus({ preventScroll: true });
  }, []);

  return (
    <>
      <div
        data-testid="update-backdrop"
        onClick={close}
        style={overlayBackdrop}
      />
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby="update-dialog-title"
        tabIndex={-1}
        className="rounded-xl"
        style={{ ...overlayPanel(440), outline: "none" }}
      >
        <h2
          id="update-dialog-title"
          className="font-sans"
          style={{ fontSize: 16, fontWeight: 500, color: "var(--color-ink)", margin: "0 0 10px" }}
        >
          {dict.updater.title}
        </h2>
        <Body status={status} version={version} notes={notes} progress={progress} />
        {!busy && (
          <div className="mt-5 flex justify-end gap-2">
            {status === "available" ? (
              <>
                <button type="button" className="rounded-full px-4 py-1.5" style={buttonStyle} onClick={dismiss}>
                  {dict.updater.later}
                </button>
                <button
                  type="button"
                  className="rounded-full px-4 py-1.5"
                  style={{ ...buttonStyle, fontWeight: 500, color: "var(--color-ink)", border: "1px solid var(--color-ink)" }}
                  onClick={() => void install()}
                >
                  {dict.updater.install}
                </button>
              </>
            ) : (
              <button
                type="button"
                className="rounded-full px-4 py-1.5"
                style={{ ...buttonStyle, color: "var(--color-ink)", border: "1px solid var(--rule)" }}
                onClick={dismiss}
              >
                {dict.common.close}
              </button>
            )}
          </div>
        )}
      </div>
    </>
  );
}

interface BodyProps {
  status: string;
  version: string | null;
  notes: string | null;
  progress: number | null;
}

function Body({ status, version, notes, progress }: BodyProps) {
  const dict = useDictionary();
  const text = { fontSize: 14, color: "var(--color-ink-2)", margin: 0 } as const;
  if (status === "checking") return <p style={text}>{dict.updater.checking}</p>;
  if (status === "uptodate") return <p style={text}>{dict.updater.upToDate}</p>;
  if (status === "error") {
    return (
      <p role="alert" style={{ ...text, color: "var(--color-terracotta)" }}>
        {dict.updater.checkFailed}
      </p>
    );
  }
  if (status === "available") {
    return (
      <>
        <p style={text}>{fill(dict.updater.available, "version", version ?? "")}</p>
        {notes && (
          <pre
            data-testid="update-notes"
            className="font-sans"
            style={{
              margin: "12px 0 0",
              padding: "10px 12px",
              maxHeight: 220,
              overflowY: "auto",
              whiteSpace: "pre-wrap",
              wordBreak: "break-word",
              fontSize: 13,
              lineHeight: 1.5,
              color: "var(--color-ink-2)",
              background: "var(--color-paper-2)",
              border: "1px solid var(--rule-soft)",
              borderRadius: 8,
            }}
          >
            {notes}
          </pre>
        )}
      </>
    );
  }
  const unknown = progress === null;
  const percent = unknown ? 100 : Math.round(progress * 100);
  return (
    <>
      <p style={text}>{status === "installing" ? dict.updater.installing : dict.updater.downloading}</p>
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={unknown ? undefined : percent}
        style={{ marginTop: 14, height: 6, borderRadius: 3, background: "var(--color-paper-3)", overflow: "hidden" }}
      >
        <div
          data-testid="update-progress"
          style={{
            width: `${percent}%`,
            height: "100%",
            background: "var(--color-sage)",
            opacity: unknown && status === "downloading" ? 0.5 : 1,
            transition: "width 120ms linear",
          }}
        />
      </div>
    </>
  );
}
