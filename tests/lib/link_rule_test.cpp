#include "lib/link_rule.hpp"

#include <gtest/gtest.h>

namespace {

using link_rule::LinkClick;
using link_rule::Target;

struct Case {
    const char* name;
    LinkClick click;
    bool external;
};

TEST(LinkRule, WhichClicksLeaveTheWindow)
{
    const Case cases[] = {
        { "blank https", { 1, false, false, false, false, Target::NewWindow, "https://example.org" }, true },
        { "blank http", { 1, false, false, false, false, Target::NewWindow, "http://example.org" }, true },
        { "blank mailto", { 1, false, false, false, false, Target::NewWindow, "mailto:a@example.org" }, true },
        { "blank tel", { 1, false, false, false, false, Target::NewWindow, "tel:+3120" }, true },
        { "ctrl https in place", { 1, true, false, false, false, Target::SameView, "https://example.org" }, true },
        { "shift https in place", { 1, false, true, false, false, Target::SameView, "https://example.org" }, true },
        { "plain https in place", { 1, false, false, false, false, Target::SameView, "https://example.org" }, false },
        { "blank file", { 1, false, false, false, false, Target::NewWindow, "file:///etc/hosts" }, false },
        { "blank ftp", { 1, false, false, false, false, Target::NewWindow, "ftp://example.org" }, false },
        { "blank own page", { 1, false, false, false, false, Target::NewWindow, "tarnovelle://localhost/x" }, false },
        { "middle button", { 2, false, false, false, false, Target::NewWindow, "https://example.org" }, false },
        { "alt held", { 1, false, false, true, false, Target::NewWindow, "https://example.org" }, false },
        { "meta held", { 1, true, false, false, true, Target::SameView, "https://example.org" }, false },
        { "no button (script)", { 0, false, false, false, false, Target::NewWindow, "https://example.org" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(link_rule::opens_externally(c.click), c.external);
    }
}

}
