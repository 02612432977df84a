#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The application's compiled-in configuration: who it is, its one window, the page's security policy and what
// the page may ask of the shell beyond the application's own commands. It is fixed at build time; nothing
// changes it at run time, and user preferences live in the settings table instead.
namespace app_config {

inline constexpr std::string_view PRODUCT_NAME = "Tarnovelle";
inline constexpr std::string_view IDENTIFIER = "com.brauk.pelorquine";
// The page is served from this origin; its index is the window's content.
inline constexpr std::string_view PAGE_SCHEME = "tarnovelle";
inline constexpr std::string_view PAGE_ORIGIN = "tarnovelle://localhost";

// The project's version, which the build takes from the top-level CMakeLists.txt.
[[nodiscard]] std::string_view version();

struct SemanticVersion {
    int major;
    int minor;
    int patch;
};

struct WindowConfig {
    std::string label;
    std::string title;
    std::string content; // the page path the window shows
    int width;
    int height;
    int min_width;
    int min_height;
    bool file_drop;
};

struct PolicyDirective {
    std::string name;
    std::vector<std::string> sources;
};

// Where the self-update service looks for releases and the key their packages must be signed with.
struct UpdateConfig {
    std::string endpoint; // the release feed, an HTTPS address
    std::string public_key; // the base64 text of a minisign public-key file
};

struct AppConfig {
    std::string product_name;
    SemanticVersion version;
    std::string version_text;
    std::string identifier;
    std::string package_name;
    std::string package_description;
    std::string package_authors;
    WindowConfig window;
    std::vector<PolicyDirective> security_policy;
    UpdateConfig update;
    // A development build only (configured with TARNOVELLE_DEV): the local development server the window loads
    // the page from, with hot reload, instead of the embedded assets; security_policy is then the looser
    // development policy. A release build holds neither.
    std::optional<std::string> dev_url;
};

// Builds the record, parsing its version; the reason when that fails.
[[nodiscard]] std::expected<AppConfig, std::string> build();

// The address the window opens and the one page whose main frame reaches the commands: the development server
// in a development build, else the embedded page at "tarnovelle://localhost/".
[[nodiscard]] std::string page_address(const AppConfig& config);

// "MAJOR.MINOR.PATCH" with decimal parts and no leading zeros.
[[nodiscard]] std::optional<SemanticVersion> parse_version(std::string_view text);

// The Content-Security-Policy of every HTML answer: the configured directives in order, the given script
// sources (the build's "'sha256-…'" hashes) added to script-src after its own sources.
[[nodiscard]] std::string content_security_policy(
    const AppConfig& config, std::span<const std::string_view> script_sources);

// The shell's built-in operations the page may call, by their channel names ("shell:version", ...). Every other
// "shell:" name is refused.
enum class ShellOperation { Version, Relaunch, OpenUrl, UpdateCheck, UpdateInstall };
inline constexpr std::string_view SHELL_PREFIX = "shell:";
[[nodiscard]] std::optional<ShellOperation> find_shell_operation(std::string_view name);
// "Command {name} not allowed": the answer to a built-in operation outside the grant.
[[nodiscard]] std::string operation_not_allowed_text(std::string_view name);

// Whether the system's handler may be asked to open the address: "http://…", "https://…", "mailto:…" and
// "tel:…" only, the scheme compared without regard to letter case.
[[nodiscard]] bool opener_admits(std::string_view url);

}
