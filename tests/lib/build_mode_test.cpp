// The development address and the development policy exist in a development build only: the release program
// must hold neither, not even as unused text, and its window opens the embedded page.

#include "lib/app_config.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.hpp"

namespace {

// Texts only the development address and the development policy contain.
const std::vector<std::string> DEVELOPMENT_TEXTS = { "localhost:1420", "http://localhost:*", "'unsafe-eval'" };

#ifndef TARNOVELLE_DEV_BUILD

TEST(ReleaseBuild, TheProgramHoldsNeitherTheDevelopmentAddressNorItsPolicy)
{
    const std::string program = test_files::read(TARNOVELLE_APP_PATH);
    ASSERT_GT(program.size(), 1'000'000u) << "the program at " << TARNOVELLE_APP_PATH << " was not read";
    for (const auto& text : DEVELOPMENT_TEXTS) {
        SCOPED_TRACE(text);
        EXPECT_EQ(program.find(text), std::string::npos);
    }
}

TEST(ReleaseBuild, TheWindowOpensTheEmbeddedPageUnderTheReleasePolicy)
{
    auto config = app_config::build();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->dev_url, std::nullopt);
    EXPECT_EQ(app_config::page_address(*config), "tarnovelle://localhost/");
    const auto policy = app_config::content_security_policy(*config, {});
    for (const auto& text : DEVELOPMENT_TEXTS) {
        SCOPED_TRACE(text);
        EXPECT_EQ(policy.find(text), std::string::npos);
    }
}

#else

TEST(DevelopmentBuild, TheWindowOpensTheDevelopmentServerUnderTheDevelopmentPolicy)
{
    auto config = app_config::build();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(app_config::page_address(*config), "http://localhost:1420/");
    EXPECT_EQ(app_config::content_security_policy(*config, {}),
        "default-src 'self' 'unsafe-inline' 'unsafe-eval' data: blob: ws: wss: http://localhost:* asset: "
        "tarnovelle://localhost ipc:; img-src 'self' data: blob: asset: tarnovelle://localhost");
    const std::string program = test_files::read(TARNOVELLE_APP_PATH);
    for (const auto& text : DEVELOPMENT_TEXTS) {
        SCOPED_TRACE(text);
        EXPECT_NE(program.find(text), std::string::npos);
    }
}

#endif

}
