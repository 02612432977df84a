// A stand-in for the page while the real one is not built: it shows the product name and asks the backend for
// its settings through the window's command channel, so the shell can be built, run and tested on its own.
const root = document.getElementById("root");
const main = document.createElement("main");
const title = document.createElement("h1");
title.textContent = "Tarnovelle";
const status = document.createElement("p");
status.id = "settings-status";
status.textContent = "Asking the backend for its settings\u2026";
main.append(title, status);
root.append(main);

// The window's command channel answers a cancelable request event with an answer event (see src/shell).
window.addEventListener("tarnovelle:answer", (event) => {
  const answer = JSON.parse(event.detail);
  if (answer.seq !== 1) return;
  if (typeof answer.text !== "string") {
    status.textContent = `The channel failed: ${answer.failure}`;
    return;
  }
  const envelope = JSON.parse(answer.text);
  status.textContent = envelope.ok
    ? `Settings answered: language ${envelope.value.values.language ?? "unset"}`
    : `The backend refused: ${JSON.stringify(envelope.error)}`;
});
const request = JSON.stringify({ seq: 1, request: JSON.stringify({ cmd: "get_settings" }) });
if (window.dispatchEvent(new CustomEvent("tarnovelle:request", { detail: request, cancelable: true }))) {
  status.textContent = "No command channel in this browser.";
}
