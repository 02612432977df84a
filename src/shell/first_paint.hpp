#pragma once

#include <cstdio>

#include <webkit2/webkit2.h>

// The start-up trace (TARNOVELLE_STARTUP_TRACE) that scripts/measure-startup.sh reads: the window and the bare web
// view it is compared with print their moments through these, so the two are measured the same way. Header only,
// because the bare web view links nothing of the application.
namespace first_paint {

// One moment of the start-up, as wall-clock milliseconds on standard error.
inline void trace(const char* mark, double epoch_milliseconds)
{
    std::fprintf(stderr, "tarnovelle-startup: %s %.1f\n", mark, epoch_milliseconds);
}

// Resolves with the page's own record of its first contentful paint, as soon as it has one.
inline constexpr const char* SCRIPT = R"(return new Promise((resolve) => {
  const take = (entries) => entries.find((entry) => entry.name === "first-contentful-paint");
  const seen = take(performance.getEntriesByType("paint"));
  if (seen) return resolve(performance.timeOrigin + seen.startTime);
  new PerformanceObserver((list, observer) => {
    const entry = take(list.getEntries());
    if (entry) { observer.disconnect(); resolve(performance.timeOrigin + entry.startTime); }
  }).observe({ type: "paint", buffered: true });
});)";

// Asks the loaded page for its first paint and traces it as "first-paint"; a failure to read it is said instead.
inline void trace_when_painted(WebKitWebView* view)
{
    webkit_web_view_call_async_javascript_function(
        view, SCRIPT, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value
                = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value && jsc_value_is_number(value))
                trace("first-paint", jsc_value_to_double(value));
            if (error)
                std::fprintf(stderr, "the first paint could not be read: %s\n", error->message);
            if (value)
                g_object_unref(value);
            g_clear_error(&error);
        },
        nullptr);
}

}
