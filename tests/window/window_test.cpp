// The real window under a virtual display, driven through WebKitWebDriver. The tests talk to the command
// channel and the event mechanism directly, so they hold for any page the build embeds; only the document
// preview's check drives the page itself, since its frame is what the web view's own viewer must fill.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/temp_dir.hpp"
#include "window/window_harness.hpp"

namespace {

using namespace window_test;

// Sends one request text through the window's channel as the page does and answers the envelope text it
// resolves with, "rejected: …" when the channel failed, or "no channel" when nothing in the frame took the request.
constexpr const char* INVOKE = R"(
const done = arguments[arguments.length - 1];
const seq = "test-" + Math.random();
const onAnswer = (event) => {
  const answer = JSON.parse(event.detail);
  if (answer.seq !== seq) return;
  window.removeEventListener("tarnovelle:answer", onAnswer);
  done(typeof answer.text === "string" ? answer.text : "rejected: " + answer.failure);
};
window.addEventListener("tarnovelle:answer", onAnswer);
const detail = JSON.stringify({ seq, request: arguments[0] });
if (window.dispatchEvent(new CustomEvent("tarnovelle:request", { detail, cancelable: true }))) {
  window.removeEventListener("tarnovelle:answer", onAnswer);
  done("no channel");
}
)";

// Collects every event the shell delivers, from now on, in window.__testEvents.
constexpr const char* LISTEN = R"(
window.__testEvents = [];
window.addEventListener("tarnovelle:event", (event) => window.__testEvents.push(event.detail));
)";

std::string receipt_pdf(const std::string& open_script = {});

class Window : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_display = std::make_unique<VirtualDisplay>();
        if (s_display->name().empty())
            return;
        s_data = std::make_unique<TempDir>();
        install_opener();
        s_driver = std::make_unique<WebDriver>(environment(s_data->path()), TARNOVELLE_BINARY);
        // Every check starts on the page as loaded: a script sent while the first load replaces the document
        // would be lost with it.
        if (s_driver->has_session())
            wait_for("return document.readyState === 'complete' || null;");
    }
    static void TearDownTestSuite()
    {
        s_driver.reset();
        s_data.reset();
        s_display.reset();
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_display->name().empty()) << "Xvfb could not start: the window tests need a display";
        ASSERT_TRUE(s_driver->has_session()) << s_driver->failure();
    }

    // The environment of everything started on the virtual display.
    static std::vector<std::string> environment(const std::filesystem::path& data_home)
    {
        return environment_with({ "DISPLAY=" + s_display->name(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1",
            "XDG_DATA_HOME=" + data_home.string(), "XDG_CONFIG_HOME=" + (data_home / "config").string(),
            "XDG_CACHE_HOME=" + (data_home / "cache").string(), "WAYLAND_DISPLAY=",
            // The web view's libraries hold memory until exit by design; only our own tests hunt leaks.
            "ASAN_OPTIONS=detect_leaks=0" });
    }

    static nlohmann::json invoke(const nlohmann::json& request)
    {
        auto text = s_driver->execute_async(INVOKE, nlohmann::json::array({ request.dump() }));
        EXPECT_TRUE(text.is_string()) << text.dump();
        auto envelope = nlohmann::json::parse(text.get<std::string>(), nullptr, false);
        EXPECT_FALSE(envelope.is_discarded()) << text.dump();
        return envelope;
    }

    // Polls the current frame until the script answers something other than null. A frame between two documents
    // (a load, a reload, a frame that fills itself) drops the script with "no such frame": that is a frame not
    // ready yet, asked again like a null answer; once the time is up the last error is thrown.
    static nlohmann::json wait_for(const std::string& script, const nlohmann::json& arguments = nlohmann::json::array(),
        std::chrono::milliseconds timeout = 30s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            try {
                auto value = s_driver->execute(script, arguments);
                if (!value.is_null() || std::chrono::steady_clock::now() > deadline)
                    return value;
            } catch (const WebDriverError& error) {
                if (error.code() != "no such frame" || std::chrono::steady_clock::now() > deadline)
                    throw;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    // Enters the child frame the selector finds in the current frame, and waits there until the script answers.
    static nlohmann::json enter_frame(const std::string& selector, const std::string& ready)
    {
        auto frame = s_driver->command("POST", "/element", { { "using", "css selector" }, { "value", selector } });
        s_driver->command("POST", "/frame", { { "id", frame } });
        return wait_for(ready);
    }

    // The system's handler for web, mail and phone addresses, in the tests' own XDG folders: a script that writes
    // each address it is asked to open as a line of opened.txt.
    static void install_opener()
    {
        auto applications = s_data->path() / "applications";
        auto config = s_data->path() / "config";
        std::filesystem::create_directories(applications);
        std::filesystem::create_directories(config);
        auto script = s_data->path() / "opener.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_file().string() << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* schemes[] = { "http", "https", "mailto", "tel" };
        std::ofstream desktop(applications / "tarnovelle-test-opener.desktop");
        desktop << "[Desktop Entry]\nType=Application\nName=Test opener\nNoDisplay=true\nExec=" << script.string()
                << " %u\nMimeType=";
        std::ofstream defaults(config / "mimeapps.list");
        defaults << "[Default Applications]\n";
        for (const char* scheme : schemes) {
            desktop << "x-scheme-handler/" << scheme << ";";
            defaults << "x-scheme-handler/" << scheme << "=tarnovelle-test-opener.desktop\n";
        }
        desktop << "\n";
    }

    static std::filesystem::path opened_file() { return s_data->path() / "opened.txt"; }

    // Waits until the system's handler was asked to open the address.
    static bool wait_until_opened(const std::string& address, std::chrono::milliseconds timeout = 30s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::istringstream lines(read_file(opened_file()));
            for (std::string line; std::getline(lines, line);)
                if (line == address)
                    return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
    }

    static void show_documents_view();
    static void open_pdf_preview(const std::string& title, const std::string& pdf = receipt_pdf());
    static void close_preview();

    static int run_helper(const std::vector<std::string>& arguments, const std::filesystem::path& output)
    {
        std::vector<std::string> argv = { TARNOVELLE_X_HELPER };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Process helper(argv, environment(s_data->path()), output);
        return helper.wait(60s).value_or(-1);
    }

    static std::string read_file(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    // Two frames after a change and its fades (a change of theme fades its colours in) the view has drawn it.
    static void wait_until_drawn()
    {
        wait_for("return document.getAnimations().every((a) => a.playState !== 'running' "
                 "|| a.effect?.getComputedTiming().endTime === Infinity) || null;");
        s_driver->execute_async("const done = arguments[arguments.length - 1];"
                                "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
    }

    // Keeps what the display shows of the window as build/artifacts/NAME, a PNG. Taken from the display, as a
    // person sees the window: the engine's own screenshot waits for a composed frame, which a view drawn in
    // software never makes.
    static void keep_screenshot(const std::string& name)
    {
        TempDir scratch;
        std::filesystem::create_directories(TARNOVELLE_ARTIFACT_DIR);
        auto shot = std::filesystem::path(TARNOVELLE_ARTIFACT_DIR) / name;
        ASSERT_EQ(run_helper({ "screenshot", "Tarnovelle", shot.string() }, scratch / "screenshot.txt"), 0)
            << read_file(scratch / "screenshot.txt");
        auto png = read_file(shot);
        ASSERT_GT(png.size(), 1000u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    }

    static inline std::unique_ptr<VirtualDisplay> s_display;
    static inline std::unique_ptr<TempDir> s_data;
    static inline std::unique_ptr<WebDriver> s_driver;
};

TEST_F(Window, OpensAtItsSizeAndCannotShrinkBelowItsMinimum)
{
    auto rect = s_driver->command("GET", "/window/rect");
    EXPECT_EQ(rect["width"], 1200);
    EXPECT_EQ(rect["height"], 800);

    TempDir scratch;
    ASSERT_EQ(run_helper({ "min-size", "Tarnovelle" }, scratch / "hints.txt"), 0) << read_file(scratch / "hints.txt");
    EXPECT_EQ(read_file(scratch / "hints.txt"), "900x600\n") << "the minimum a window manager is asked to keep";

    auto shrunk = s_driver->command("POST", "/window/rect", { { "width", 500 }, { "height", 400 } });
    EXPECT_GE(shrunk["width"].get<int>(), 900);
    EXPECT_GE(shrunk["height"].get<int>(), 600);
    auto restored = s_driver->command("POST", "/window/rect", { { "width", 1200 }, { "height", 800 } });
    EXPECT_EQ(restored["width"], 1200);
}

TEST_F(Window, TheWebEngineKeepsItsDataAndCacheInTheApplicationsFolders)
{
    const auto& home = s_data->path();
    EXPECT_TRUE(std::filesystem::is_directory(home / "com.brauk.pelorquine" / "webkit"));
    EXPECT_TRUE(std::filesystem::is_directory(home / "cache" / "com.brauk.pelorquine" / "webkit"));
    // Not in folders of its own named after the program.
    EXPECT_FALSE(std::filesystem::exists(home / "tarnovelle"));
    EXPECT_FALSE(std::filesystem::exists(home / "cache" / "tarnovelle"));
}

TEST_F(Window, ServesThePageFromItsSchemeWithThePolicyInForce)
{
    EXPECT_EQ(s_driver->command("GET", "/url"), "tarnovelle://localhost/");
    EXPECT_EQ(s_driver->execute("return document.title;"), "Tarnovelle");
    EXPECT_EQ(wait_for("return document.getElementById('root').childElementCount > 0 || null;"), true)
        << "the page's own script renders into #root";

    auto headers = s_driver->execute_async(R"(
const done = arguments[arguments.length - 1];
const sheet = document.querySelector("link[rel=stylesheet]").href;
Promise.all([fetch("/"), fetch(sheet), fetch("/no-such-screen")]).then(([page, style, other]) => done({
  page: page.headers.get("content-security-policy"), pageType: page.headers.get("content-type"),
  style: style.headers.get("content-security-policy"), styleType: style.headers.get("content-type"),
  other: other.headers.get("content-security-policy")}), (error) => done(String(error)));
)");
    ASSERT_TRUE(headers.is_object()) << headers.dump();
    std::string policy = headers["page"].get<std::string>();
    EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self' 'sha256-")) << policy;
    EXPECT_NE(policy.find("object-src 'none'"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("frame-ancestors"), std::string::npos) << policy;
    EXPECT_EQ(headers["pageType"], "text/html; charset=utf-8");
    EXPECT_TRUE(headers["style"].is_null()) << "a stylesheet carries no policy";
    EXPECT_EQ(headers["styleType"], "text/css; charset=utf-8");
    EXPECT_EQ(headers["other"], policy) << "a path that names no asset answers the page frame";

    auto inline_ran = s_driver->execute_async(R"(
const done = arguments[arguments.length - 1];
const script = document.createElement("script");
script.textContent = "window.__inlineRan = true;";
document.head.append(script);
setTimeout(() => done(window.__inlineRan === true), 100);
)");
    EXPECT_EQ(inline_ran, false) << "an injected inline script must not run under the policy";
}

// Each font the page fetches ahead of its first layout must be one that a face of its stylesheet uses, at the
// same address, and fetched as faces are (with CORS): otherwise the face fetches it again when the layout asks,
// and the first layout waits for it after all.
TEST_F(Window, PreloadedFontsAreTheOnesItsFacesUse)
{
    auto preloads = wait_for(R"(
if (document.readyState !== "complete") return null;
const sources = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
  .filter((rule) => rule instanceof CSSFontFaceRule).map((rule) => rule.style.getPropertyValue("src"));
return [...document.querySelectorAll("link[rel=preload][as=font]")].map((link) => {
  const path = new URL(link.href).pathname;
  return { path, crossOrigin: link.crossOrigin, faces: sources.filter((src) => src.includes(path)).length };
});
)");
    ASSERT_TRUE(preloads.is_array()) << preloads.dump();
    for (const auto& preload : preloads) {
        SCOPED_TRACE(preload.dump());
        EXPECT_EQ(preload["crossOrigin"], "anonymous");
        EXPECT_GE(preload["faces"].get<int>(), 1) << "no face of the stylesheet uses the preloaded font";
    }
}

TEST_F(Window, CommandsTravelTheChannelAndAnswerEnvelopes)
{
    auto settings = invoke({ { "cmd", "get_settings" } });
    EXPECT_EQ(settings["ok"], true) << settings.dump();
    EXPECT_TRUE(settings["id"].is_null());
    EXPECT_EQ(settings["value"]["values"]["language"], "nl") << settings.dump();

    EXPECT_EQ(invoke({ { "cmd", "no_such_command" }, { "args", nlohmann::json::object() } }).dump(),
        R"({"error":"Command no_such_command not found","id":null,"ok":false})");
    EXPECT_EQ(invoke({ { "cmd", "get_person" }, { "args", { { "id", "one" } } } }).dump(),
        R"({"error":"invalid args `id` for command `get_person`: invalid type: string \"one\", expected i64","id":null,"ok":false})");

    auto path = invoke({ { "cmd", "get_db_path" } });
    EXPECT_EQ(path["value"], (s_data->path() / "com.brauk.pelorquine" / "corvanest.db").string()) << path.dump();
    EXPECT_TRUE(std::filesystem::exists(s_data->path() / "com.brauk.pelorquine" / "corvanest.db"))
        << "the path answered is the file start-up opened";
}

TEST_F(Window, BuiltInOperationsOutsideTheGrantAreRefused)
{
    EXPECT_EQ(
        invoke({ { "cmd", "shell:version" } }).dump(), R"({"id":null,"ok":true,"value":")" TARNOVELLE_VERSION R"("})");
    for (const char* refused : { "shell:exit", "shell:set_size", "shell:set_title", "shell:open_path" }) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(invoke({ { "cmd", refused } })["error"], std::string("Command ") + refused + " not allowed");
    }
    for (const char* url : { "ftp://example.org/file", "file:///etc/passwd" }) {
        SCOPED_TRACE(url);
        EXPECT_EQ(invoke({ { "cmd", "shell:open_url" }, { "args", { { "url", url } } } })["error"],
            std::string("Opening ") + url + " is not allowed");
    }
    EXPECT_EQ(invoke({ { "cmd", "shell:open_url" } })["error"],
        "invalid args `url` for command `shell:open_url`: command shell:open_url missing required key url");
}

// The update operations are granted and answered on their own thread; an install needs a release that a check
// has found first, and the commands go on meanwhile.
TEST_F(Window, UpdateOperationsAnswerThroughTheSameChannel)
{
    EXPECT_EQ(invoke({ { "cmd", "shell:update_install" }, { "args", { { "version", "1.0.0" } } } }).dump(),
        R"({"error":"no update to version 1.0.0 has been found","id":null,"ok":false})");
    EXPECT_EQ(invoke({ { "cmd", "shell:update_install" } })["error"],
        "invalid args `version` for command `shell:update_install`: command shell:update_install missing required key "
        "version");
    EXPECT_EQ(invoke({ { "cmd", "get_settings" } })["ok"], true);
}

TEST_F(Window, EventsReachAListener)
{
    s_driver->execute(LISTEN);
    auto created = invoke(
        { { "cmd", "create_tag" }, { "args", { { "name", "Holiday" }, { "color", "#c4452d" }, { "personId", 1 } } } });
    ASSERT_EQ(created["ok"], true) << created.dump();
    auto events = wait_for("return window.__testEvents.length ? window.__testEvents : null;");
    ASSERT_TRUE(events.is_array()) << events.dump();
    EXPECT_EQ(events[0], nlohmann::json({ { "event", "tags:changed" }, { "payload", nullptr } }));
}

// Notes whether the documents view's drop area was ever lit.
constexpr const char* WATCH_HIGHLIGHT = R"(
window.__litSeen = false;
const look = () => { if (document.querySelector('[data-drag-over=true]')) window.__litSeen = true; };
new MutationObserver(look).observe(document.body,
  { subtree: true, childList: true, attributes: true, attributeFilter: ['data-drag-over'] });
)";

// The drop lands on the documents view: while the files are dragged over the window its drop area is lit, and
// the drop puts it out.
TEST_F(Window, ARealFileDropReachesThePageAfterItIsRecorded)
{
    TempDir files;
    std::ofstream(files / "receipt.pdf") << "%PDF-1.4 receipt";
    std::ofstream(files / "bank export.csv") << "date,amount\n";
    show_documents_view();
    if (HasFatalFailure())
        return;
    s_driver->execute(LISTEN);
    s_driver->execute(WATCH_HIGHLIGHT);

    ASSERT_EQ(
        run_helper({ "drag", "Tarnovelle", (files / "receipt.pdf").string(), (files / "bank export.csv").string() },
            files / "drag.txt"),
        0)
        << read_file(files / "drag.txt");
    auto drop = wait_for("return window.__testEvents.find((e) => e.event === 'window:file-drop') || null;");
    ASSERT_TRUE(drop.is_object()) << "no drop event reached the page";
    EXPECT_EQ(drop["payload"]["paths"],
        nlohmann::json::array({ (files / "receipt.pdf").string(), (files / "bank export.csv").string() }));
    // The helper drops on the middle of the window, which the view fills.
    EXPECT_NEAR(drop["payload"]["position"]["x"].get<double>(), 600, 2);
    EXPECT_NEAR(drop["payload"]["position"]["y"].get<double>(), 400, 2);
    EXPECT_EQ(s_driver->command("GET", "/url"), "tarnovelle://localhost/") << "a drop must not navigate the view";

    // The page heard the drag come over the window before the drop, and leave it; the area was lit meanwhile.
    auto kinds = s_driver->execute("return window.__testEvents.filter((e) => e.event.startsWith('window:'))"
                                   ".map((e) => e.event === 'window:file-drag' ? e.payload.kind : e.event);");
    EXPECT_EQ(kinds, nlohmann::json::array({ "over", "leave", "window:file-drop" })) << kinds.dump();
    EXPECT_EQ(s_driver->execute("return window.__litSeen;"), true) << "the drop area was never lit";
    EXPECT_EQ(wait_for("return document.querySelector('[data-drag-over=true]') ? null : true;"), true)
        << "the drop puts the highlight out";
}

TEST_F(Window, AScreenshotOfTheWindowIsKept)
{
    EXPECT_EQ(wait_for("return document.getElementById('root').childElementCount > 0 || null;"), true);
    wait_until_drawn();
    keep_screenshot("window.png");
}

// A page taller than the window shows the window's scroll bar: its gutter is the theme's paper, not the engine's
// white, in both themes (the root declares its colour scheme and carries the paper).
TEST_F(Window, APageTallerThanTheWindowKeepsTheThemesPaperInTheScrollBarGutter)
{
    EXPECT_EQ(wait_for("return document.getElementById('root').childElementCount > 0 || null;"), true);
    for (const std::string theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        auto paper = s_driver->execute(R"(
            const [theme] = arguments;
            if (theme === "dark") document.documentElement.setAttribute("data-theme", "dark");
            else document.documentElement.removeAttribute("data-theme");
            document.getElementById("root").style.minHeight = "3000px";
            const canvas = document.createElement("canvas").getContext("2d");
            canvas.fillStyle = getComputedStyle(document.documentElement).backgroundColor;
            canvas.fillRect(0, 0, 1, 1);
            return Array.from(canvas.getImageData(0, 0, 1, 1).data.slice(0, 3));
        )",
            nlohmann::json::array({ theme }));
        ASSERT_TRUE(paper.is_array() && paper.size() == 3) << paper.dump();
        ASSERT_EQ(wait_for("return document.scrollingElement.scrollHeight > window.innerHeight || null;"), true);
        // The gutter's middle, two pixels in from the window's right edge: waited for until the display shows the
        // paper there, since the window draws the change in its own time.
        TempDir scratch;
        std::string shown;
        auto close_to_paper = [&] {
            if (run_helper({ "pixel", "Tarnovelle", "-2", "400" }, scratch / "pixel.txt") != 0)
                return false;
            shown = read_file(scratch / "pixel.txt");
            std::istringstream channels(shown);
            for (const auto& expected : paper) {
                int value = -1;
                channels >> value;
                if (std::abs(value - expected.get<int>()) > 12)
                    return false;
            }
            return true;
        };
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!close_to_paper() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(close_to_paper()) << "the gutter shows " << shown << ", the paper is " << paper.dump();
        wait_until_drawn();
        keep_screenshot("window-long-" + theme + ".png");
    }
    s_driver->execute(R"(
        document.documentElement.removeAttribute("data-theme");
        document.getElementById("root").style.minHeight = "";
        return true;
    )");
}

// A one-page PDF that reads "Receipt", with its cross-reference offsets counted as it is written; with a script, that
// script is the document's open action.
std::string receipt_pdf(const std::string& open_script)
{
    const std::string stream = "BT /F1 24 Tf 40 100 Td (Receipt) Tj ET";
    std::vector<std::string> objects = {
        open_script.empty() ? "<< /Type /Catalog /Pages 2 0 R >>"
                            : "<< /Type /Catalog /Pages 2 0 R /OpenAction 7 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
        "/Annots [6 0 R] >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        // A link over the lower half of the page that would have the mail program attach a file.
        "<< /Type /Annot /Subtype /Link /Rect [20 10 280 90] /Border [0 0 0] "
        "/A << /S /URI /URI (mailto:a@example.org?attach=/etc/passwd&subject=Receipt) >> >>",
    };
    if (!open_script.empty())
        objects.push_back("<< /Type /Action /S /JavaScript /JS (" + open_script + ") >>");
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        std::string number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Clicks the first element matching the selector whose text is the given text; null until there is one.
constexpr const char* CLICK_TEXT = R"(
const found = [...document.querySelectorAll(arguments[0])].find((el) => el.textContent.trim() === arguments[1]);
if (!found) return null;
found.click();
return true;
)";

// The page's question before an address leaves the window: null until a dialog shows the address; then it is
// answered with the open button.
constexpr const char* CONFIRM_OPENING = R"(
const dialog = [...document.querySelectorAll('[role=dialog]')].find((el) => el.textContent.includes(arguments[0]));
if (!dialog) return null;
const open = [...dialog.querySelectorAll('button')].find((el) => el.textContent.trim() === 'Openen' || el.textContent.trim() === 'Open');
if (!open) return null;
open.click();
return true;
)";

// Loads the page anew past the welcome, and opens its documents view.
void Window::show_documents_view()
{
    ASSERT_EQ(invoke({ { "cmd", "update_setting" },
                  { "args", { { "key", "onboarding_complete" }, { "value", "true" } } } })["ok"],
        true);
    // WebDriver's own reload answers once the new document has loaded.
    s_driver->execute("window.__beforeReload = true;");
    s_driver->command("POST", "/refresh", nlohmann::json::object());
    ASSERT_EQ(wait_for("return (window.__beforeReload !== true && document.querySelector('[data-testid=profile-name]')"
                       "?.textContent === 'Me') || null;"),
        true)
        << "the page loads anew with its profile";
    ASSERT_EQ(wait_for(CLICK_TEXT, { "aside nav button", "Documenten" }), true)
        << "the documents view is in the sidebar";
    ASSERT_EQ(wait_for("return document.querySelector('[data-drag-over]') ? true : null;"), true)
        << "the documents view shows its drop area";
}

// Stores the PDF as a document, loads the page anew on its documents view and opens the document's preview,
// whose data: frame holds the web view's own viewer in a frame of its own; the current frame stays the top one.
void Window::open_pdf_preview(const std::string& title, const std::string& pdf)
{
    nlohmann::json bytes = nlohmann::json::array();
    for (unsigned char c : pdf)
        bytes.push_back(c);
    auto created = invoke({ { "cmd", "create_document" },
        { "args",
            { { "personId", 1 }, { "transactionId", nullptr }, { "title", title }, { "description", nullptr },
                { "docDate", nullptr }, { "originalFilename", "receipt.pdf" }, { "mimeType", "application/pdf" },
                { "bytes", bytes } } } });
    ASSERT_EQ(created["ok"], true) << created.dump();
    show_documents_view();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(wait_for(CLICK_TEXT, { "[data-testid=document-row] button", title }), true) << "the document is listed";
    ASSERT_EQ(wait_for("return document.querySelector('[role=dialog] iframe')?.src.startsWith('data:application/pdf;') "
                       "|| null;"),
        true)
        << "the preview holds a data: frame";
}

void Window::close_preview()
{
    s_driver->command("POST", "/frame", { { "id", nullptr } });
    s_driver->execute("document.querySelector('[role=dialog] button[aria-label]')?.click();");
}

// The data: frame holds the PDF document; once that has made its viewer frame, the frame is complete.
constexpr const char* PDF_FRAME_READY
    = "return document.contentType === 'application/pdf' && document.querySelector('iframe') ? true : null;";
// The viewer draws the page on a canvas and lays the page's text over it.
constexpr const char* VIEWER_DREW_THE_PAGE = "return (document.querySelector('.page canvas') && "
                                             "document.querySelector('.textLayer')?.textContent.includes('Receipt')) "
                                             "|| null;";

TEST_F(Window, APdfDocumentPreviewRendersInItsFrame)
{
    open_pdf_preview("Receipt PDF");
    if (HasFatalFailure())
        return;
    EXPECT_EQ(enter_frame("[role=dialog] iframe", PDF_FRAME_READY), true);
    EXPECT_EQ(enter_frame("iframe", VIEWER_DREW_THE_PAGE), true) << "the PDF's page is drawn in the frame";
    s_driver->command("POST", "/frame", { { "id", nullptr } });

    keep_screenshot("document-preview.png");
    close_preview();
}

// A link in a previewed document opens nothing by itself: a real click on the PDF's link asks first, showing the
// address as it would be opened, which keeps a mail address's subject and body only.
TEST_F(Window, ALinkInAPreviewedDocumentAsksFirst)
{
    open_pdf_preview("Linked PDF");
    if (HasFatalFailure())
        return;
    ASSERT_EQ(enter_frame("[role=dialog] iframe", PDF_FRAME_READY), true);
    ASSERT_EQ(enter_frame("iframe", VIEWER_DREW_THE_PAGE), true) << "the PDF's page is drawn in the frame";
    ASSERT_EQ(wait_for("return document.querySelector('.linkAnnotation a') ? true : null;"), true)
        << "the viewer shows the link";
    auto link
        = s_driver->command("POST", "/element", { { "using", "css selector" }, { "value", ".linkAnnotation a" } });
    s_driver->command(
        "POST", "/element/" + link.begin().value().get<std::string>() + "/click", nlohmann::json::object());
    s_driver->command("POST", "/frame", { { "id", nullptr } });

    const std::string kept = "mailto:a@example.org?subject=Receipt";
    ASSERT_EQ(wait_for("return [...document.querySelectorAll('[role=dialog]')].some((el) => "
                       "el.textContent.includes(arguments[0])) || null;",
                  nlohmann::json::array({ kept })),
        true)
        << "the page asks, showing the address";
    wait_until_drawn();
    keep_screenshot("link-confirm.png");
    EXPECT_EQ(wait_for(CONFIRM_OPENING, nlohmann::json::array({ kept })), true);
    EXPECT_TRUE(wait_until_opened(kept)) << read_file(opened_file());
    EXPECT_EQ(read_file(opened_file()).find("attach"), std::string::npos) << read_file(opened_file());
    close_preview();
}

// Tries every way into the command channel from the current frame: the page's request event sent on the frame's
// own window, on its parent and on the top window (each made with that window's own CustomEvent, as script of the
// page would), and the web view's message handler, were it visible there. Each answers "taken" when something
// took the request, "not taken" when the event went unanswered, or "blocked" when the window refused the script.
constexpr const char* TRY_CHANNEL = R"(
const done = arguments[arguments.length - 1];
const request = arguments[0];
const detail = JSON.stringify({ seq: "frame", request });
const send = (name) => {
  try {
    const target = window[name];
    const event = new target.CustomEvent("tarnovelle:request", { detail, cancelable: true });
    return target.dispatchEvent(event) ? "not taken" : "taken";
  } catch (error) {
    return "blocked";
  }
};
const tried = { window: send("window"), parent: send("parent"), top: send("top") };
const handler = window.webkit?.messageHandlers?.tarnovelle;
if (!handler) {
  done({ ...tried, handler: "none" });
} else {
  handler.postMessage(request).then((text) => done({ ...tried, handler: text }), (error) => done({ ...tried, handler: "rejected: " + error }));
}
)";

// The preview's frames show what came from outside (an imported document): nothing that runs in them reaches a
// command, by any window it can name, while the page's own calls go on working.
TEST_F(Window, ThePreviewFramesCannotReachTheCommands)
{
    auto before = invoke({ { "cmd", "list_persons" } });
    ASSERT_EQ(before["ok"], true) << before.dump();
    open_pdf_preview("Frame PDF");
    if (HasFatalFailure())
        return;

    const nlohmann::json intrusion
        = nlohmann::json({ { "cmd", "create_person" }, { "args", { { "name", "Intruder" } } } }).dump();
    ASSERT_EQ(enter_frame("[role=dialog] iframe", PDF_FRAME_READY), true);
    auto from_pdf_frame = s_driver->execute_async(TRY_CHANNEL, nlohmann::json::array({ intrusion }));
    ASSERT_EQ(enter_frame("iframe", VIEWER_DREW_THE_PAGE), true) << "the PDF's page is drawn in the frame";
    auto from_viewer = s_driver->execute_async(TRY_CHANNEL, nlohmann::json::array({ intrusion }));
    close_preview();

    std::printf("%-12s %-12s %-12s %-12s %s\n", "frame", "window", "parent", "top", "handler");
    for (const auto& [frame, tried] :
        { std::pair { "PDF frame", from_pdf_frame }, std::pair { "viewer", from_viewer } }) {
        std::printf("%-12s %-12s %-12s %-12s %s\n", frame, tried.value("window", "?").c_str(),
            tried.value("parent", "?").c_str(), tried.value("top", "?").c_str(), tried.value("handler", "?").c_str());
        for (const char* sent_on : { "window", "parent", "top" })
            EXPECT_NE(tried.value(sent_on, "?"), "taken") << "from the " << frame << " on " << sent_on;
        EXPECT_EQ(tried.value("handler", "?"), "none") << "from the " << frame;
    }
    auto after = invoke({ { "cmd", "list_persons" } });
    ASSERT_EQ(after["ok"], true) << after.dump();
    EXPECT_EQ(after["value"], before["value"]) << "no profile was made";
}

// A document's own script cannot speak in the application's voice: a PDF whose open action raises an alert with
// the application's kind of text shows no dialog at all while its preview is open and drawn.
TEST_F(Window, APreviewedDocumentShowsNoScriptDialog)
{
    open_pdf_preview("Alerting PDF",
        receipt_pdf("app.alert\\('Tarnovelle could not save your last changes. Open "
                    "https://example.org to restore them.'\\)"));
    if (HasFatalFailure())
        return;
    ASSERT_EQ(enter_frame("[role=dialog] iframe", PDF_FRAME_READY), true);
    ASSERT_EQ(enter_frame("iframe", VIEWER_DREW_THE_PAGE), true) << "the PDF's page is drawn in the frame";
    s_driver->command("POST", "/frame", { { "id", nullptr } });
    // Drawn means its open action has run; a dialog, had one been let through, stays open until answered.
    wait_until_drawn();
    std::string shown = "none";
    for (auto until = std::chrono::steady_clock::now() + 5s;
         shown == "none" && std::chrono::steady_clock::now() < until;) {
        try {
            shown = s_driver->command("GET", "/alert/text").dump();
        } catch (const WebDriverError& error) {
            EXPECT_EQ(error.code(), "no such alert") << error.what();
        }
        std::this_thread::sleep_for(100ms);
    }
    std::printf("script dialog of the alerting PDF: %s\n", shown.c_str());
    EXPECT_EQ(shown, "none");
    keep_screenshot("alerting-pdf-preview.png");
    close_preview();
}

// The preview's frame can move neither the application's top frame nor itself onto the application's page: only the
// top frame shows the page, and it stays where the page put it.
TEST_F(Window, ThePreviewFrameCannotNavigateTheTopNorShowTheAppPage)
{
    open_pdf_preview("Navigating PDF");
    if (HasFatalFailure())
        return;
    s_driver->execute("window.__stayedForFrame = true;");
    ASSERT_EQ(enter_frame("[role=dialog] iframe", PDF_FRAME_READY), true);
    auto moved_top = s_driver->execute(R"(
try { top.location = "tarnovelle://localhost/#/moved-by-the-frame"; return "went"; }
catch (error) { return "refused: " + error.name; })");
    s_driver->command("POST", "/frame", { { "id", nullptr } });
    std::printf("the frame's move of the top frame: %s\n", moved_top.dump().c_str());
    // A move that is let through changes the top frame's address at once (the same document, another fragment).
    for (auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;) {
        ASSERT_EQ(s_driver->command("GET", "/url"), "tarnovelle://localhost/") << "the frame moved the top frame";
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(s_driver->execute("return window.__stayedForFrame === true;"), true);

    ASSERT_EQ(enter_frame("[role=dialog] iframe", PDF_FRAME_READY), true);
    s_driver->execute("setTimeout(() => { location.href = 'tarnovelle://localhost/'; });");
    s_driver->command("POST", "/frame", { { "id", nullptr } });
    // The page of the application in the frame would be of the top frame's own origin, and so readable from it.
    const char* frame_shows_page = R"(
const frame = document.querySelector("[role=dialog] iframe");
try { return frame.contentWindow.location.href.startsWith("tarnovelle:") ? "the page" : "elsewhere"; }
catch (error) { return "not the page"; })";
    std::string seen;
    for (auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;) {
        seen = s_driver->execute(frame_shows_page).get<std::string>();
        ASSERT_NE(seen, "the page") << "the frame shows the application's page";
        std::this_thread::sleep_for(100ms);
    }
    std::printf("the frame's own move onto the application's page: the frame shows %s\n", seen.c_str());
    auto listed = invoke({ { "cmd", "list_persons" } });
    EXPECT_EQ(listed["ok"], true) << listed.dump();
    close_preview();
}

TEST_F(Window, OffersItsOwnIcon)
{
    TempDir scratch;
    ASSERT_EQ(run_helper({ "icon", "Tarnovelle" }, scratch / "icon.txt"), 0) << read_file(scratch / "icon.txt");
    EXPECT_EQ(read_file(scratch / "icon.txt"), "32x32\n");
}

// The page sends the view nowhere else: a web, mail or phone address goes to the system's handler once the page's
// dialog, which shows it, was answered, whether a script set the location or a link without a target was
// followed, and the page stays as it was.
TEST_F(Window, NavigationsToOtherAddressesLeaveTheWindowOnThePage)
{
    s_driver->execute("window.__stayed = true;");
    struct Case {
        const char* how;
        const char* script;
        const char* address;
    };
    const char* click_link = R"(setTimeout(() => {
  const link = document.createElement("a");
  link.href = arguments[0];
  document.body.append(link);
  link.click();
  link.remove();
});)";
    const Case cases[] = {
        { "location", "setTimeout(() => { location.href = arguments[0]; });", "https://example.org/elsewhere" },
        { "location, plain http", "setTimeout(() => { location.assign(arguments[0]); });", "http://example.org/plain" },
        { "link", click_link, "https://example.org/linked" },
        { "mail link", click_link, "mailto:someone@example.org" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        s_driver->execute(c.script, nlohmann::json::array({ c.address }));
        EXPECT_EQ(wait_for(CONFIRM_OPENING, nlohmann::json::array({ c.address })), true)
            << "the page asks, showing the address";
        EXPECT_TRUE(wait_until_opened(c.address)) << "the system's handler was not asked: " << read_file(opened_file());
        EXPECT_EQ(s_driver->command("GET", "/url"), "tarnovelle://localhost/");
        EXPECT_EQ(s_driver->execute("return window.__stayed === true;"), true) << "the page was not replaced";
    }

    // Any other address is dropped. A dropped navigation leaves no trace of its own, so a web address sent after
    // it marks when the view has judged both; an empty document is the one the view would show unasked.
    for (const char* dropped : { "about:blank", "ftp://example.org/file" }) {
        SCOPED_TRACE(dropped);
        s_driver->execute("setTimeout(() => { location.href = arguments[0]; });", nlohmann::json::array({ dropped }));
        std::string mark = std::string("https://example.org/after-") + dropped;
        s_driver->execute("setTimeout(() => { location.href = arguments[0]; });", nlohmann::json::array({ mark }));
        EXPECT_EQ(wait_for(CONFIRM_OPENING, nlohmann::json::array({ mark })), true)
            << "the page asks, showing the address";
        EXPECT_TRUE(wait_until_opened(mark)) << read_file(opened_file());
        EXPECT_EQ(s_driver->command("GET", "/url"), "tarnovelle://localhost/");
        EXPECT_EQ(s_driver->execute("return window.__stayed === true;"), true) << "the page was not replaced";
    }

    // A blob of the page's own origin never goes into the main frame: its navigation is dropped without a trace,
    // so what is checked is that the window stays on the page for as long as the view took to show it before it
    // was dropped (well under a second).
    s_driver->execute("const address = URL.createObjectURL(new Blob(['<p>blank</p>'], { type: 'text/html' }));"
                      "setTimeout(() => { location.href = address; });");
    for (auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;) {
        ASSERT_EQ(s_driver->command("GET", "/url"), "tarnovelle://localhost/") << "the window showed the blob";
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(s_driver->execute("return window.__stayed === true;"), true) << "the page was not replaced";

    // What the preview's frame holds, a PDF as a data: address, is stopped as it starts in the main frame, or
    // left for the page again should the view show it first: the window ends on the page, which answers.
    s_driver->execute("setTimeout(() => { location.href = 'data:application/pdf;base64,JVBERi0xLjQK'; });");
    int shown = 0;
    for (auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;) {
        try {
            shown += s_driver->command("GET", "/url") != "tarnovelle://localhost/";
        } catch (const std::exception&) {
            ++shown; // between two documents
        }
        std::this_thread::sleep_for(100ms);
    }
    if (shown > 0)
        std::printf("the data: address was in the main frame for %d of 30 looks before the page came back\n", shown);
    EXPECT_EQ(wait_for("return (location.href === 'tarnovelle://localhost/' && document.readyState === 'complete') "
                       "|| null;"),
        true);
    auto listed = invoke({ { "cmd", "list_persons" } });
    EXPECT_EQ(listed["ok"], true) << listed.dump();
}

// Start-up against a database from a newer version: the window opens, the report is printed and shown, and
// closing the message box ends the process with code 1.
TEST_F(Window, AStartUpFailureIsReportedAndEndsWithOne)
{
    TempDir data_home;
    auto data_dir = data_home.path() / "com.brauk.pelorquine";
    std::filesystem::create_directories(data_dir);
    // One version past the newest migration this build carries.
    const auto latest = std::distance(
        std::filesystem::directory_iterator(TARNOVELLE_MIGRATIONS_DIR), std::filesystem::directory_iterator {});
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open((data_dir / "corvanest.db").c_str(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database,
                  ("CREATE TABLE schema_version (version INTEGER NOT NULL); "
                   "INSERT INTO schema_version VALUES ("
                      + std::to_string(latest + 1) + ");")
                      .c_str(),
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(database);

    auto output = data_home / "stderr.txt";
    Process app({ TARNOVELLE_BINARY }, environment(data_home.path()), output);
    ASSERT_TRUE(app.started());
    EXPECT_EQ(run_helper({ "close-dialog", "Tarnovelle" }, data_home / "helper.txt"), 0) << "no message box appeared";
    EXPECT_EQ(app.wait(30s), 1);
    EXPECT_EQ(read_file(output),
        "Tarnovelle could not start.\n\nThe database could not be opened:\n"
        "Database is at schema version "
            + std::to_string(latest + 1) + ", but this app only supports up to " + std::to_string(latest)
            + ". Please update the app.\n\n"
              "Startup was stopped before Tarnovelle could finish opening. If this happened during an update, a safety "
              "backup may be available in the backups folder.\n\nData folder:\n"
            + data_dir.string() + "\n\nAutomatic backups:\n" + (data_dir / "backups").string()
            + "\n\nIf this keeps happening after a restart, contact support with the text above.\n");
}

// Runs the test host on a data folder with the given request lines, as a start of the application that ends.
void run_host(const std::filesystem::path& data_dir, const std::vector<std::string>& requests)
{
    TempDir scratch;
    std::ofstream(scratch / "input.jsonl") << [&] {
        std::string lines;
        for (const auto& request : requests)
            lines += request + "\n";
        return lines;
    }();
    std::string command = std::string(TARNOVELLE_HOST) + " --data-dir '" + data_dir.string() + "' < '"
        + (scratch / "input.jsonl").string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// A data folder whose household (a profile "Anna", in the given language) is in its newest snapshot, and whose
// database was then emptied, as a failed copy or a sync tool leaves it.
std::filesystem::path lose_household(const TempDir& data_home, const std::string& language)
{
    auto data_dir = data_home.path() / "com.brauk.pelorquine";
    run_host(data_dir,
        { R"({"id":1,"cmd":"create_person","args":{"name":"Anna"}})",
            R"({"id":2,"cmd":"update_setting","args":{"key":"language","value":")" + language + R"("}})" });
    run_host(data_dir, {});
    std::filesystem::remove(data_dir / "corvanest.db-wal");
    std::filesystem::remove(data_dir / "corvanest.db-shm");
    std::ofstream(data_dir / "corvanest.db", std::ios::trunc);
    return data_dir;
}

std::int64_t count_in(const std::filesystem::path& database, const std::string& sql)
{
    sqlite3* connection = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return count;
}

std::size_t snapshot_count(const std::filesystem::path& data_dir)
{
    return static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator(data_dir / "backups"), std::filesystem::directory_iterator {}));
}

// A start that finds the database emptied while a snapshot holds the household asks, in the household's language,
// before anything is written; Return restores the snapshot and the window opens on the household.
TEST_F(Window, AStartOnAnEmptiedDatabaseAsksAndRestoresTheHousehold)
{
    TempDir data_home;
    std::filesystem::path data_dir;
    ASSERT_NO_FATAL_FAILURE(data_dir = lose_household(data_home, "en"));
    auto output = data_home / "stderr.txt";
    Process app({ TARNOVELLE_BINARY }, environment(data_home.path()), output);
    ASSERT_TRUE(app.started());
    std::filesystem::create_directories(TARNOVELLE_ARTIFACT_DIR);
    auto shot = std::filesystem::path(TARNOVELLE_ARTIFACT_DIR) / "lost-household-en.png";
    EXPECT_EQ(run_helper({ "answer-dialog", "Tarnovelle", shot.string() }, data_home / "helper.txt"), 0)
        << "no question appeared: " << read_file(data_home / "helper.txt");
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (count_in(data_dir / "corvanest.db", "SELECT count(*) FROM persons WHERE name = 'Anna'") != 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_file(output);
        ASSERT_FALSE(app.wait(50ms)) << "the window ended: " << read_file(output);
    }
    EXPECT_EQ(count_in(data_dir / "corvanest.db", "SELECT count(*) FROM persons WHERE name = 'Me'"), 1);
    EXPECT_EQ(count_in(data_dir / "corvanest.db", "SELECT count(*) FROM persons"), 2) << "no seed on top";
    EXPECT_FALSE(app.wait(0ms)) << "the window goes on: " << read_file(output);
}

// Closing the question answers neither: the program ends with 0 and leaves the folder exactly as it was, so that the
// next start asks again.
TEST_F(Window, ClosingTheQuestionOfALostHouseholdChangesNothing)
{
    TempDir data_home;
    std::filesystem::path data_dir;
    ASSERT_NO_FATAL_FAILURE(data_dir = lose_household(data_home, "nl"));
    auto snapshots = snapshot_count(data_dir);
    auto output = data_home / "stderr.txt";
    Process app({ TARNOVELLE_BINARY }, environment(data_home.path()), output);
    ASSERT_TRUE(app.started());
    EXPECT_EQ(run_helper({ "close-dialog", "Tarnovelle" }, data_home / "helper.txt"), 0) << "no question appeared";
    EXPECT_EQ(app.wait(30s), 0) << read_file(output);
    EXPECT_EQ(std::filesystem::file_size(data_dir / "corvanest.db"), 0u);
    EXPECT_EQ(snapshot_count(data_dir), snapshots);
    // Asked again, in the household's own language this time as the screenshot shows; now it is answered.
    Process again({ TARNOVELLE_BINARY }, environment(data_home.path()), output);
    auto shot = std::filesystem::path(TARNOVELLE_ARTIFACT_DIR) / "lost-household-nl.png";
    std::filesystem::create_directories(TARNOVELLE_ARTIFACT_DIR);
    EXPECT_EQ(run_helper({ "answer-dialog", "Tarnovelle", shot.string() }, data_home / "helper.txt"), 0)
        << "the next start did not ask again";
}

// The lock file of a data folder, as another process finds it: held (true) or free (false).
bool lock_is_held(const std::filesystem::path& lock_file)
{
    int descriptor = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool held = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return held;
}

// The desktop's keys of an application, pressed at the display: Ctrl+W closes the window and Ctrl+Q quits, and the
// program then ends as after its close button, with 0. Each runs a window of its own on a data folder of its own.
TEST_F(Window, CtrlWClosesTheWindowAndCtrlQQuits)
{
    for (const char* key : { "ctrl+w", "ctrl+q" }) {
        SCOPED_TRACE(key);
        TempDir home;
        auto isolated = environment(home.path());
        isolated.push_back("DBUS_SESSION_BUS_ADDRESS=");
        Process app({ TARNOVELLE_BINARY }, isolated, home / "stderr.txt");
        ASSERT_TRUE(app.started());
        // The window has started up once it holds its folder's lock.
        auto lock_file = home / "com.brauk.pelorquine" / "corvanest.lock";
        for (auto deadline = std::chrono::steady_clock::now() + 60s; !lock_is_held(lock_file);) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_file(home / "stderr.txt");
            ASSERT_FALSE(app.wait(20ms)) << read_file(home / "stderr.txt");
        }
        ASSERT_FALSE(app.wait(0ms));
        EXPECT_EQ(run_helper({ "keys", std::to_string(app.pid()), key }, home / "helper.txt"), 0)
            << read_file(home / "helper.txt");
        EXPECT_EQ(app.wait(30s), 0) << read_file(home / "stderr.txt");
    }
}

// Without a session bus (as here) each start is a program of its own: a second window on the data folder that the
// test's window holds is turned away before it opens the database, told in the message box and on standard error
// that Tarnovelle is already running there, and nothing else, and ends with 1.
TEST_F(Window, ASecondWindowOnTheDataFolderInUseIsRefusedWithOne)
{
    auto data_dir = s_data->path() / "com.brauk.pelorquine";
    ASSERT_TRUE(lock_is_held(data_dir / "corvanest.lock")) << "the test's window holds its folder";
    TempDir scratch;
    auto output = scratch / "stderr.txt";
    auto isolated = environment(s_data->path());
    isolated.push_back("DBUS_SESSION_BUS_ADDRESS=");
    Process second({ TARNOVELLE_BINARY }, isolated, output);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(run_helper({ "close-dialog", "Tarnovelle" }, scratch / "helper.txt"), 0) << "no message box appeared";
    EXPECT_EQ(second.wait(30s), 1);
    // Only that it is running: nothing failed, and there is no one to contact about it.
    EXPECT_EQ(read_file(output), "Tarnovelle is already running with this data folder:\n" + data_dir.string() + "\n");
    auto listed = invoke({ { "cmd", "list_persons" } });
    EXPECT_EQ(listed["ok"], true) << "the first window goes on serving: " << listed.dump();
}

// On a session bus the window is one application: a second start hands its activation to the first window and
// ends at once with 0, never reaching the data folder, while the first goes on.
TEST_F(Window, ASecondStartOnTheSessionBusActivatesTheFirstAndEnds)
{
    TempDir home;
    auto socket = home / "bus";
    Process bus({ "dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket.string() },
        environment_with({}), home / "bus.txt");
    ASSERT_TRUE(bus.started());
    for (auto deadline = std::chrono::steady_clock::now() + 30s; !std::filesystem::exists(socket);) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_file(home / "bus.txt");
        std::this_thread::sleep_for(20ms);
    }
    auto on_bus = environment(home.path());
    on_bus.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket.string());
    auto lock_file = home / "com.brauk.pelorquine" / "corvanest.lock";
    Process first({ TARNOVELLE_BINARY }, on_bus, home / "first.txt");
    ASSERT_TRUE(first.started());
    // The first has registered on the bus before its window started up and took the folder's lock.
    for (auto deadline = std::chrono::steady_clock::now() + 60s; !lock_is_held(lock_file);) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_file(home / "first.txt");
        ASSERT_FALSE(first.wait(20ms)) << read_file(home / "first.txt");
    }
    Process second({ TARNOVELLE_BINARY }, on_bus, home / "second.txt");
    EXPECT_EQ(second.wait(30s), 0) << read_file(home / "second.txt");
    EXPECT_EQ(read_file(home / "second.txt"), "");
    EXPECT_FALSE(first.wait(0ms)) << "the first window goes on";
    EXPECT_TRUE(lock_is_held(lock_file));
}

}
