// What the layout and contrast journeys share: a household with something on every screen, the way to every
// screen (and every tab of the finances screen), and the measurements they make in the page.
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { eventually, ok, skipWizard } from "./assert.mjs";

const now = new Date();
const YEAR = now.getFullYear();
const MONTH = now.getMonth() + 1;
const iso = (year, month, day) => `${year}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;

/** Where these journeys keep their screenshots: build/artifacts/screens at the repository's root. */
export async function screenshotFolder() {
  const folder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "build", "artifacts", "screens");
  await mkdir(folder, { recursive: true });
  return folder;
}

async function must(bridge, cmd, args) {
  const answer = await bridge.invoke(cmd, args);
  ok(answer.ok, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.value;
}

/**
 * Two profiles with a joint account, categories with long names (one shared), a month of transactions with
 * counterparties, tags and long descriptions, budgets, recurring items, a goal, a debt and a document: enough that
 * every screen shows rows, chips, amounts and charts.
 */
export async function seedHousehold(bridge) {
  await skipWizard(bridge);
  const bram = await must(bridge, "create_person", { name: "Bram" });
  const pay = await must(bridge, "create_account", { personId: 1, name: "Betaalrekening Anna", bankName: "ING", accountType: "current" });
  const joint = await must(bridge, "create_account", { personId: 1, name: "Gezamenlijke rekening", bankName: "Rabobank", accountType: "current" });
  const saving = await must(bridge, "create_account", { personId: 1, name: "Spaarrekening", bankName: "ING", accountType: "savings" });
  await must(bridge, "link_account_to_profile", { personId: bram.id, accountId: joint.id, includeInBudget: true });
  const category = (name, group, scope = "personal", ratio = 1) =>
    must(bridge, "create_category", { personId: 1, name, flowTypeGroup: group, scope, splitRatio: ratio, sortOrder: null, color: null });
  const household = await category("Huishoudelijke uitgaven", "outflow", "shared", 0.5);
  const insurance = await category("Zorgverzekering en aanvullend", "outflow");
  const holiday = await category("Vakantie", "savings_transfer");
  const loan = await category("Studieschuld", "debt_payment");
  const tags = [];
  for (const [name, color] of [["Vakantie", "#c4452d"], ["Boodschappen", "#3a8a7c"], ["Zakelijk", "#7c6bb0"]]) {
    tags.push(await must(bridge, "create_tag", { name, color, personId: 1 }));
  }

  const add = async (accountId, flow, categoryId, amount, day, counterparty, description, month = MONTH, year = YEAR) => {
    const made = await must(bridge, "create_transaction", {
      cmd: {
        person_id: 1,
        account_id: accountId,
        date: iso(year, month, day),
        flow_type: flow,
        category_id: categoryId,
        amount,
        description,
        counterparty,
        is_refund: false,
        allow_before_start: true,
      },
    });
    return made.id;
  };
  const day = Math.min(now.getDate(), 28);
  await add(pay.id, "inflow", 1, 352480, 1, "Werkgever Noord-Holland B.V.", "Salaris inclusief vakantiegeld en onkostenvergoeding");
  const groceries = await add(pay.id, "outflow", 2, 12345, Math.max(1, day - 1), "Albert Heijn 1234 Amsterdam Centrum", "Boodschappen voor de hele week en de verjaardag van oma");
  await add(joint.id, "outflow", 3, 145000, 1, "Woningcorporatie Eigen Haard", "Huur");
  await add(joint.id, "outflow", household.id, 8990, day, "HEMA Nederland B.V.", null);
  await add(pay.id, "outflow", insurance.id, 15275, 2, "Zilveren Kruis Achmea Zorgverzekeringen N.V.", "Premie basis en aanvullend");
  await add(pay.id, "outflow", 4, 1799, 3, "Spotify AB", null);
  await add(pay.id, "outflow", 5, 4560, 4, "NS Groep N.V.", "OV-chipkaart");
  await add(pay.id, "savings_transfer", 6, 50000, 5, null, "Maandelijks sparen");
  await add(pay.id, "savings_transfer", holiday.id, 20000, 5, null, null);
  await add(pay.id, "debt_payment", loan.id, 12000, 6, "DUO", "Aflossing studieschuld");
  const previous = MONTH === 1 ? 12 : MONTH - 1;
  const previousYear = MONTH === 1 ? YEAR - 1 : YEAR;
  // The month before gives the planner its typical months, the shared category's among them.
  await add(pay.id, "inflow", 1, 348000, 1, "Werkgever Noord-Holland B.V.", null, previous, previousYear);
  await add(pay.id, "outflow", 2, 38000, 10, "Jumbo", null, previous, previousYear);
  await add(joint.id, "outflow", 3, 145000, 1, "Woningcorporatie Eigen Haard", null, previous, previousYear);
  await add(joint.id, "outflow", household.id, 123456, 12, "IKEA", null, previous, previousYear);
  const before = previous === 1 ? 12 : previous - 1;
  await add(joint.id, "outflow", household.id, 98765, 12, "IKEA", null, before, previous === 1 ? previousYear - 1 : previousYear);
  await add(pay.id, "outflow", 2, 41000, 10, "Jumbo", null, before, previous === 1 ? previousYear - 1 : previousYear);
  await must(bridge, "set_transaction_tags", { transactionId: groceries, tagIds: tags.map((t) => t.id) });
  for (const [id, amount] of [[1, 350000], [2, 45000], [3, 145000], [4, 2000], [5, 5000], [6, 50000], [household.id, 30000], [insurance.id, 15275], [holiday.id, 20000], [loan.id, 12000]]) {
    await must(bridge, "set_budget", { personId: 1, categoryId: id, year: YEAR, month: MONTH, plannedAmount: amount });
  }
  await must(bridge, "create_recurring", {
    personId: 1, name: "Huur woning Amsterdam-Noord", flowType: "outflow", categoryId: 3, amount: 145000,
    billingCycle: "monthly", billingDay: 1, startDate: iso(YEAR, MONTH, 1), endDate: null, accountId: joint.id, autoCreate: false,
  });
  await must(bridge, "create_recurring", {
    personId: 1, name: "Spotify Premium Family", flowType: "outflow", categoryId: 4, amount: 1799,
    billingCycle: "monthly", billingDay: 3, startDate: iso(YEAR - 1, 1, 3), endDate: null, accountId: pay.id, autoCreate: false,
  });
  await must(bridge, "create_goal", { personId: 1, name: "Zomervakantie Italië met de kinderen", targetAmount: 350000, targetDate: iso(YEAR + 1, 7, 1), categoryId: holiday.id });
  await must(bridge, "create_debt", {
    personId: 1, name: "Studieschuld DUO", originalAmount: 2500000, currentBalance: 1834567, interestRate: 2.56,
    minimumPayment: 12000, startDate: iso(YEAR - 4, 9, 1), categoryId: loan.id,
  });
  await must(bridge, "set_balance_snapshot", { accountId: pay.id, date: iso(YEAR, 1, 1), balance: 245000 });
  await must(bridge, "set_balance_snapshot", { accountId: saving.id, date: iso(YEAR, 1, 1), balance: 1250000 });
  await must(bridge, "create_document", {
    personId: 1, transactionId: null, title: "Polis zorgverzekering 2026 met aanvullende dekking", description: "Jaarlijkse polis",
    docDate: iso(YEAR, 1, 2), originalFilename: "polis-zorgverzekering.txt", mimeType: "text/plain", bytes: [...Buffer.from("polis\n")],
  });
  return { bram, pay, joint, saving };
}

/**
 * Every screen, by its sidebar label (or the profile menu's item) in either language; the finances screen once per
 * tab, and the forms of the transactions and recurring screens opened by their buttons.
 */
export const SCREENS = [
  { id: "overview", nav: { nl: "Overzicht", en: "Overview" } },
  { id: "planner", nav: { nl: "Planner", en: "Planner" } },
  { id: "transactions", nav: { nl: "Transacties", en: "Transactions" } },
  { id: "transactions-form", nav: { nl: "Transacties", en: "Transactions" }, button: { nl: "+ Toevoegen", en: "+ Add" } },
  { id: "import", nav: { nl: "Importeren", en: "Import" } },
  { id: "recurring", nav: { nl: "Periodiek", en: "Recurring" } },
  {
    id: "recurring-form",
    nav: { nl: "Periodiek", en: "Recurring" },
    button: { nl: "+ Terugkerende post toevoegen", en: "+ Add recurring item" },
  },
  { id: "finances-accounts", nav: { nl: "Financiën", en: "Finances" }, tab: { nl: "Rekeningen", en: "Accounts" } },
  { id: "finances-debts", nav: { nl: "Financiën", en: "Finances" }, tab: { nl: "Schulden", en: "Debts" } },
  { id: "finances-goals", nav: { nl: "Financiën", en: "Finances" }, tab: { nl: "Spaardoelen", en: "Savings goals" } },
  { id: "finances-networth", nav: { nl: "Financiën", en: "Finances" }, tab: { nl: "Vermogen", en: "Net worth" } },
  { id: "settlement", nav: { nl: "Verrekening", en: "Settlement" } },
  { id: "profiles", menu: { nl: "Profielen beheren", en: "Manage profiles" } },
  { id: "documents", nav: { nl: "Documenten", en: "Documents" } },
  { id: "settings", menu: { nl: "Instellingen", en: "Settings" } },
];

/** Opens the page in the given language and theme (stored as the settings, as the person would choose them). */
export async function openIn(page, url, bridge, language, theme) {
  ok((await bridge.invoke("update_setting", { key: "language", value: language })).ok, "language");
  ok((await bridge.invoke("update_setting", { key: "theme", value: theme })).ok, "theme");
  await page.goto(url);
  await page.getByTestId("overview").waitFor();
  await eventually(async () => (await page.locator("html").getAttribute("lang")) === language, `html lang ${language}`);
}

/** Shows a screen and waits until it has drawn its data (no loading text, no change between two frames). */
export async function show(page, screen, language) {
  if (screen.menu) {
    await page.getByTestId("profile-button").click();
    await page.getByRole("menuitem", { name: screen.menu[language] }).click();
  } else {
    await page.locator("aside nav button", { hasText: screen.nav[language] }).click();
  }
  if (screen.tab) await page.getByRole("tab", { name: screen.tab[language] }).click();
  if (screen.button) {
    const view = page.locator('main > [data-view]:not([style*="none"])');
    await view.getByRole("button", { name: screen.button[language], exact: true }).click();
  }
  await settle(page);
}

export async function settle(page) {
  const loading = ["Laden...", "Loading..."];
  await eventually(
    () =>
      page.evaluate((texts) => {
        const view = document.querySelector('main > [data-view]:not([style*="none"])');
        return view !== null && !texts.some((t) => view.textContent.includes(t));
      }, loading),
    "the screen drew its data",
  );
  let last = "";
  await eventually(async () => {
    const shape = await page.evaluate(
      () =>
        new Promise((resolve) =>
          requestAnimationFrame(() =>
            requestAnimationFrame(() => resolve(`${document.body.scrollHeight} ${document.body.innerText.length}`)),
          ),
        ),
    );
    const same = shape === last;
    last = shape;
    return same;
  }, "the screen stopped changing");
}

/**
 * The layout faults of the page as it stands, measured in it: the page wider than the window, a text wider than
 * its box that spills over what is beside it, a text cut off without an ellipsis, an ellipsis without the whole
 * text on hover, and a placeholder wider than its field.
 */
export function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const describe = (el) => {
      const text = (el.innerText || el.getAttribute("placeholder") || "").trim().replace(/\s+/g, " ").slice(0, 60);
      const id = el.closest("[data-testid]")?.getAttribute("data-testid");
      return `${el.tagName.toLowerCase()}${id ? ` in ${id}` : ""} "${text}"`;
    };
    const root = document.scrollingElement;
    if (root.scrollWidth > window.innerWidth) faults.push(`the page is ${root.scrollWidth} px wide in a ${window.innerWidth} px window`);

    const visible = (el) => {
      if (el.getClientRects().length === 0) return false;
      const style = getComputedStyle(el);
      return style.visibility === "visible" && Number(style.opacity) > 0;
    };
    const ownText = (el) => Array.from(el.childNodes).some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== "");
    // A box whose content sticks out of it draws that content over what is beside it. Only the innermost such box
    // is named: the ones around it stick out because of it.
    const spilling = [];
    for (const el of document.body.querySelectorAll("*")) {
      if (el.closest("svg, [aria-hidden='true'], .sr-only, .recharts-tooltip-wrapper, .recharts-wrapper")) continue;
      const style = getComputedStyle(el);
      if (style.display === "inline" || style.display === "contents") continue;
      if (!visible(el)) continue;
      if (el.scrollWidth <= el.clientWidth + 1) continue;
      if (style.overflowX === "auto" || style.overflowX === "scroll") continue;
      if (style.overflowX === "visible") {
        if (el.innerText.trim() !== "") spilling.push(el);
        continue;
      }
      if (!ownText(el)) continue;
      if (style.textOverflow !== "ellipsis") {
        faults.push(`${describe(el)} is cut off at ${el.clientWidth} of ${el.scrollWidth} px without an ellipsis`);
        continue;
      }
      const whole = el.closest("[title]")?.getAttribute("title") ?? "";
      if (!whole.includes(el.textContent.trim().slice(0, 20))) faults.push(`${describe(el)} ends in an ellipsis without its whole text on hover`);
    }

    for (const el of spilling) {
      if (spilling.some((other) => other !== el && el.contains(other))) continue;
      faults.push(`${describe(el)} is ${el.scrollWidth} px wide in a ${el.clientWidth} px box`);
    }

    const canvas = document.createElement("canvas").getContext("2d");
    for (const field of document.body.querySelectorAll("input[placeholder], textarea[placeholder]")) {
      if (!visible(field) || field.value !== "") continue;
      const style = getComputedStyle(field);
      canvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      // A search field keeps room for its clear button at the end, also while it is empty.
      const clear = field.type === "search" ? 16 : 0;
      const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - clear;
      const needed = canvas.measureText(field.placeholder).width;
      if (needed > room + 1) faults.push(`${describe(field)}: the placeholder needs ${Math.ceil(needed)} px of ${Math.floor(room)}`);
    }
    return faults;
  });
}

/**
 * The contrast of every visible text against what lies behind it, worked out from the computed colours (the
 * text's own, faded by its and its parents' opacity, over the nearest backgrounds beneath it). Disabled controls
 * and the charts' own drawings are left out. Answers the texts below their threshold and the lowest ratio seen.
 */
export function contrastFaults(page) {
  return page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 1;
    const context = canvas.getContext("2d", { willReadFrequently: true });
    const rgba = (css) => {
      context.clearRect(0, 0, 1, 1);
      context.fillStyle = "#000";
      context.fillStyle = css;
      context.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data;
      return [r, g, b, a / 255];
    };
    const over = (top, bottom) => {
      const a = top[3] + bottom[3] * (1 - top[3]);
      if (a === 0) return [0, 0, 0, 0];
      return [0, 1, 2].map((i) => (top[i] * top[3] + bottom[i] * bottom[3] * (1 - top[3])) / a).concat(a);
    };
    const luminance = ([r, g, b]) => {
      const lin = (v) => {
        const c = v / 255;
        return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const backdrop = (el) => {
      const layers = [];
      for (let node = el; node; node = node.parentElement) {
        const colour = rgba(getComputedStyle(node).backgroundColor);
        if (colour[3] > 0) layers.push(colour);
        if (colour[3] >= 1) break;
      }
      let result = rgba(getComputedStyle(document.body).backgroundColor);
      for (const layer of layers.reverse()) result = over(layer, result);
      return result;
    };
    const faded = (el) => {
      let opacity = 1;
      for (let node = el; node; node = node.parentElement) opacity *= Number(getComputedStyle(node).opacity);
      return opacity;
    };

    const faults = [];
    let lowest = Infinity;
    for (const el of document.body.querySelectorAll("*")) {
      const own = Array.from(el.childNodes).some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== "");
      if (!own || el.getClientRects().length === 0) continue;
      if (el.closest("svg, :disabled, [aria-disabled='true'], option")) continue;
      const style = getComputedStyle(el);
      if (style.visibility !== "visible") continue;
      const rect = el.getBoundingClientRect();
      if (rect.width === 0 || rect.height === 0) continue;
      const opacity = faded(el);
      if (opacity === 0) continue;
      const background = backdrop(el);
      const ink = rgba(style.color);
      ink[3] *= opacity;
      const shown = over(ink, background);
      const [light, dark] = [luminance(shown), luminance(background)].sort((a, b) => b - a);
      const ratio = (light + 0.05) / (dark + 0.05);
      const size = parseFloat(style.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
      const needed = large ? 3 : 4.5;
      lowest = Math.min(lowest, ratio);
      if (ratio < needed) {
        const text = el.textContent.trim().replace(/\s+/g, " ").slice(0, 40);
        const id = el.closest("[data-testid]")?.getAttribute("data-testid");
        faults.push(`"${text}"${id ? ` in ${id}` : ""}: ${ratio.toFixed(2)}:1 (${style.color} on ${background.map((v) => Math.round(v * 100) / 100).join(",")})`);
      }
    }
    return { faults, lowest };
  });
}

/**
 * The planner's category names that show less than their first twelve characters (or less than the whole name,
 * when it is shorter): the share badge and the typical month must give way to the name.
 */
export function squeezedCategoryNames(page) {
  return page.evaluate(() => {
    const canvas = document.createElement("canvas").getContext("2d");
    const squeezed = [];
    for (const name of document.querySelectorAll('[data-testid="category-name"]')) {
      if (name.getClientRects().length === 0) continue;
      const style = getComputedStyle(name);
      canvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const text = name.textContent.trim();
      // With an ellipsis after them, the first twelve characters need the ellipsis's width too.
      const needed = text.length <= 12 ? canvas.measureText(text).width : canvas.measureText(`${text.slice(0, 12)}\u2026`).width;
      if (name.clientWidth + 1 < Math.min(needed, name.scrollWidth)) squeezed.push(`${text}: ${name.clientWidth} of ${Math.ceil(needed)} px`);
    }
    return squeezed;
  });
}
