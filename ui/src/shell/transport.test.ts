import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The window's channel, as its script answers in the top frame: it takes a request event by cancelling it and
// answers with an answer event carrying the request's seq.
function installChannel(reply: (request: string) => { text?: string; failure?: string }): () => void {
  const onProbe = (event: Event) => event.preventDefault();
  const onRequest = (event: Event) => {
    const call = JSON.parse((event as CustomEvent<string>).detail) as { seq: number; request: string };
    event.preventDefault();
    queueMicrotask(() =>
      window.dispatchEvent(
        new CustomEvent("tarnovelle:answer", { detail: JSON.stringify({ seq: call.seq, ...reply(call.request) }) }),
      ),
    );
  };
  window.addEventListener("tarnovelle:channel", onProbe);
  window.addEventListener("tarnovelle:request", onRequest);
  return () => {
    window.removeEventListener("tarnovelle:channel", onProbe);
    window.removeEventListener("tarnovelle:request", onRequest);
  };
}

async function freshShell() {
  vi.resetModules();
  return import("./index");
}

describe("the window's command channel", () => {
  let remove: (() => void) | null = null;
  afterEach(() => {
    remove?.();
    remove = null;
    vi.unstubAllGlobals();
  });

  it("resolves values, rejects errors, and keeps concurrent answers apart", async () => {
    remove = installChannel((request) => {
      const { cmd, args } = JSON.parse(request) as { cmd: string; args?: { n?: number } };
      if (cmd === "echo") return { text: JSON.stringify({ id: null, ok: true, value: args?.n }) };
      if (cmd === "refused") return { text: JSON.stringify({ id: null, ok: false, error: { code: "x" } }) };
      return { failure: "channel broke" };
    });
    const fetchSpy = vi.fn();
    vi.stubGlobal("fetch", fetchSpy);
    const { invoke } = await freshShell();

    await expect(Promise.all([1, 2, 3].map((n) => invoke("echo", { n })))).resolves.toEqual([1, 2, 3]);
    await expect(invoke("refused")).rejects.toEqual({ code: "x" });
    await expect(invoke("other")).rejects.toBe("channel broke");
    expect(fetchSpy).not.toHaveBeenCalled();
  });
});

describe("outside the window", () => {
  beforeEach(() => {
    vi.stubGlobal("EventSource", undefined);
  });
  afterEach(() => vi.unstubAllGlobals());

  it("sends over the loopback bridge when no channel takes the probe", async () => {
    const fetchSpy = vi.fn(async () => new Response(JSON.stringify({ id: null, ok: true, value: "0.9.1" })));
    vi.stubGlobal("fetch", fetchSpy);
    const { getVersion } = await freshShell();

    await expect(getVersion()).resolves.toBe("0.9.1");
    expect(fetchSpy).toHaveBeenCalledWith("/invoke", expect.objectContaining({ body: '{"cmd":"shell:version"}' }));
  });
});
