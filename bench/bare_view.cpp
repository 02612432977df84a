// The baseline of the start-up measurement: a bare GTK window holding one web view that loads a trivial page,
// with nothing of the application in it. It prints the same two moments as the application does under
// TARNOVELLE_STARTUP_TRACE, as wall-clock milliseconds on standard error: the page's first contentful paint, and
// the answer to the page's first script message (answered at once, so it costs the channel alone).

#include <cstdio>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/first_paint.hpp"

namespace {

constexpr const char* CHANNEL = "bare";

// A page that paints a line of text and sends one message on the channel as soon as its script runs.
constexpr const char* PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bare</title></head>
<body><p>Start-up baseline</p>
<script>window.webkit.messageHandlers.bare.postMessage("ping");</script>
</body></html>)";

bool g_answered = false;

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer)
{
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "pong");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    if (!g_answered) {
        g_answered = true;
        first_paint::trace("first-answer", static_cast<double>(g_get_real_time()) / 1000.0);
    }
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    first_paint::trace_when_painted(view);
}

}

int main(int argc, char** argv)
{
    if (argc > 1) {
        std::string_view first(argv[1]);
        bool help = first == "--help" || first == "-h";
        std::fprintf(help ? stdout : stderr, "usage: %s\n", argv[0]);
        if (!help)
            std::fprintf(stderr, "unknown argument: %s\n", argv[1]);
        return help ? 0 : 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display could be opened\n");
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, CHANNEL, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(&on_message), nullptr);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), nullptr);

    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
