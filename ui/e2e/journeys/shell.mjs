// The page shell against a fresh database: language, profiles, settings applied at once, shortcuts, events.
import path from "node:path";
import { equal, eventually, ok, skipWizard } from "../assert.mjs";

const DUTCH_NAV = ["Overzicht", "Planner", "Transacties", "Importeren", "Periodiek", "Financiën", "Verrekening", "Documenten"];
const ENGLISH_NAV = ["Overview", "Planner", "Transactions", "Import", "Recurring", "Finances", "Settlement", "Documents"];

const navLabels = (page) => page.locator("aside nav button").allInnerTexts();
const headerView = (page) => page.getByTestId("header-view").innerText();
const profileName = (page) => page.getByTestId("profile-name").innerText();

async function openFromProfileMenu(page, label) {
  await page.getByTestId("profile-button").click();
  await page.getByRole("menuitem", { name: label }).click();
}

export const tests = [
  {
    name: "a fresh database starts in Dutch with every sidebar label",
    async run({ page, url, consoleErrors }) {
      await page.goto(url);
      await eventually(async () => (await navLabels(page)).join() === DUTCH_NAV.join(), "Dutch sidebar labels");
      equal(await headerView(page), "Overzicht", "header label");
      await eventually(async () => (await profileName(page)) === "Me", "seeded profile shown");
      await page.getByTestId("overview").waitFor();
      await page.getByTestId("wizard").waitFor();
      equal(await page.getByTestId("wizard").getByRole("heading").innerText(), "Welkom bij Tarnovelle", "wizard over the page");
      // The page's policy admits only its own script file: an injected inline script never runs.
      const ran = await page.evaluate(async () => {
        const script = document.createElement("script");
        script.textContent = "window.__inlineRan = true";
        document.head.append(script);
        await new Promise((r) => setTimeout(r, 50));
        return window.__inlineRan === true;
      });
      equal(ran, false, "inline script blocked by the policy");
      equal(
        consoleErrors.filter((e) => !e.includes("Content Security Policy")),
        [],
        "console errors",
      );
    },
  },
  {
    name: "switching profile loads the shown screen's data for the new profile and survives a reload of the page",
    async run({ page, url, bridge }) {
      await skipWizard(bridge);
      const created = await bridge.invoke("create_person", { name: "Sam" });
      ok(created.ok, "second profile created");
      const samId = created.value.id;
      await page.goto(url);
      await eventually(async () => (await profileName(page)) === "Me", "first profile shown");
      await page.getByTestId("profile-button").click();
      ok(await page.getByText("Wissel van profiel").isVisible(), "switch heading in Dutch");
      const before = bridge.requests.length;
      await page.getByRole("menuitemradio", { name: "Sam" }).click();
      await eventually(async () => (await profileName(page)) === "Sam", "second profile shown");
      const forSam = (sent, cmd) => sent.some((r) => r.cmd === cmd && r.args.personId === samId);
      const reloads = await eventually(() => {
        const sent = bridge.requests.slice(before);
        return forSam(sent, "get_monthly_totals") && forSam(sent, "list_accounts") && forSam(sent, "list_categories") && sent;
      }, "the shown overview loads for the new profile");
      // The transactions screen was never shown: nothing of it is loaded.
      ok(!forSam(reloads, "list_transactions"), "no list for a screen not shown");
      ok(
        reloads.some((r) => r.cmd === "update_setting" && r.args.key === "last_active_person_id" && r.args.value === String(samId)),
        "the choice is stored",
      );
      await page.reload();
      await eventually(async () => (await profileName(page)) === "Sam", "the choice survives a reload");
    },
  },
  {
    name: "a backend event reaches the page and reloads its store",
    async run({ page, url, bridge }) {
      await page.goto(url);
      await eventually(async () => !["Loading...", "Laden..."].includes(await profileName(page)), "profiles loaded");
      // Give the event stream a moment to connect before the backend speaks.
      await eventually(() => bridge.streams.size > 0, "event stream connected");
      const before = bridge.requests.length;
      const made = await bridge.invoke("create_category", {
        personId: 1,
        name: "Boodschappen",
        flowTypeGroup: "outflow",
        scope: "personal",
        splitRatio: 1,
        sortOrder: null,
        color: null,
      });
      ok(made.ok, `category created: ${JSON.stringify(made)}`);
      await eventually(
        () => bridge.requests.slice(before).some((r) => r.cmd === "list_categories"),
        "categories:changed reloads the categories store",
      );
    },
  },
  {
    name: "language and theme settings apply at once to built views",
    async run({ page, url, bridge, artefacts }) {
      await skipWizard(bridge);
      await page.goto(url);
      await eventually(async () => (await navLabels(page)).join() === DUTCH_NAV.join(), "Dutch first");
      await eventually(async () => !["Loading...", "Laden..."].includes(await profileName(page)), "profile shown");
      await page.screenshot({ path: path.join(artefacts, "shell-nl-light.png") });

      // Build the transactions view, then change the language from the settings screen.
      await page.locator("aside nav button", { hasText: "Transacties" }).click();
      await openFromProfileMenu(page, "Instellingen");
      equal(await headerView(page), "Instellingen", "settings opened");
      await page.screenshot({ path: path.join(artefacts, "settings-nl-light.png") });
      await page.getByLabel("Taal").selectOption("en");
      await eventually(async () => (await navLabels(page)).join() === ENGLISH_NAV.join(), "English sidebar at once");
      equal(await headerView(page), "Settings", "header in English");
      equal(
        await page.locator('[data-view="tracking"] h1').innerText(),
        "Transactions",
        "the hidden built view follows the language",
      );
      await page.screenshot({ path: path.join(artefacts, "settings-en-light.png") });

      await page.getByRole("button", { name: "☀ Light" }).click();
      equal(await page.locator("html").getAttribute("data-theme"), "dark", "dark theme at once");
      await eventually(async () => (await page.getByRole("button", { name: "☽ Dark" }).count()) === 1, "label follows");
      await page.screenshot({ path: path.join(artefacts, "settings-en-dark.png") });
      await page.locator("aside nav button", { hasText: "Overview" }).click();
      await page.screenshot({ path: path.join(artefacts, "shell-en-dark.png") });

      await page.reload();
      await eventually(async () => (await page.locator("html").getAttribute("data-theme")) === "dark", "dark after reload");
      await eventually(async () => (await navLabels(page)).join() === ENGLISH_NAV.join(), "English after reload");
      await page.locator("aside nav button", { hasText: "Overview" }).click();
      await page.getByTestId("profile-button").click();
      await page.screenshot({ path: path.join(artefacts, "shell-en-dark-menu.png") });
      await page.mouse.click(700, 400);

      // Back to Dutch and light for the last two artefacts.
      await openFromProfileMenu(page, "Settings");
      await page.getByLabel("Language").selectOption("nl");
      await eventually(async () => (await navLabels(page)).join() === DUTCH_NAV.join(), "Dutch again");
      await page.locator("aside nav button", { hasText: "Overzicht" }).click();
      await page.screenshot({ path: path.join(artefacts, "shell-nl-dark.png") });
      await openFromProfileMenu(page, "Instellingen");
      await page.getByRole("button", { name: "☽ Donker" }).click();
      equal(await page.locator("html").getAttribute("data-theme"), null, "light again");
      await page.locator("aside nav button", { hasText: "Overzicht" }).click();
      await page.mouse.move(0, 0);
      await page.waitForTimeout(400);
      await page.screenshot({ path: path.join(artefacts, "shell-nl-light-final.png") });
    },
  },
  {
    name: "the first screen is drawn in the stored theme and language, not in the defaults first",
    async run({ page, url, bridge }) {
      await skipWizard(bridge);
      // Notes what the page shows when it first puts its frame into #root. A mutation observer hears of the change
      // before the browser can paint it, so this is what the first paint of the page shows.
      await page.addInitScript(() => {
        new MutationObserver((_, observer) => {
          const firstNav = document.querySelector("#root aside nav button");
          if (!firstNav) return;
          observer.disconnect();
          window.__firstDrawn = {
            theme: document.documentElement.getAttribute("data-theme"),
            nav: firstNav.textContent,
            paper: getComputedStyle(document.body).backgroundColor,
          };
        }).observe(document, { childList: true, subtree: true });
      });
      const cases = [
        { theme: "dark", language: "en", drawn: { theme: "dark", nav: "Overview" } },
        { theme: "light", language: "nl", drawn: { theme: null, nav: "Overzicht" } },
      ];
      for (const { theme, language, drawn } of cases) {
        for (const [key, value] of Object.entries({ theme, language })) {
          ok((await bridge.invoke("update_setting", { key, value })).ok, `${key} stored`);
        }
        await page.goto(url);
        const first = await eventually(() => page.evaluate(() => window.__firstDrawn), "the page drew its frame");
        const { paper, ...shown } = first;
        equal(shown, drawn, `first drawn with ${theme} and ${language} stored`);
        // The window's colour is the theme's from the first frame on, not faded into it from the other one.
        await eventually(() => page.evaluate(() => document.getAnimations().length === 0), "no colour in motion");
        equal(paper, await page.evaluate(() => getComputedStyle(document.body).backgroundColor), `${theme} paper at once`);
        await eventually(
          () => page.evaluate(() => document.documentElement.hasAttribute("data-theme-fade")),
          "a later change of theme fades in",
        );
      }
    },
  },
  {
    name: "keyboard shortcuts open views, but not from inside a field",
    async run({ page, url, bridge }) {
      await skipWizard(bridge);
      await page.goto(url);
      await eventually(async () => (await headerView(page)) === "Overzicht", "Dutch overview");
      await page.keyboard.press("Control+n");
      equal(await headerView(page), "Transacties", "Ctrl+N opens transactions");
      await page.keyboard.press("Control+Shift+D");
      equal(await headerView(page), "Overzicht", "Ctrl+Shift+D opens the overview");
      await page.keyboard.press("Control+Comma");
      equal(await headerView(page), "Instellingen", "Ctrl+, opens settings");
      await page.getByLabel("Taal").focus();
      await page.keyboard.press("Control+b");
      equal(await headerView(page), "Instellingen", "Ctrl+B inside a select does nothing");
    },
  },
  {
    name: "the first paint waits for the page's own script alone; the other screens' scripts follow it",
    async run({ page, url, bridge }) {
      await skipWizard(bridge);
      const scripts = [];
      page.on("request", (request) => {
        if (request.resourceType() === "script") scripts.push(new URL(request.url()).pathname);
      });
      await page.goto(url);
      await page.getByTestId("overview").waitFor();
      const entry = await page.evaluate(() => new URL(document.querySelector("script[type=module]").src).pathname);
      // Every screen after the first and the chart library are fetched once the page has painted (a fresh
      // database draws no chart before then).
      await eventually(() => scripts.length >= 10, "the other screens' scripts fetched ahead of need", 10_000);
      const timing = await page.evaluate(() => {
        const paint = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint");
        const fetched = performance.getEntriesByType("resource").filter((e) => e.name.endsWith(".js"));
        if (!paint) return { paint: undefined, before: [] };
        return { paint: paint.startTime, before: fetched.filter((e) => e.startTime < paint.startTime).map((e) => new URL(e.name).pathname) };
      });
      ok(timing.paint !== undefined, "a first contentful paint");
      equal(timing.before, [entry], "scripts fetched before the first paint");
      equal(scripts[0], entry, "the page's own script comes first");
    },
  },
];
