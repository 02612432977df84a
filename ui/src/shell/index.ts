// The page's one door to the native side. Everything else reaches the backend through `invoke` and hears it
// through `listen`; only this module knows whether the page runs in the window (its command channel) or in the
// browser tests (the loopback bridge on the page's own origin).

export type Unlisten = () => void;
export type EventHandler = (payload: unknown) => void;

interface EventDetail {
  event: string;
  payload: unknown;
}

// The window's shell delivers every event as this DOM event; the bridge transport re-dispatches its stream
// messages the same way, so listeners never know which transport carried them.
const EVENT_NAME = "tarnovelle:event";

// The window's command channel is a script of the shell's own, which runs apart from the page's scripts in the
// top frame only, and which the page reaches through DOM events: a cancelable request event that the channel
// takes by cancelling it, {"seq","request"} as JSON text, and an answer event, {"seq","text"} or
// {"seq","failure"}. A cancelable probe event that comes back cancelled says the channel is there.
const CHANNEL_EVENT = "tarnovelle:channel";
const REQUEST_EVENT = "tarnovelle:request";
const ANSWER_EVENT = "tarnovelle:answer";

type Send = (text: string) => Promise<string>;

let inWindow: boolean | null = null;

function hasWindowChannel(): boolean {
  if (typeof window === "undefined") return false;
  inWindow ??= !window.dispatchEvent(new CustomEvent(CHANNEL_EVENT, { cancelable: true }));
  return inWindow;
}

interface ChannelAnswer {
  seq: number;
  text?: string;
  failure?: string;
}

function windowSend(): Send {
  let lastSeq = 0;
  const waiting = new Map<number, { resolve: (text: string) => void; reject: (reason: string) => void }>();
  window.addEventListener(ANSWER_EVENT, (event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (typeof detail !== "string") return;
    let answer: ChannelAnswer;
    try {
      answer = JSON.parse(detail) as ChannelAnswer;
    } catch {
      return;
    }
    const call = waiting.get(answer.seq);
    if (!call) return;
    waiting.delete(answer.seq);
    if (typeof answer.text === "string") call.resolve(answer.text);
    else call.reject(answer.failure ?? "The command channel gave no answer");
  });
  return (text) =>
    new Promise<string>((resolve, reject) => {
      const seq = ++lastSeq;
      waiting.set(seq, { resolve, reject });
      const detail = JSON.stringify({ seq, request: text });
      const taken = !window.dispatchEvent(new CustomEvent(REQUEST_EVENT, { detail, cancelable: true }));
      if (taken) return;
      waiting.delete(seq);
      reject("The window's command channel is not there");
    });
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
  if (hasWindowChannel()) return windowSend();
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
  if (!hasWindowChannel()) startBridgeStream();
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

/** A file drag over the window, as the shell sees it: "over" when it comes over the window, "leave" when it goes. */
export type FileDragKind = "over" | "leave";

/** Listens to file drags coming over the window and leaving it (a drop is told apart, through `onFileDrop`). */
export function onFileDrag(handler: (kind: FileDragKind) => void): Promise<Unlisten> {
  return listen("window:file-drag", (payload) => {
    const kind = (payload as { kind?: unknown } | null)?.kind;
    if (kind === "over" || kind === "leave") handler(kind);
  });
}

/**
 * Listens to addresses that a link or a navigation in the window (the document preview's included) would take out of
 * the application: the shell opens nothing itself, the page asks first and then calls `openUrl`.
 */
export function onOpenLink(handler: (url: string) => void): Promise<Unlisten> {
  return listen("window:open-link", (payload) => {
    const url = (payload as { url?: unknown } | null)?.url;
    if (typeof url === "string") handler(url);
  });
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
