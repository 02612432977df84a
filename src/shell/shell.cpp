#include "shell/shell.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "backup/snapshots.hpp"
#include "commands/request.hpp"
#include "core/json_writer.hpp"
#include "lib/drawing_mode.hpp"
#include "lib/failure_report.hpp"
#include "lib/link_rule.hpp"
#include "lib/window_events.hpp"
#include "shell/command_worker.hpp"
#include "shell/first_paint.hpp"
#include "shell/main_thread.hpp"
#include "shell/operations.hpp"
#include "shell/page_assets.hpp"
#include "shell/window_icon.hpp"
#include "update/installer.hpp"
#include "update/updater.hpp"

namespace shell {

namespace {

constexpr const char* CHANNEL_NAME = "tarnovelle";
// The command channel's handler lives in a script world of its own. Only the channel script below runs in that
// world, and the web view injects it into the top frame alone, and only while that frame shows the application's
// page: no other frame (the document preview's blob frame, the web view's own PDF viewer inside it) and no other
// page can reach the handler at all.
constexpr const char* CHANNEL_WORLD = "tarnovelle-channel";
// The page and the channel script share the document's events, not their script objects. The page asks with a
// cancelable "tarnovelle:request" whose detail is {"seq":N,"request":TEXT} as JSON text; the script takes it by
// cancelling it, and answers with "tarnovelle:answer", {"seq":N,"text":ENVELOPE} or {"seq":N,"failure":TEXT}.
// A cancelable "tarnovelle:channel" that comes back cancelled tells the page it runs in the window.
constexpr std::string_view CHANNEL_SCRIPT = R"((() => {
  if (window !== window.top || !location.href.startsWith(PAGE_ORIGIN + "/")) return;
  const channel = window.webkit.messageHandlers.tarnovelle;
  const answer = (detail) => window.dispatchEvent(new CustomEvent("tarnovelle:answer", { detail: JSON.stringify(detail) }));
  window.addEventListener("tarnovelle:channel", (event) => event.preventDefault());
  window.addEventListener("tarnovelle:request", (event) => {
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (call === null || typeof call !== "object" || typeof call.request !== "string") return;
    event.preventDefault();
    channel.postMessage(call.request).then(
      (text) => answer({ seq: call.seq, text }),
      (error) => answer({ seq: call.seq, failure: String(error) }));
  });
})();
)";
constexpr const char* URI_LIST = "text/uri-list";
constexpr std::string_view UPDATE_PREFIX = "shell:update_";

// GObject references that may be handed between threads but are always released on the main thread.
template <class T> using Ref = std::shared_ptr<T>;

Ref<WebKitScriptMessageReply> keep_reply(WebKitScriptMessageReply* reply)
{
    return { webkit_script_message_reply_ref(reply), &webkit_script_message_reply_unref };
}

Ref<JSCContext> keep_context(JSCContext* context)
{
    return { JSC_CONTEXT(g_object_ref(context)), [](JSCContext* object) { g_object_unref(object); } };
}

void return_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text)
{
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// The envelope of a request that the channel refuses before it reaches the commands, the same as their answers':
// {"id":…,"ok":…,"value"|"error":…}.
std::string envelope(const nlohmann::json& id, bool ok, const nlohmann::json& value)
{
    return "{\"id\":" + json_value_to_string(id) + ",\"ok\":" + (ok ? "true,\"value\":" : "false,\"error\":")
        + json_value_to_string(value) + "}";
}

// Whether the request names one of the update operations, which run on their own thread: a check or a download
// may take long and must not hold up the page's commands. Only requests that mention the prefix are read.
bool is_update_request(const std::string& request)
{
    if (request.find(UPDATE_PREFIX) == std::string::npos)
        return false;
    auto name = commands::requested_name(request);
    return name && name->starts_with(UPDATE_PREFIX);
}

// The system's handler for an address the link opener admits; the reason when it could not be asked. Main
// thread only.
std::optional<std::string> open_outside(const std::string& url)
{
    // Whatever asks, only an address fit for the system's handler reaches it, in the form it may have.
    auto address = link_rule::outside_address(url);
    if (!address)
        return std::string("the address is not allowed");
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(address->c_str(), nullptr, &error))
        return std::nullopt;
    std::string reason = error ? error->message : "no handler";
    g_clear_error(&error);
    return reason;
}

// The application's name on the session bus is given up before the process replaces itself: the new program
// must find it free and become the first instance again, not hand its activation to the one that is ending. The
// bus answers once the name is released.
void release_name(GtkApplication* application)
{
    GDBusConnection* bus = application ? g_application_get_dbus_connection(G_APPLICATION(application)) : nullptr;
    if (!bus)
        return;
    std::string name(app_config::IDENTIFIER);
    GVariant* released = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
        5'000, nullptr, nullptr);
    if (released)
        g_variant_unref(released);
}

bool has_target(GdkDragContext* context, const char* target)
{
    GdkAtom wanted = gdk_atom_intern_static_string(target);
    for (GList* item = gdk_drag_context_list_targets(context); item; item = item->next)
        if (GDK_POINTER_TO_ATOM(item->data) == wanted)
            return true;
    return false;
}

// A drag of files from another program; drags that start inside the page stay the page's own business.
bool is_file_drag(GdkDragContext* context)
{
    return !gtk_drag_get_source_widget(context) && has_target(context, URI_LIST);
}

// Shows a file chooser until the person answers, then lets it go: the path chosen, or nothing when cancelled.
std::optional<std::filesystem::path> run_chooser(GtkFileChooserNative* chooser)
{
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            chosen = path;
            g_free(path);
        }
    }
    g_object_unref(chooser);
    return chosen;
}

// "YYYY-MM-DD HH:MM:SS" as the page writes a moment, "DD-MM-YYYY HH:MM".
std::string day_first(const std::string& moment)
{
    if (moment.size() < 16)
        return moment;
    return moment.substr(8, 2) + "-" + moment.substr(5, 2) + "-" + moment.substr(0, 4) + " " + moment.substr(11, 5);
}

// The question of a start that finds the household gone from its file, in the household's own language. Closing
// it answers neither: the program ends without changing anything, and asks again at the next start.
startup::RecoveryChoice ask_recovery(GtkWindow* parent, const startup::RecoveryOffer& offer)
{
    const bool english = offer.language == "en";
    std::string file = failure_report::display_path(offer.database);
    std::string when = day_first(offer.snapshot.created_at);
    std::string heading
        = english ? "Your household is no longer in its file" : "Je huishouden staat niet meer in zijn bestand";
    std::string body = english ? "The database file " + file + (offer.missing ? " was not found" : " is empty")
            + ". The restore point of " + when
            + " still holds your household.\n\nRestore it to go on where you were, or start with an empty "
              "household on purpose. Starting empty keeps the restore point: you can still restore it later "
              "under Settings."
                               : "Het databasebestand " + file + (offer.missing ? " is niet gevonden" : " is leeg")
            + ". Het herstelpunt van " + when
            + " bevat je huishouden nog.\n\nZet het terug om verder te gaan waar je was, of begin bewust met "
              "een leeg huishouden. Leeg beginnen bewaart het herstelpunt: je kunt het later nog terugzetten "
              "onder Instellingen.";
    enum Response { StartEmpty = 1, Restore = 2 };
    GtkWidget* box
        = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", heading.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(box), std::string(app_config::PRODUCT_NAME).c_str());
    gtk_dialog_add_button(GTK_DIALOG(box), english ? "Start empty" : "Leeg beginnen", StartEmpty);
    GtkWidget* restore = gtk_dialog_add_button(GTK_DIALOG(box), english ? "Restore" : "Terugzetten", Restore);
    // Return restores, Tab reaches "start empty", Escape closes the question.
    gtk_dialog_set_default_response(GTK_DIALOG(box), Restore);
    gtk_widget_grab_focus(restore);
    int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (response == Restore)
        return startup::RecoveryChoice::Restore;
    if (response == StartEmpty)
        return startup::RecoveryChoice::StartEmpty;
    return startup::RecoveryChoice::Quit;
}

class Shell final : public AppHandle {
public:
    Shell(const Configuration& configuration, const Options& options, drawing_mode::Mode drawing)
        : m_configuration(configuration)
        , m_options(options)
        , m_drawing(drawing)
        , m_executable(update::running_executable())
    {
        build_updater();
    }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Builds the window of the application's first activation and starts start-up behind it; a later activation
    // (a second start of the program) brings that window to the front.
    void activate(GtkApplication* application);
    // After the application's loop has ended: serves the last command to its end.
    void finish();

    void emit(EventName event, const nlohmann::json& payload) override;
    std::expected<std::filesystem::path, std::string> app_data_dir() override
    {
        return startup::resolve_app_data_dir();
    }
    std::optional<std::filesystem::path> pick_folder() override;
    std::optional<std::filesystem::path> save_file(
        std::string_view default_name, const std::vector<FileFilter>& filters) override;
    [[noreturn]] void restart() override;

private:
    void build_updater();
    void build_context();
    void build_window();
    void add_desktop_keys();
    void set_window_icon();
    bool shows_app_page() const;
    void start_up();
    std::string answer_request(const std::string& request);
    void dispatch_event(const std::string& script);
    void ask_to_open(const std::string& url);

    static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(
        WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(
        WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self);
    static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self);
    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
    static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
        GtkSelectionData* data, guint, guint time, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

    const Configuration& m_configuration;
    const Options& m_options;
    drawing_mode::Mode m_drawing;
    MainThread m_main;
    GtkApplication* m_application { nullptr };
    WebKitWebContext* m_context { nullptr };
    GtkWidget* m_window { nullptr };
    WebKitWebView* m_view { nullptr };
    std::optional<startup::ManagedState> m_state;
    std::optional<commands::CommandContext> m_commands;
    std::optional<BuiltInOperations> m_operations;
    CommandWorker m_worker;
    // The program's own file, recorded before an update can replace it: a restart starts this path.
    std::optional<std::filesystem::path> m_executable;
    std::unique_ptr<update::Updater> m_updater;
    std::string m_updater_failure; // why there is no updater
    CommandWorker m_update_worker;
    std::atomic<bool> m_ready { false };
    bool m_closed { false }; // the window is gone; main thread only
    struct PendingDrop {
        GdkDragContext* context;
        double x;
        double y;
    };
    std::optional<PendingDrop> m_pending_drop;
    bool m_file_drag_over { false }; // a file drag is over the view and the page was told; main thread only
    // TARNOVELLE_STARTUP_TRACE=1 prints when the page first painted and when the first command was answered,
    // as wall-clock milliseconds, for the start-up measurements.
    bool m_trace { std::getenv("TARNOVELLE_STARTUP_TRACE") != nullptr };
    bool m_answered { false };
};

void Shell::activate(GtkApplication* application)
{
    if (m_window) {
        gtk_window_present(GTK_WINDOW(m_window));
        return;
    }
    m_application = application;
    build_context();
    build_window();
    g_idle_add(
        [](gpointer self) -> gboolean {
            static_cast<Shell*>(self)->start_up();
            return G_SOURCE_REMOVE;
        },
        this);
}

void Shell::finish()
{
    // A command may still run, and may wait for the main thread (a dialog, a link): keep serving it until the
    // worker is done, so the database is left only after the command's last write.
    m_ready = false;
    if (m_updater)
        m_updater->cancel();
    m_update_worker.stop();
    m_worker.request_stop();
    while (!m_worker.finished()) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(5'000);
    }
    m_worker.stop();
}

void Shell::build_updater()
{
    if (!m_executable) {
        m_updater_failure = "the running program's file cannot be found";
        return;
    }
    const auto& app = m_configuration.app;
    auto updater = update::Updater::create({ .endpoint = app.update.endpoint,
        .public_key = app.update.public_key,
        .current_version = app.version_text,
        .executable = *m_executable });
    if (!updater) {
        m_updater_failure = std::string(updater.error().message());
        return;
    }
    m_updater = std::move(*updater);
}

// The web engine keeps its own data (the page's local storage) and its cache in the application's folders, not in
// folders of its own named after the program. Without a home to put them in, it keeps them in memory.
WebKitWebsiteDataManager* new_website_data_manager()
{
    auto data = startup::resolve_app_data_dir();
    auto cache = startup::resolve_app_cache_dir();
    if (!data || !cache)
        return webkit_website_data_manager_new_ephemeral();
    startup::make_web_cache_private(*cache / "webkit");
    return webkit_website_data_manager_new("base-data-directory", (*data / "webkit").c_str(), "base-cache-directory",
        (*cache / "webkit").c_str(), nullptr);
}

void Shell::build_context()
{
    WebKitWebsiteDataManager* website_data = new_website_data_manager();
    m_context = webkit_web_context_new_with_website_data_manager(website_data);
    g_object_unref(website_data);
    std::string scheme(app_config::PAGE_SCHEME);
    webkit_web_context_register_uri_scheme(m_context, scheme.c_str(), &Shell::serve_asset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    if (m_options.automation) {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(m_context, "automation-started", G_CALLBACK(&Shell::on_automation_started), this);
    }
}

// The desktop's keys of an application: Ctrl+Q quits and Ctrl+W closes the window. Both close the window as its
// close button does, so the program ends the one way it always ends. The application's accelerators are heard before
// the page, which uses neither key itself.
void Shell::add_desktop_keys()
{
    auto close_window = +[](GSimpleAction*, GVariant*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); };
    auto quit = +[](GSimpleAction*, GVariant*, gpointer application) {
        for (GList* window = gtk_application_get_windows(GTK_APPLICATION(application)); window;) {
            GList* next = window->next;
            gtk_window_close(GTK_WINDOW(window->data));
            window = next;
        }
    };
    GSimpleAction* close_action = g_simple_action_new("close", nullptr);
    g_signal_connect(close_action, "activate", G_CALLBACK(close_window), m_window);
    g_action_map_add_action(G_ACTION_MAP(m_window), G_ACTION(close_action));
    g_object_unref(close_action);
    GSimpleAction* quit_action = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit_action, "activate", G_CALLBACK(quit), m_application);
    g_action_map_add_action(G_ACTION_MAP(m_application), G_ACTION(quit_action));
    g_object_unref(quit_action);
    const char* close_keys[] = { "<Control>w", nullptr };
    const char* quit_keys[] = { "<Control>q", nullptr };
    gtk_application_set_accels_for_action(m_application, "win.close", close_keys);
    gtk_application_set_accels_for_action(m_application, "app.quit", quit_keys);
}

void Shell::build_window()
{
    const auto& window = m_configuration.app.window;
    m_window = gtk_application_window_new(m_application);
    gtk_window_set_title(GTK_WINDOW(m_window), window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), window.width, window.height);
    GdkGeometry limits {};
    limits.min_width = window.min_width;
    limits.min_height = window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    // The application's loop ends with its last window.
    g_signal_connect(m_window, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<Shell*>(self)->m_closed = true; }), this);
    add_desktop_keys();

    set_window_icon();

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, CHANNEL_NAME, CHANNEL_WORLD);
    std::string origin(app_config::PAGE_ORIGIN);
    std::string source = "const PAGE_ORIGIN = \"" + origin + "\";\n" + std::string(CHANNEL_SCRIPT);
    std::string page_pattern = origin + "/*";
    const char* page_only[] = { page_pattern.c_str(), nullptr };
    WebKitUserScript* channel = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, CHANNEL_WORLD, page_only, nullptr);
    webkit_user_content_manager_add_script(content, channel);
    webkit_user_script_unref(channel);
    g_signal_connect(content, "script-message-with-reply-received::tarnovelle", G_CALLBACK(&Shell::on_message), this);

    // The development server's page carries no policy of its own: a development build gives the view its
    // policy instead. A release build's policy travels with each HTML answer of the asset scheme.
    const char* view_policy = m_configuration.app.dev_url ? m_configuration.content_security_policy.c_str() : nullptr;
    WebKitSettings* settings = webkit_settings_new();
    if (m_drawing == drawing_mode::Mode::Software)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "settings", settings,
        "user-content-manager", content, "is-controlled-by-automation", m_options.automation ? TRUE : FALSE,
        "default-content-security-policy", view_policy, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
    if (window.file_drop) {
        g_signal_connect(m_view, "drag-motion", G_CALLBACK(&Shell::on_drag_motion), this);
        g_signal_connect(m_view, "drag-leave", G_CALLBACK(&Shell::on_drag_leave), this);
        g_signal_connect(m_view, "drag-drop", G_CALLBACK(&Shell::on_drag_drop), this);
        g_signal_connect(m_view, "drag-data-received", G_CALLBACK(&Shell::on_drag_data_received), this);
    }
    g_signal_connect(m_view, "load-changed", G_CALLBACK(&Shell::on_load_changed), this);
    g_signal_connect(m_view, "script-dialog", G_CALLBACK(&Shell::on_script_dialog), this);
    if (m_options.automation)
        g_signal_connect_swapped(m_view, "close", G_CALLBACK(gtk_widget_destroy), m_window);

    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    std::string start = app_config::page_address(m_configuration.app);
    webkit_web_view_load_uri(m_view, start.c_str());
    gtk_widget_show_all(m_window);
}

// The page's mark, as the window manager shows it for the window. A program built without a readable icon still
// opens its window, with the system's default icon, and says why.
void Shell::set_window_icon()
{
    auto icon = window_icon();
    if (!icon) {
        std::fprintf(stderr, "Warning: the window icon could not be read: %s\n", icon.error().c_str());
        return;
    }
    GBytes* pixels = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    GdkPixbuf* image
        = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height, icon->width * 4);
    g_bytes_unref(pixels);
    gtk_window_set_icon(GTK_WINDOW(m_window), image);
    g_object_unref(image);
}

bool Shell::shows_app_page() const
{
    const char* uri = webkit_web_view_get_uri(m_view);
    std::string origin = app_config::page_address(m_configuration.app);
    return uri && std::string_view(uri).starts_with(origin);
}

// Start-up runs once, on the main loop, with the window already on screen; until it has returned no command is
// answered and no drop is recorded.
void Shell::start_up()
{
    auto started = startup::setup_app(std::nullopt,
        [this](const startup::RecoveryOffer& offer) { return ask_recovery(GTK_WINDOW(m_window), offer); });
    if (!started)
        report_startup_failure(started.error());
    m_state = std::move(*started);
    m_commands.emplace(commands::CommandContext { *m_state->db, *this, *m_state->dropped });
    m_operations.emplace(m_configuration.app.version_text, m_updater.get(), m_updater_failure, *this,
        [this](const std::string& url) { return m_main.call([&] { return open_outside(url); }); });
    m_worker.start([this](const std::string& request) { return answer_request(request); });
    m_update_worker.start([this](const std::string& request) { return answer_request(request); });
    m_ready = true;
}

std::string Shell::answer_request(const std::string& request)
{
    return commands::handle_request(*m_commands, request, commands::DropLines::Refused, &*m_operations)
        .value_or(std::string());
}

void Shell::emit(EventName event, const nlohmann::json& payload)
{
    nlohmann::json detail = { { "event", event.view() }, { "payload", payload } };
    std::string script = "window.dispatchEvent(new CustomEvent(\"tarnovelle:event\", {detail: "
        + json_value_to_string(detail) + "}));";
    m_main.post([this, script = std::move(script)] { dispatch_event(script); });
}

// Events reach only the application's own page: a page the view was navigated to must not read them.
void Shell::dispatch_event(const std::string& script)
{
    if (m_closed || !shows_app_page())
        return;
    webkit_web_view_evaluate_javascript(
        m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A link or navigation that would leave the window, from the page or from a frame in it (a link in a previewed
// document): nothing is opened here. The page is told the address as it would be opened and asks the person
// first, then opens it through shell:open_url.
void Shell::ask_to_open(const std::string& url)
{
    auto address = link_rule::outside_address(url);
    if (!address) {
        std::fprintf(stderr, "Refused to open an address that is not allowed: %s\n", url.c_str());
        return;
    }
    emit("window:open-link", { { "url", *address } });
}

std::optional<std::filesystem::path> Shell::pick_folder()
{
    return m_main.call([this]() -> std::optional<std::filesystem::path> {
        if (m_closed)
            return std::nullopt;
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            nullptr, GTK_WINDOW(m_window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        return run_chooser(chooser);
    });
}

std::optional<std::filesystem::path> Shell::save_file(
    std::string_view default_name, const std::vector<FileFilter>& filters)
{
    return m_main.call([&, this]() -> std::optional<std::filesystem::path> {
        if (m_closed)
            return std::nullopt;
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            nullptr, GTK_WINDOW(m_window), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
        std::string name(default_name);
        if (!name.empty())
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
        for (const auto& filter : filters) {
            GtkFileFilter* file_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(file_filter, filter.name.c_str());
            for (const auto& extension : filter.extensions)
                gtk_file_filter_add_pattern(file_filter, ("*." + extension).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), file_filter);
        }
        return run_chooser(chooser);
    });
}

// Starts the program again in place of this process, with the command line it was given: the file recorded at
// start-up, which after an update is the new executable (the kernel's own link would name the replaced one). The
// database needs no closing: every write is committed, and the new process opens the file afresh.
void Shell::restart()
{
    // The process is replaced: the start's snapshot is finished first rather than cut short.
    backup::wait_for_background_snapshots();
    // The folder stays locked through the exec: the new program takes the lock up, and no other process gets in.
    if (m_state)
        m_state->folder_lock.keep_across_exec();
    release_name(m_application);
    auto failure = update::restart_executable(m_executable.value_or("/proc/self/exe"), m_options.arguments);
    std::fprintf(stderr, "Tarnovelle could not restart itself: %s\n", std::string(failure.message()).c_str());
    std::_Exit(101);
}

void Shell::serve_asset(WebKitURISchemeRequest* request, gpointer self_pointer)
{
    auto& self = *static_cast<Shell*>(self_pointer);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string origin = std::string(app_config::PAGE_ORIGIN) + "/";
    std::optional<page_assets::Answer> answer;
    if (uri.starts_with(origin))
        answer = page_assets::resolve(page_assets::embedded(), webkit_uri_scheme_request_get_path(request),
            self.m_configuration.content_security_policy);
    if (!answer) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No page asset at %s", uri.data());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto size = static_cast<gint64>(answer->body.size());
    GBytes* bytes = g_bytes_new_take(g_memdup2(answer->body.data(), answer->body.size()), answer->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    std::string mime_type(answer->content_type.mime_type);
    webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(answer->content_type.header).c_str());
    if (answer->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", answer->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

gboolean Shell::on_message(
    WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self_pointer)
{
    auto& self = *static_cast<Shell*>(self_pointer);
    JSCContext* context = jsc_value_get_context(message);
    static const nlohmann::json no_id = nullptr;
    if (!self.shows_app_page()) {
        return_text(reply, context, envelope(no_id, false, "Commands are only accepted from the application's page"));
        return TRUE;
    }
    if (!jsc_value_is_string(message)) {
        return_text(reply, context, envelope(no_id, false, "invalid request line: not a text"));
        return TRUE;
    }
    char* text = jsc_value_to_string(message);
    std::string request(text);
    g_free(text);
    CommandWorker& worker = is_update_request(request) ? self.m_update_worker : self.m_worker;
    worker.submit(std::move(request),
        [&self, reply = keep_reply(reply), context = keep_context(context)](std::string answer) mutable {
            self.m_main.post(
                [&self, reply = std::move(reply), context = std::move(context), answer = std::move(answer)] {
                    if (self.m_closed)
                        return;
                    return_text(reply.get(), context.get(), answer);
                    if (self.m_trace && !std::exchange(self.m_answered, true))
                        first_paint::trace("first-answer", static_cast<double>(g_get_real_time()) / 1000.0);
                });
        });
    return TRUE;
}

// The view stays on the application's page. Navigations are judged before they start by their address alone,
// since the web view does not say there which frame would go; the answer for the main frame's document is judged
// again once it arrives, so that only the page itself is ever shown there.
gboolean Shell::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self_pointer)
{
    auto& self = *static_cast<Shell*>(self_pointer);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
        // Only the top frame shows the application's page: a frame that shows it (the preview's frame sent there by
        // what it holds) would be a second copy of the page inside the first.
        bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
        if (main_frame ? uri && link_rule::main_frame_may_show(uri) : !uri || link_rule::child_frame_may_show(uri))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    WebKitNavigationAction* action
        = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* request_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = request_uri ? request_uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // The page may open no windows of its own; a link meant for one may leave for the system's handler.
        auto modifiers = webkit_navigation_action_get_modifiers(action);
        link_rule::LinkClick click {
            .button = static_cast<int>(webkit_navigation_action_get_mouse_button(action)),
            .ctrl = (modifiers & GDK_CONTROL_MASK) != 0,
            .shift = (modifiers & GDK_SHIFT_MASK) != 0,
            .alt = (modifiers & GDK_MOD1_MASK) != 0,
            .meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
            .target = link_rule::Target::NewWindow,
            .url = uri,
        };
        bool link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        webkit_policy_decision_ignore(decision);
        if (link_clicked && link_rule::opens_externally(click))
            self.ask_to_open(uri);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    switch (link_rule::navigation(uri)) {
    case link_rule::Navigation::Follow:
        return FALSE;
    case link_rule::Navigation::OpenOutside:
        webkit_policy_decision_ignore(decision);
        self.ask_to_open(uri);
        return TRUE;
    case link_rule::Navigation::Drop:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// No script dialog is ever shown. The page itself uses none, and the view does not say which frame asks: a document in
// the preview (a PDF whose open action raises an alert) would otherwise speak in the application's voice, in a
// dialog titled with the page's address. A question is answered as cancelled; leaving the page is not held up.
gboolean Shell::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer)
{
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    }
    std::fprintf(stderr, "Refused to show a script dialog\n");
    return TRUE;
}

// Files dragged in from another program are the shell's: the page hears of them only through the drag and drop
// events, and the web view must not navigate to a dropped file. The page is told once when a file drag comes
// over the view ("over") and once when it leaves it ("leave", which the toolkit also sends just before a drop).
gboolean Shell::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self_pointer)
{
    auto& self = *static_cast<Shell*>(self_pointer);
    if (!is_file_drag(context))
        return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (!self.m_file_drag_over) {
        self.m_file_drag_over = true;
        self.emit("window:file-drag", { { "kind", "over" } });
    }
    return TRUE;
}

void Shell::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self_pointer)
{
    auto& self = *static_cast<Shell*>(self_pointer);
    if (!self.m_file_drag_over)
        return;
    self.m_file_drag_over = false;
    self.emit("window:file-drag", { { "kind", "leave" } });
}

gboolean Shell::on_drag_drop(
    GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self_pointer)
{
    auto& self = *static_cast<Shell*>(self_pointer);
    if (!is_file_drag(context))
        return FALSE;
    if (!self.m_ready) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    self.m_pending_drop = PendingDrop { context, static_cast<double>(x), static_cast<double>(y) };
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(URI_LIST), time);
    return TRUE;
}

void Shell::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
    guint time, gpointer self_pointer)
{
    auto& self = *static_cast<Shell*>(self_pointer);
    if (!self.m_pending_drop || self.m_pending_drop->context != context)
        return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    PendingDrop drop = *self.m_pending_drop;
    self.m_pending_drop.reset();
    std::vector<std::string> uris;
    if (char** list = gtk_selection_data_get_uris(data)) {
        for (char** uri = list; *uri; ++uri)
            uris.emplace_back(*uri);
        g_strfreev(list);
    }
    // Recorded first, told second: a command the page sends in answer finds the paths already there.
    auto told = window_events::record_uri_drop(*self.m_state->dropped, uris, drop.x, drop.y);
    gtk_drag_finish(context, told.has_value(), FALSE, time);
    if (told)
        self.emit("window:file-drop", *told);
}

// A load of the main frame is stopped as it starts unless it loads the page itself: the navigation policy lets
// through what the preview's frames hold (a PDF as a data: address), because the view does not say there which
// frame would go. One that was shown all the same is left for the page again. load-changed is told of the main
// frame only.
//
// Once the page has loaded, with TARNOVELLE_STARTUP_TRACE, the page's own record of its first contentful paint is
// read.
void Shell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_pointer)
{
    auto& self = *static_cast<Shell*>(self_pointer);
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
        const char* uri = webkit_web_view_get_uri(view);
        if (!uri || link_rule::main_frame_may_show(uri))
            return;
        if (event == WEBKIT_LOAD_STARTED) {
            webkit_web_view_stop_loading(view);
            return;
        }
        // A data: address can be shown before the stop arrives (the web view loads it itself, without an answer
        // to judge): the page is brought back.
        if (webkit_web_view_can_go_back(view)) {
            webkit_web_view_go_back(view);
            return;
        }
        std::string start = app_config::page_address(self.m_configuration.app);
        webkit_web_view_load_uri(view, start.c_str());
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED || !self.m_trace)
        return;
    first_paint::trace_when_painted(view);
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_pointer)
{
    auto& self = *static_cast<Shell*>(self_pointer);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self.m_configuration.app.product_name.c_str());
    const auto& version = self.m_configuration.app.version;
    webkit_application_info_set_version(info, version.major, version.minor, version.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Shell::on_create_web_view), self_pointer);
}

// The automation session drives the one window there is.
WebKitWebView* Shell::on_create_web_view(WebKitAutomationSession*, gpointer self_pointer)
{
    return static_cast<Shell*>(self_pointer)->m_view;
}

}

int run(const Configuration& configuration, const Options& options)
{
    // Decided before the toolkit starts any thread of its own, since it may set an environment variable.
    auto drawing = drawing_mode::for_devices();
    drawing_mode::apply_to_environment(drawing);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Running the application failed: no display could be opened\n");
        return 101;
    }
    // One window per session: a second start of the program activates the first one's window and ends. A window
    // driven by automation stays a program of its own, so that a test never reaches into the user's window.
    std::string identifier(app_config::IDENTIFIER);
    GtkApplication* application = gtk_application_new(
        identifier.c_str(), options.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
    Shell shell(configuration, options, drawing);
    g_signal_connect(application, "activate",
        G_CALLBACK(+[](GtkApplication* app, gpointer self) { static_cast<Shell*>(self)->activate(app); }), &shell);
    // The application reads no argument of its own: the command line is the program's.
    int status = g_application_run(G_APPLICATION(application), 0, nullptr);
    shell.finish();
    g_object_unref(application);
    return status;
}

void report_startup_failure(const startup::Failure& failure)
{
    // The person closed the question of a lost household: nothing was changed, and nothing needs saying.
    if (failure.kind == startup::Failure::Kind::Declined)
        std::_Exit(0);
    // Another instance has the folder: that is all there is to say, not a failure to report to anyone.
    std::string report = failure.kind == startup::Failure::Kind::AlreadyRunning
        ? failure.summary + ":\n" + failure.error
        : failure_report::compose(failure.summary, failure.error, failure.data_dir);
    std::fprintf(stderr, "%s\n", report.c_str());
    std::fflush(stderr);
    GtkWidget* box
        = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", report.c_str());
    gtk_window_set_title(GTK_WINDOW(box), std::string(app_config::PRODUCT_NAME).c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    std::_Exit(1);
}
}
