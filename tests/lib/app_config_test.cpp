/*
 * Checks the configuration the program is built with and the small rules that go with it. The
 * first tests build a configuration and compare its fields and the content security policy made
 * from it with exact texts. The later ones need no configuration: they feed accepted and refused
 * texts to the version parser, the shell operation lookup and the opener's address check, so a
 * rule that becomes looser or stricter shows up as a named case.
 */
#include "lib/app_config.hpp"

#include <array>

#include <gtest/gtest.h>

namespace {

TEST(AppConfig, IdentityAndWindow)
{
    auto config = app_config::build();
    // Stops here with the build's own error text, since the lines below dereference the result.
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ(config->product_name, "Tarnovelle");
    // The version is the project's (the ctest versions_agree checks it against the page's); here it is read whole.
    EXPECT_EQ(config->version_text, app_config::version());
    // Joining the three parsed numbers must give the text back, so a version text with a suffix or
    // a leading zero would fail here.
    EXPECT_EQ(std::to_string(config->version.major) + "." + std::to_string(config->version.minor) + "."
            + std::to_string(config->version.patch),
        config->version_text);
    EXPECT_EQ(config->identifier, "com.brauk.pelorquine");
    EXPECT_EQ(config->package_description, "Tarnovelle \u2014 personal budget management by Brauk");
    EXPECT_EQ(config->window.label, "main");
    EXPECT_EQ(config->window.title, "Tarnovelle");
    EXPECT_EQ(config->window.content, "index.html");
    EXPECT_EQ(config->window.width, 1200);
    EXPECT_EQ(config->window.height, 800);
    EXPECT_EQ(config->window.min_width, 900);
    EXPECT_EQ(config->window.min_height, 600);
    EXPECT_TRUE(config->window.file_drop);
}

// A packager sets the release feed and its key as CMake cache variables; the program carries what the build's
// cache holds, whatever it is.
TEST(AppConfig, TheUpdateFeedAndKeyAreTheBuildsCacheValues)
{
    auto config = app_config::build();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->update.endpoint, TARNOVELLE_CONFIGURED_UPDATE_ENDPOINT);
    EXPECT_EQ(config->update.public_key, TARNOVELLE_CONFIGURED_UPDATE_PUBLIC_KEY);
}

TEST(AppConfig, PolicyWithScriptHashesAndWithoutFrameAncestors)
{
    auto config = app_config::build();
    ASSERT_TRUE(config.has_value());
    // The hashes are expected in this order, straight after 'self' in script-src and in no other
    // directive.
    const std::array<std::string_view, 2> hashes = { "'sha256-AAAA'", "'sha256-BBBB'" };
    EXPECT_EQ(app_config::content_security_policy(*config, hashes),
        "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data: blob: asset: tarnovelle://localhost; font-src 'self' data:; "
        "connect-src 'self' ipc: tarnovelle://localhost; object-src 'none'; base-uri 'self'; frame-src 'self' blob: "
        "data:");
    // An empty list of hashes is allowed too; the policy is searched for the directive's name
    // alone, whatever its value.
    EXPECT_EQ(app_config::content_security_policy(*config, {}).find("frame-ancestors"), std::string::npos);
}

TEST(AppConfig, SemanticVersions)
{
    for (std::string_view accepted : { "0.9.1", "1.0.0", "10.20.30" }) {
        SCOPED_TRACE(accepted);
        EXPECT_TRUE(app_config::parse_version(accepted).has_value());
    }
    // Exactly three numbers are taken: two or four parts, an empty part, a leading zero as in 01,
    // a sign, a letter or a trailing space each make the text no version.
    for (std::string_view refused : { "", "0.9", "0.9.1.2", "01.9.1", "0.9.x", "0..1", "-1.0.0", "0.9.1 " }) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(app_config::parse_version(refused).has_value());
    }
}

TEST(AppConfig, OnlyTheGrantedShellOperations)
{
    EXPECT_EQ(app_config::find_shell_operation("shell:version"), app_config::ShellOperation::Version);
    EXPECT_EQ(app_config::find_shell_operation("shell:relaunch"), app_config::ShellOperation::Relaunch);
    EXPECT_EQ(app_config::find_shell_operation("shell:open_url"), app_config::ShellOperation::OpenUrl);
    EXPECT_EQ(app_config::find_shell_operation("shell:update_check"), app_config::ShellOperation::UpdateCheck);
    EXPECT_EQ(app_config::find_shell_operation("shell:update_install"), app_config::ShellOperation::UpdateInstall);
    // The name must match whole and in its own case: a trailing space, a capital V, the bare
    // prefix and the name without its prefix all find nothing.
    for (std::string_view refused : { "shell:exit", "shell:set_size", "shell:set_title", "shell:open_path",
             "shell:Version", "shell:version ", "shell:", "version" }) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(app_config::find_shell_operation(refused).has_value());
    }
    EXPECT_EQ(app_config::operation_not_allowed_text("shell:exit"), "Command shell:exit not allowed");
}

TEST(AppConfig, OpenerAdmitsWebMailAndPhoneLinksOnly)
{
    // The scheme is compared without regard to case, as the last address shows.
    for (std::string_view admitted : { "https://example.org/x", "http://example.org", "mailto:someone@example.org",
             "tel:+31201234567", "HTTPS://EXAMPLE.ORG" }) {
        SCOPED_TRACE(admitted);
        EXPECT_TRUE(app_config::opener_admits(admitted));
    }
    // A known scheme name is not enough: "http:example.org" lacks the slashes and "https" lacks
    // even the colon.
    for (std::string_view refused : { "ftp://example.org", "file:///etc/passwd", "javascript:alert(1)",
             "tarnovelle://localhost/", "http:example.org", "data:text/html,x", "", "https" }) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(app_config::opener_admits(refused));
    }
}

}
