/*
 * Checks how window drag events and dropped URI lists become the set of paths that DroppedPaths
 * admits, and what the page is told about them. The recording tests make real files in a TempDir,
 * feed drops through handle_window_event or record_uri_drop, then probe the set with consume. The
 * payload and URI list tests work on values alone and touch no files.
 */
#include "lib/window_events.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace {

using window_events::DragEvent;
using window_events::DragKind;

std::filesystem::path touch(const TempDir& dir, const std::string& name)
{
    auto path = dir / name;
    // The stream is a temporary, closed at the end of this statement, so the file exists on disk
    // before its path is handed to a drop.
    std::ofstream(path) << "x";
    return path;
}

TEST(WindowEvents, OnlyTheDropReplacesTheRecordedPaths)
{
    TempDir dir;
    auto first = touch(dir, "a.pdf");
    auto second = touch(dir, "b.pdf");
    auto third = touch(dir, "c.pdf");
    DroppedPaths dropped;

    window_events::handle_window_event(dropped, { DragKind::Dropped, { first, second }, 10, 20 });
    // These events carry the third path, which exists, so only their kind can keep it out of the
    // set.
    for (auto kind : { DragKind::Entered, DragKind::Over, DragKind::Left })
        window_events::handle_window_event(dropped, { kind, { third }, 1, 1 });
    EXPECT_FALSE(dropped.consume(third.string()).has_value()) << "a drag that is not dropped records nothing";
    EXPECT_TRUE(dropped.consume(first.string()).has_value());

    window_events::handle_window_event(dropped, { DragKind::Dropped, { third }, 0, 0 });
    EXPECT_FALSE(dropped.consume(second.string()).has_value()) << "a new drop forgets the last one";
    // The extra "." gives a different spelling of the dropped path; it must still match, so
    // comparing raw text would fail here.
    EXPECT_TRUE(dropped.consume((dir.path() / "." / "c.pdf").string()).has_value());

    window_events::handle_window_event(dropped, { DragKind::Dropped, { first }, 0, 0 });
    window_events::handle_window_event(dropped, { DragKind::Dropped, { dir / "vanished.pdf" }, 0, 0 });
    EXPECT_FALSE(dropped.consume(first.string()).has_value()) << "a drop of paths that do not resolve empties the set";
}

// Every drop replaces the set, so a drop that holds no local file at all leaves nothing of the drop before it
// admitted; the page hears nothing of such a drop.
TEST(WindowEvents, AUriDropWithoutALocalFileEmptiesTheRecordedPaths)
{
    TempDir dir;
    auto first = touch(dir, "a.pdf");
    auto second = touch(dir, "b.csv");
    const std::vector<std::vector<std::string>> no_local_file = {
        {},
        { "https://example.org/x.pdf" },
        { "file://otherhost/tmp/d.txt", "mailto:a@example.org" },
        { "file:///tmp/bad%zz" },
    };
    for (const auto& uris : no_local_file) {
        SCOPED_TRACE(nlohmann::json(uris).dump());
        // A fresh set per case, so each list has to clear a drop that was really recorded.
        DroppedPaths dropped;
        auto told = window_events::record_uri_drop(
            dropped, { "file://" + first.string(), "file://localhost" + second.string() }, 3, 4);
        ASSERT_TRUE(told.has_value());
        EXPECT_EQ((*told)["paths"], nlohmann::json::array({ first.string(), second.string() }));

        EXPECT_FALSE(window_events::record_uri_drop(dropped, uris, 5, 6).has_value()) << "nothing to tell the page";
        EXPECT_FALSE(dropped.consume(first.string()).has_value()) << "the earlier drop is forgotten";
        EXPECT_FALSE(dropped.consume(second.string()).has_value()) << "the earlier drop is forgotten";
    }
}

TEST(WindowEvents, DropPayloadCarriesThePathsAsDroppedAndThePosition)
{
    DragEvent event { DragKind::Dropped, { "/tmp/a b.pdf", "/tmp/bad\xff" }, 612, 48.5 };
    // The byte 0xFF is not valid UTF-8 and comes out as U+FFFD, the bytes EF BF BD; they sit in an
    // ordinary literal because a raw one would not read the escapes. The whole number 612 is
    // written as 612.0.
    EXPECT_EQ(window_events::file_drop_payload(event).dump(),
        R"({"paths":["/tmp/a b.pdf","/tmp/bad)"
        "\xEF\xBF\xBD"
        R"("],"position":{"x":612.0,"y":48.5}})");
}

TEST(WindowEvents, PathsFromAUriList)
{
    // Three of seven entries survive, in list order: %20 decodes to a space and %E2%82%AC to the
    // euro sign. A web address, another host, a malformed escape and an encoded NUL are each
    // skipped without failing the rest.
    auto paths = window_events::paths_from_uri_list(
        { "file:///tmp/a%20b.pdf", "file://localhost/tmp/c.txt", "https://example.org/x.pdf",
            "file://otherhost/tmp/d.txt", "file:///tmp/%E2%82%AC.csv", "file:///tmp/bad%zz", "file:///tmp/nul%00" });
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/tmp/a b.pdf");
    EXPECT_EQ(paths[1], "/tmp/c.txt");
    EXPECT_EQ(paths[2], "/tmp/\xE2\x82\xAC.csv");
}

}
