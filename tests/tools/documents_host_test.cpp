/*
 * Feeds the built host one batch of JSON lines and checks its whole output afterwards, following a
 * document from drop through import, reading, saving and deletion. Change events share the output
 * with the answers, so the checks go by position and depend on the order of the requests.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/host_run.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;

// Runs the built test host on the input lines and answers its output lines; the host must exit cleanly.
std::vector<std::string> run_host_lines(
    const TempDir& dir, const std::vector<std::string>& input, const std::string& options)
{
    auto run = run_host(dir, input, options);
    // A fatal ASSERT cannot be used in a function that returns a value, so a bad exit is recorded
    // and the lines are still returned.
    EXPECT_EQ(run.exit_code, 0);
    return run.lines;
}

TEST(TestHostDocuments, DroppedFileBecomesADocumentThatReadsAndSavesBack)
{
    TempDir dir;
    auto dropped = dir / "Bon.PDF";
    // The explicit length keeps the zero byte and what follows it; without it the string would end
    // after two bytes. The temporary stream closes with this statement, so the file is complete
    // before the host runs.
    std::ofstream(dropped, std::ios::binary) << std::string("\x25\x50\x00\xff", 4);
    auto copy = dir / "copy.pdf";
    auto lines = run_host_lines(dir,
        {
            json({ { "drop", { dropped.string() } } }).dump(),
            json({ { "id", 1 }, { "cmd", "create_document_from_path" },
                     { "args", { { "personId", 1 }, { "path", dropped.string() } } } })
                .dump(),
            json({ { "id", 2 }, { "cmd", "create_document_from_path" },
                     { "args", { { "personId", 1 }, { "path", dropped.string() } } } })
                .dump(),
            R"({"id":3,"cmd":"get_document_bytes","args":{"personId":1,"id":1}})",
            R"({"id":4,"cmd":"save_document_copy","args":{"personId":1,"id":1}})",
            R"({"id":5,"cmd":"create_document","args":{"personId":1,"title":"","originalFilename":"n.txt","mimeType":"text/plain","bytes":[104,105]}})",
            R"({"id":6,"cmd":"delete_document","args":{"personId":1,"id":1}})",
            R"({"id":7,"cmd":"list_documents","args":{"personId":1}})",
        },
        "--save-path '" + copy.string() + "'");
    // Seven answers and three change events, one event ahead of each successful create or delete;
    // the drop line itself prints nothing. Stopping here keeps the indexing below in range.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], R"({"event":"documents:changed","payload":null})");
    auto created = json::parse(lines[1]);
    EXPECT_EQ(created["id"], 1);
    EXPECT_EQ(created["value"]["title"], "Bon.PDF");
    EXPECT_EQ(created["value"]["mime_type"], "application/pdf");
    // One drop allows one import: the first request used it up, so the same path is now refused.
    EXPECT_EQ(lines[2],
        R"({"id":2,"ok":false,"error":{"code":null,"kind":"validation","message":"This file was not dropped onto the app window and cannot be imported"}})");
    EXPECT_EQ(lines[3], R"({"id":3,"ok":true,"value":[37,80,0,255]})");
    EXPECT_EQ(lines[4], R"({"id":4,"ok":true,"value":)" + json(copy.string()).dump() + "}");
    EXPECT_EQ(lines[5], R"({"event":"documents:changed","payload":null})");
    // The empty title in the request falls back to the original file name.
    EXPECT_EQ(json::parse(lines[6])["value"]["title"], "n.txt");
    EXPECT_EQ(lines[7], R"({"event":"documents:changed","payload":null})");
    EXPECT_EQ(lines[8], R"({"id":6,"ok":true,"value":null})");
    auto listed = json::parse(lines[9]);
    ASSERT_EQ(listed["value"].size(), 1u);
    // The refused import took no id, so the text file got 2.
    EXPECT_EQ(listed["value"][0]["id"], 2);

    // The saved copy must outlive the deletion of its document, while the stored file must not.
    std::ifstream in(copy, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\x25\x50\x00\xff", 4));
    EXPECT_FALSE(
        std::filesystem::exists(dir / "data" / "documents" / created["value"]["stored_filename"].get<std::string>()));
}

}
