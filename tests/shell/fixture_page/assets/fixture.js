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

const channel = window.webkit?.messageHandlers?.tarnovelle;
if (channel) {
  channel.postMessage(JSON.stringify({ cmd: "get_settings" })).then((text) => {
    const answer = JSON.parse(text);
    status.textContent = answer.ok
      ? `Settings answered: language ${answer.value.values.language ?? "unset"}`
      : `The backend refused: ${JSON.stringify(answer.error)}`;
  });
} else {
  status.textContent = "No command channel in this browser.";
}
