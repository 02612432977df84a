// The loopback bridge of the browser tests: it serves the production page build and carries the page's commands
// to the real backend (the test host, one JSON request per line) over `POST /invoke`, and the backend's events
// to the page over the server-sent stream `GET /events`. It listens on 127.0.0.1 only. The platform's edges are
// doubled here and set per test: dialog answers (host flags), window drops and restarts.

import { spawn } from "node:child_process";
import { readFile, stat } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import readline from "node:readline";

const VERSION = "0.9.1";

// The window's policy, minus the shell's own origins: only the page's own script, so an inline script never runs.
const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob:",
  "font-src 'self' data:",
  "connect-src 'self'",
  "object-src 'none'",
  "frame-src 'self' blob: data:",
].join("; ");

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
};

const MAX_BODY_BYTES = 64 * 1024 * 1024;

export class Bridge {
  /** @param {{ host: string, dist: string, dataDir: string }} options */
  constructor({ host, dist, dataDir }) {
    this.hostPath = host;
    this.dist = dist;
    this.dataDir = dataDir;
    this.dialogs = {};
    this.requests = [];
    /** When the last answer of each command reached the bridge (ms since 1970), for the speed figures. */
    this.answeredAt = new Map();
    this.openedUrls = [];
    this.restarts = 0;
    this.nextId = 1;
    this.pending = new Map();
    this.streams = new Set();
    this.host = null;
    this.server = null;
  }

  async start() {
    await this.startHost();
    this.server = http.createServer((req, res) => this.route(req, res).catch((e) => this.fail(res, e)));
    await new Promise((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    this.url = `http://127.0.0.1:${this.server.address().port}/`;
    return this.url;
  }

  async stop() {
    for (const res of this.streams) res.end();
    this.streams.clear();
    await this.stopHost();
    if (this.server) {
      this.server.closeAllConnections();
      await new Promise((resolve) => this.server.close(resolve));
    }
  }

  /** Sets the answers of the folder picker and the save dialog (null: cancelled); the host starts again. */
  async setDialogs({ pickFolder = null, savePath = null } = {}) {
    this.dialogs = { pickFolder, savePath };
    await this.stopHost();
    await this.startHost();
  }

  /** Drops files onto the window: the backend records the paths first, then the page hears the drop. */
  async drop(paths, position = { x: 400, y: 300 }) {
    this.host.stdin.write(`${JSON.stringify({ drop: paths })}\n`);
    // The drop line has no answer; a harmless command after it proves the host has read it.
    await this.invoke("get_settings");
    this.broadcast({ event: "window:file-drop", payload: { paths, position } });
  }

  /** Calls a command directly, for a test's own set-up and checks. Resolves with the envelope. */
  async invoke(cmd, args = {}) {
    const text = await this.send(JSON.stringify({ cmd, args }), false);
    return JSON.parse(text);
  }

  commandsNamed(name) {
    return this.requests.filter((r) => r.cmd === name);
  }

  // ---- the backend process ----

  startHost() {
    const args = ["--data-dir", this.dataDir];
    if (this.dialogs.pickFolder) args.push("--pick-folder", this.dialogs.pickFolder);
    if (this.dialogs.savePath) args.push("--save-path", this.dialogs.savePath);
    const child = spawn(this.hostPath, args, { stdio: ["pipe", "pipe", "pipe"] });
    this.host = child;
    this.hostErrors = "";
    child.stderr.on("data", (chunk) => (this.hostErrors += chunk));
    child.exited = new Promise((resolve) => child.on("exit", resolve));
    readline.createInterface({ input: child.stdout }).on("line", (line) => this.onHostLine(child, line));
    return new Promise((resolve, reject) => {
      child.once("spawn", resolve);
      child.once("error", reject);
    });
  }

  async stopHost() {
    const child = this.host;
    if (!child) return;
    this.host = null;
    child.stdin.end();
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await child.exited;
    clearTimeout(timer);
  }

  onHostLine(child, line) {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (message.restart === true) {
      void this.restart(child);
      return;
    }
    if (typeof message.event === "string") {
      this.broadcast({ event: message.event, payload: message.payload ?? null });
      return;
    }
    const waiter = this.pending.get(message.id);
    if (!waiter) return;
    this.pending.delete(message.id);
    waiter(line);
  }

  /** The application restarts: the host starts again on the same folder, and the page is told to load anew. */
  async restart(child) {
    this.restarts += 1;
    if (this.host === child) {
      this.host = null;
      await child.exited;
      await this.startHost();
    }
    // Calls that were waiting on the old process never answer, as in the window.
    this.pending.clear();
    for (const res of this.streams) res.write("event: restart\ndata: {}\n\n");
  }

  /** Sends one request line with a fresh id and resolves with the envelope text, the page's own id restored. */
  send(body, record = true) {
    let request;
    try {
      request = JSON.parse(body);
    } catch {
      request = null;
    }
    if (typeof request !== "object" || request === null || Array.isArray(request)) {
      // The host would answer a request it cannot read with id null; nothing could be matched to it.
      return Promise.resolve(JSON.stringify({ id: null, ok: false, error: "request is not a JSON object" }));
    }
    if (record) this.requests.push({ cmd: request.cmd, args: request.args ?? {} });
    const name = request.cmd;
    const id = this.nextId++;
    // The request text goes on unchanged (numbers keep their exact spelling), with the id put in front.
    const rest = body.trim().slice(1).replace(/[\r\n]+/g, " ");
    const line = `{"id":${id}${rest.trim().startsWith("}") ? "" : ","}${rest}`;
    return new Promise((resolve) => {
      this.pending.set(id, (answer) => {
        this.answeredAt.set(name, Date.now());
        resolve(answer.replace(`{"id":${id},`, '{"id":null,'));
      });
      this.host.stdin.write(`${line}\n`);
    });
  }

  // ---- HTTP ----

  async route(req, res) {
    const url = new URL(req.url, "http://127.0.0.1");
    if (req.method === "POST" && url.pathname === "/invoke") return this.serveInvoke(req, res);
    if (req.method === "GET" && url.pathname === "/events") return this.serveEvents(req, res);
    if (req.method === "GET" || req.method === "HEAD") return this.serveAsset(url.pathname, res);
    res.writeHead(405).end();
  }

  async serveInvoke(req, res) {
    const chunks = [];
    let size = 0;
    for await (const chunk of req) {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) return void res.writeHead(413).end();
      chunks.push(chunk);
    }
    const body = Buffer.concat(chunks).toString("utf8");
    const answer = await this.answer(body);
    res.writeHead(200, { "Content-Type": "application/json; charset=utf-8", "Cache-Control": "no-store" });
    res.end(answer);
  }

  /** The shell's own operations are answered here, as the window's shell answers them; the rest go to the host. */
  async answer(body) {
    let request = null;
    try {
      request = JSON.parse(body);
    } catch {
      // Left to the host, which answers an unreadable request itself.
    }
    const name = request?.cmd;
    if (typeof name === "string" && name.startsWith("shell:")) {
      this.requests.push({ cmd: name, args: request.args ?? {} });
      if (name === "shell:version") return JSON.stringify({ id: null, ok: true, value: VERSION });
      if (name === "shell:open_url") {
        this.openedUrls.push(request.args?.url);
        return JSON.stringify({ id: null, ok: true, value: null });
      }
      if (name === "shell:relaunch") {
        const child = this.host;
        child.stdin.end();
        await child.exited;
        await this.restart(child);
        return new Promise(() => {});
      }
      return JSON.stringify({ id: null, ok: false, error: `Command ${name} not allowed` });
    }
    return this.send(body);
  }

  serveEvents(req, res) {
    res.writeHead(200, {
      "Content-Type": "text/event-stream",
      "Cache-Control": "no-store",
      Connection: "keep-alive",
    });
    res.write(": connected\n\n");
    this.streams.add(res);
    req.on("close", () => this.streams.delete(res));
  }

  broadcast(message) {
    const data = `data: ${JSON.stringify(message)}\n\n`;
    for (const res of this.streams) res.write(data);
  }

  /** Answers like the window's asset resolver: a path that names no file shows the page frame. */
  async serveAsset(pathname, res) {
    let relative = decodeURIComponent(pathname).replace(/\/$/, "").replace(/^\//, "");
    let file = relative === "" ? null : path.join(this.dist, relative);
    if (file && !file.startsWith(this.dist + path.sep)) file = null;
    if (file && !(await isFile(file))) file = null;
    file ??= path.join(this.dist, "index.html");
    const ext = path.extname(file);
    const headers = { "Content-Type": CONTENT_TYPES[ext] ?? "application/octet-stream", "Cache-Control": "no-store" };
    if (ext === ".html") headers["Content-Security-Policy"] = CONTENT_SECURITY_POLICY;
    res.writeHead(200, headers);
    res.end(await readFile(file));
  }

  fail(res, error) {
    if (!res.headersSent) res.writeHead(500, { "Content-Type": "text/plain" });
    res.end(String(error?.stack ?? error));
  }
}

async function isFile(file) {
  try {
    return (await stat(file)).isFile();
  } catch {
    return false;
  }
}
