/*
 * Turns the constants set at build time into one AppConfig and answers the questions the shell
 * asks about it: which page to load, under which content security policy, which operations a name
 * grants and which addresses may be opened. build() checks what it can before handing the
 * configuration out, and reports a bad version as text. A development build then replaces the page
 * address and the policy. The policy stays a list of directives until content_security_policy
 * joins it, so that script sources can still be added.
 */
#include "lib/app_config.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace app_config {

namespace {

// The version, the release feed and the public half of the key its packages are signed with, all set when the
// program is built; the secret half stays with whoever builds the releases.
#include "lib/app_config_build.inc"

std::optional<int> parse_version_part(std::string_view part)
{
    // "0" passes, while "", "01" and "+1" do not. The digit test also refuses whatever trails the
    // patch number, as in "3-beta".
    if (part.empty() || (part.size() > 1 && part.front() == '0')
        || !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Only digits get this far, so what can still fail is the size: 2147483648 does not fit a
    // 32-bit int.
    if (error != std::errc {} || end != part.data() + part.size())
        return std::nullopt;
    return value;
}

// The release policy, directive by directive. WebKitGTK refuses to show a blob: frame (the document preview)
// in a page that carries frame-ancestors 'none', so that directive is left out; the window never loads a
// remote page that could frame this one.
std::vector<PolicyDirective> release_policy()
{
    // Images and connections name the page origin besides 'self'; a directive that is present
    // replaces default-src for its kind of load rather than adding to it.
    const std::string origin(PAGE_ORIGIN);
    return {
        { "default-src", { "'self'" } },
        { "script-src", { "'self'" } },
        { "style-src", { "'self'", "'unsafe-inline'" } },
        { "img-src", { "'self'", "data:", "blob:", "asset:", origin } },
        { "font-src", { "'self'", "data:" } },
        { "connect-src", { "'self'", "ipc:", origin } },
        { "object-src", { "'none'" } },
        { "base-uri", { "'self'" } },
        { "frame-src", { "'self'", "blob:", "data:" } },
    };
}

#ifdef TARNOVELLE_DEV_BUILD
// The development server (Vite, started by `make dev`) and the policy its page runs under: the server's inline
// scripts and styles, its module evaluation and its hot-reload socket, on any local port.
constexpr std::string_view DEV_SERVER = "http://localhost:1420/";

std::vector<PolicyDirective> development_policy()
{
    // Scripts, styles, fonts, connections and frames have no directive of their own here and fall
    // back to default-src. With no script-src, content_security_policy adds none of its script
    // sources; a hash or nonce among them would make the browser ignore 'unsafe-inline'.
    const std::string origin(PAGE_ORIGIN);
    return {
        { "default-src",
            { "'self'", "'unsafe-inline'", "'unsafe-eval'", "data:", "blob:", "ws:", "wss:", "http://localhost:*",
                "asset:", origin, "ipc:" } },
        { "img-src", { "'self'", "data:", "blob:", "asset:", origin } },
    };
}

// "http://localhost:PORT/" with a decimal port from 1 to 65535.
bool is_local_server_url(std::string_view url)
{
    constexpr std::string_view prefix = "http://localhost:";
    if (!url.starts_with(prefix) || !url.ends_with("/"))
        return false;
    auto port_text = url.substr(prefix.size(), url.size() - prefix.size() - 1);
    int port = 0;
    auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The end test refuses "80a" and "1420/x", where from_chars stops early without an error; the
    // range refuses "0", "-5" and "65536".
    return !port_text.empty() && error == std::errc {} && end == port_text.data() + port_text.size() && port >= 1
        && port <= 65535;
}
#endif

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    return std::ranges::equal(text.substr(0, prefix.size()), prefix,
        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
}

}

std::optional<SemanticVersion> parse_version(std::string_view text)
{
    auto first_dot = text.find('.');
    if (first_dot == std::string_view::npos)
        return std::nullopt;
    auto second_dot = text.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos)
        return std::nullopt;
    auto major = parse_version_part(text.substr(0, first_dot));
    auto minor = parse_version_part(text.substr(first_dot + 1, second_dot - first_dot - 1));
    auto patch = parse_version_part(text.substr(second_dot + 1));
    if (!major || !minor || !patch)
        return std::nullopt;
    return SemanticVersion { *major, *minor, *patch };
}

std::string_view version()
{
    return VERSION;
}

std::expected<AppConfig, std::string> build()
{
    // Parsed before anything is assembled, so a configuration that is handed out always has a
    // numeric version beside its text.
    auto version = parse_version(VERSION);
    if (!version)
        return std::unexpected("the version " + std::string(VERSION) + " is not a semantic version");
    AppConfig config {
        .product_name = std::string(PRODUCT_NAME),
        .version = *version,
        .version_text = std::string(VERSION),
        .identifier = std::string(IDENTIFIER),
        .package_name = "corvanest-app",
        .package_description = "Tarnovelle \u2014 personal budget management by Brauk",
        .package_authors = "Brauk",
        .window = { .label = "main",
            .title = std::string(PRODUCT_NAME),
            .content = "index.html",
            .width = 1200,
            .height = 800,
            .min_width = 900,
            .min_height = 600,
            .file_drop = true },
        .security_policy = release_policy(),
        .update = { .endpoint = std::string(UPDATE_ENDPOINT), .public_key = std::string(UPDATE_PUBLIC_KEY) },
        .dev_url = std::nullopt,
    };
#ifdef TARNOVELLE_DEV_BUILD
    if (!is_local_server_url(DEV_SERVER))
        return std::unexpected("the development address " + std::string(DEV_SERVER) + " is not a local server URL");
    // Address and policy change together: the release policy's script-src would block the inline
    // scripts of the server's page.
    config.dev_url = std::string(DEV_SERVER);
    config.security_policy = development_policy();
#endif
    return config;
}

std::string page_address(const AppConfig& config)
{
    // The slash is added to the origin only; a development address already ends in one, as
    // is_local_server_url demands.
    return config.dev_url.value_or(std::string(PAGE_ORIGIN) + "/");
}

std::string content_security_policy(const AppConfig& config, std::span<const std::string_view> script_sources)
{
    std::string policy;
    for (const auto& directive : config.security_policy) {
        // The separator goes before every directive but the first, giving "default-src 'self';
        // script-src 'self'; ..." with nothing trailing.
        if (!policy.empty())
            policy += "; ";
        policy += directive.name;
        for (const auto& source : directive.sources)
            policy.append(" ").append(source);
        // Extra sources go right behind the directive's own, before the next separator, so they
        // belong to script-src alone.
        if (directive.name == "script-src")
            for (auto source : script_sources)
                policy.append(" ").append(source);
    }
    return policy;
}

std::optional<ShellOperation> find_shell_operation(std::string_view name)
{
    // A name is granted only by an exact, case-sensitive match with this table. The array size
    // must grow with each new entry and never exceed their number, since a spare element would
    // hold an empty name that an empty request matches.
    static constexpr std::array<std::pair<std::string_view, ShellOperation>, 5> GRANTED = { {
        { "shell:version", ShellOperation::Version },
        { "shell:relaunch", ShellOperation::Relaunch },
        { "shell:open_url", ShellOperation::OpenUrl },
        { "shell:update_check", ShellOperation::UpdateCheck },
        { "shell:update_install", ShellOperation::UpdateInstall },
    } };
    for (const auto& [granted, operation] : GRANTED)
        if (granted == name)
            return operation;
    return std::nullopt;
}

std::string operation_not_allowed_text(std::string_view name)
{
    return "Command " + std::string(name) + " not allowed";
}

bool opener_admits(std::string_view url)
{
    // Each pattern runs through its colon, so "telnet:" does not pass as "tel:". New ones must be
    // in lower case for the comparison to work.
    static constexpr std::array<std::string_view, 4> PATTERNS = { "http://", "https://", "mailto:", "tel:" };
    return std::ranges::any_of(
        PATTERNS, [&](std::string_view prefix) { return starts_with_ignoring_case(url, prefix); });
}

}
