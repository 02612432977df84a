import { useRef, type CSSProperties, type ReactNode } from "react";

interface FileChooserButtonProps {
  /** While true the button is disabled: the files chosen last are still being added. */
  busy: boolean;
  className: string;
  style: CSSProperties;
  /** The test id of the hidden file input. */
  testId: string;
  /** Receives the chosen files (never none); the chooser is emptied when it settles, so the same file can follow. */
  onFiles(files: File[]): Promise<void>;
  children: ReactNode;
}

/** A button that opens the system's file chooser for one or several files. */
export function FileChooserButton({ busy, className, style, testId, onFiles, children }: FileChooserButtonProps) {
  const chooser = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" disabled={busy} onClick={() => chooser.current?.click()} className={className} style={style}>
        {children}
      </button>
      <input
        ref={chooser}
        type="file"
        multiple
        hidden
        data-testid={testId}
        onChange={(e) => {
          const input = e.target;
          const files = Array.from(input.files ?? []);
          if (files.length === 0) return;
          void onFiles(files).finally(() => {
            input.value = "";
          });
        }}
      />
    </>
  );
}
