// Helpers of the journeys that print figures rather than assert.

/**
 * Records in the page when each command's answer arrived, by command name, in `window.__answers`. It is handed to
 * `page.addInitScript`, which sends the function's text into the page, so it must not use anything from here.
 */
export function recordAnswers() {
  window.__answers = [];
  const original = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const response = await original(input, init);
    if (String(input).endsWith("/invoke") && typeof init?.body === "string") {
      const cmd = JSON.parse(init.body).cmd;
      const text = await response.text();
      window.__answers.push({ cmd, at: performance.now() });
      return new Response(text, { status: response.status, headers: response.headers });
    }
    return response;
  };
}
