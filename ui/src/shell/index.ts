// The page's one door to the native side. Everything else reaches the backend through `invoke` and hears it
// through `listen`; only this module knows whether the page runs in the window (its script-message channel) or
// in the browser tests (the loopback bridge on the page's own origin).

export type Unlisten = () => void;
export type EventHandler = (payload: unknown) => void;

interface WindowChannel {
  postMessage(text: string): Promise<string>;
}

interface EventDetail {
  event: string;
  payload: unknown;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tarnovelle?: WindowChannel } };
  }
}

// The window's shell delivers every event as this DOM event; the bridge transport re-dispatches its stream
// messages the same way, so listeners never know which transport carried them.
const EVENT_NAME = "tarnovelle:event";

type Send = (text: string) => Promise<string>;

function windowChannel(): WindowChannel | undefined {
  return typeof window === "undefined" ? undefined : window.webkit?.messageHandlers?.tarnovelle;
}

let bridgeStream: EventSource | null = null;

function startBridgeStream(): void {
  if (bridgeStream || typeof EventSource === "undefined") return;
  bridgeStream = new EventSource("/events");
  bridgeStream.onmessage = (message: MessageEvent<string>) => {
    let detail: EventDetail;
    try {
      detail = JSON.parse(message.data) as EventDetail;
    } catch {
      return;
    }
    window.dispatchEvent(new CustomEvent<EventDetail>(EVENT_NAME, { detail }));
  };
  // The application restarted (after a restore, or on request): the window loads the page anew, and so do we.
  bridgeStream.addEventListener("restart", () => window.location.reload());
}

async function sendOverBridge(text: string): Promise<string> {
  const response = await fetch("/invoke", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: text,
  });
  return response.text();
}

function chooseTransport(): Send {
  const channel = windowChannel();
  if (channel) return (text) => channel.postMessage(text);
  startBridgeStream();
  return sendOverBridge;
}

let send: Send | null = null;

interface Envelope {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

/** Calls a backend command (or a "shell:" operation) and resolves with its value or rejects with its error. */
export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  send ??= chooseTransport();
  const request = args === undefined ? { cmd } : { cmd, args };
  const answer = await send(JSON.stringify(request));
  let envelope: Envelope;
  try {
    envelope = JSON.parse(answer) as Envelope;
  } catch {
    throw typeof answer === "string" ? answer : String(answer);
  }
  if (envelope.ok) return envelope.value as T;
  throw envelope.error;
}

/** Listens to one backend or window event; resolves with the function that stops listening. */
export async function listen(event: string, handler: EventHandler): Promise<Unlisten> {
  if (!windowChannel()) startBridgeStream();
  const onEvent = (e: Event) => {
    const detail = (e as CustomEvent<EventDetail>).detail;
    if (detail && detail.event === event) handler(detail.payload);
  };
  window.addEventListener(EVENT_NAME, onEvent);
  return () => window.removeEventListener(EVENT_NAME, onEvent);
}

export interface FileDrop {
  paths: string[];
  position: { x: number; y: number };
}

/** Listens to files dropped onto the window (their paths are already recorded by the backend). */
export function onFileDrop(handler: (drop: FileDrop) => void): Promise<Unlisten> {
  return listen("window:file-drop", (payload) => handler(payload as FileDrop));
}

/** The application's version text. */
export function getVersion(): Promise<string> {
  return invoke<string>("shell:version");
}

/** Restarts the whole application; the page is loaded anew. */
export function relaunch(): Promise<void> {
  return invoke<void>("shell:relaunch");
}

/** Opens an http(s), mailto or tel link with the system's handler. */
export function openUrl(url: string): Promise<void> {
  return invoke<void>("shell:open_url", { url });
}
