import { createContext, useCallback, useContext, useRef, useState, type ReactNode } from "react";
import { useDictionary } from "../i18n";
import { overlayBackdrop, overlayPanel } from "./overlay";
import { useFocusTrap, useReturnFocus } from "./useFocusTrap";

export interface ConfirmRequest {
  title?: string;
  message: string;
  confirmLabel?: string;
  cancelLabel?: string;
  destructive?: boolean;
  checkboxLabel?: string;
}

type Confirm = (request: string | ConfirmRequest) => Promise<boolean>;

const ConfirmContext = createContext<Confirm | null>(null);

export function useConfirm(): Confirm {
  const confirm = useContext(ConfirmContext);
  if (!confirm) throw new Error("useConfirm must be used within ConfirmProvider");
  return confirm;
}

export function ConfirmProvider({ children }: { children: ReactNode }) {
  const [request, setRequest] = useState<ConfirmRequest | null>(null);
  const [ticked, setTicked] = useState(false);
  const pending = useRef<((answer: boolean) => void) | null>(null);

  const confirm = useCallback<Confirm>((input) => {
    const next = typeof input === "string" ? { message: input } : input;
    // Every caller awaits its answer before asking again; a request arriving meanwhile answers the older one no.
    pending.current?.(false);
    setTicked(false);
    setRequest(next);
    return new Promise<boolean>((resolve) => {
      pending.current = resolve;
    });
  }, []);

  const answer = (value: boolean) => {
    setRequest(null);
    setTicked(false);
    const resolve = pending.current;
    pending.current = null;
    resolve?.(value);
  };

  return (
    <ConfirmContext.Provider value={confirm}>
      {children}
      {request && <ConfirmDialog request={request} ticked={ticked} onTick={setTicked} onAnswer={answer} />}
    </ConfirmContext.Provider>
  );
}

/**
 * The question itself. It takes the focus on its safe button (cancel), keeps Tab inside, answers no on Escape as
 * on the backdrop, and hands the focus back to what asked once it closes.
 */
function ConfirmDialog({
  request,
  ticked,
  onTick,
  onAnswer,
}: {
  request: ConfirmRequest;
  ticked: boolean;
  onTick(value: boolean): void;
  onAnswer(value: boolean): void;
}) {
  const dict = useDictionary();
  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(panel, () => onAnswer(false));
  useReturnFocus(panel);
  const gated = request.checkboxLabel !== undefined && !ticked;
  const accent = request.destructive ? "var(--color-terracotta)" : "var(--color-ink)";

  return (
    <>
      <div data-testid="confirm-backdrop" onClick={() => onAnswer(false)} style={overlayBackdrop} />
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={request.title ?? request.message}
        className="rounded-xl"
        style={overlayPanel(380)}
      >
        {request.title && (
          <h2 className="font-sans" style={{ fontSize: 16, fontWeight: 500, color: "var(--color-ink)", margin: "0 0 8px" }}>
            {request.title}
          </h2>
        )}
        <p className="leading-relaxed" style={{ fontSize: 14, color: "var(--color-ink-2)", margin: 0 }}>
          {request.message}
        </p>
        {request.checkboxLabel !== undefined && (
          <label className="mt-4 flex items-center gap-2" style={{ fontSize: 13, color: "var(--color-ink-2)" }}>
            <input
              type="checkbox"
              checked={ticked}
              onChange={(e) => onTick(e.target.checked)}
              style={{ accentColor: "var(--color-terracotta)" }}
            />
            {request.checkboxLabel}
          </label>
        )}
        <div className="mt-5 flex justify-end gap-2">
          <button
            type="button"
            autoFocus
            className="rounded-full px-4 py-1.5"
            style={{ fontSize: 13, color: "var(--color-ink-mute)", border: "none", background: "transparent" }}
            onClick={() => onAnswer(false)}
          >
            {request.cancelLabel ?? dict.common.cancel}
          </button>
          <button
            type="button"
            className="rounded-full px-4 py-1.5"
            disabled={gated}
            style={{
              fontSize: 13,
              fontWeight: 500,
              color: accent,
              border: `1px solid ${accent}`,
              background: "transparent",
              opacity: gated ? 0.3 : 1,
              cursor: gated ? "not-allowed" : "pointer",
            }}
            onClick={() => onAnswer(true)}
          >
            {request.confirmLabel ?? dict.common.confirm}
          </button>
        </div>
      </div>
    </>
  );
}
