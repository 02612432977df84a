/*
 * Checks the rules that decide where a link or a navigation may lead, as tables of addresses with
 * the expected answer. They cover a click that should leave the window, a navigation that is
 * followed, dropped or opened outside, what the main frame and a child frame may show, and the
 * address as it is finally handed to the system. The rules are called as plain functions, so no
 * window or web engine is needed. Several addresses differ from an admitted one by a few
 * characters, to hold the comparison to the whole scheme and host.
 */
#include "lib/link_rule.hpp"

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

using link_rule::LinkClick;
using link_rule::Target;

struct Case {
    const char* name;
    // In the order used by the rows: the mouse button, then whether ctrl, shift, alt and meta are
    // held, then the link's target and its address.
    LinkClick click;
    bool external;
};

TEST(LinkRule, WhichClicksLeaveTheWindow)
{
    // A click goes outside when it is made with button 1, asks for a new window (by its target, or
    // by ctrl or shift) and has a web, mail or phone address. Alt or meta cancels that: the "meta
    // held" row has ctrl down as well and still stays inside.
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

TEST(LinkRule, WhereANavigationOfTheViewGoes)
{
    using link_rule::Navigation;
    // The page's own address must match up to the slash after the host, so localhostile and
    // localhost.example.org are dropped. Of the data addresses only the PDF is followed; an HTML
    // one is dropped, with or without base64. Addresses for the system's handler are recognised in
    // any letter case, as HTTP shows.
    const std::pair<const char*, Navigation> cases[] = {
        { "tarnovelle://localhost/", Navigation::Follow },
        { "tarnovelle://localhost/index.html#documents", Navigation::Follow },
        { "blob:tarnovelle://localhost/0b6f1c3e-8f0a-4c55-9a57-3a1f5e0c2d11", Navigation::Drop },
        { "webkit-pdfjs-viewer://pdfjs/web/viewer.html", Navigation::Follow },
        { "data:application/pdf;base64,JVBERi0xLjQK", Navigation::Follow },
        { "data:text/html;base64,PHA+", Navigation::Drop },
        { "https://example.org/", Navigation::OpenOutside },
        { "HTTP://example.org/", Navigation::OpenOutside },
        { "mailto:someone@example.org", Navigation::OpenOutside },
        { "tel:+31201234567", Navigation::OpenOutside },
        { "tarnovelle://localhost.example.org/", Navigation::Drop },
        { "tarnovelle://localhostile/", Navigation::Drop },
        { "tarnovelle://other/", Navigation::Drop },
        { "blob:https://example.org/0b6f1c3e", Navigation::Drop },
        { "blob:tarnovelle://localhost.example.org/0b6f", Navigation::Drop },
        { "file:///etc/passwd", Navigation::Drop },
        { "ftp://example.org/", Navigation::Drop },
        { "data:text/html,<p>imitation</p>", Navigation::Drop },
        { "javascript:alert(1)", Navigation::Drop },
        { "about:blank", Navigation::Drop },
        { "about:srcdoc", Navigation::Drop },
        { "", Navigation::Drop },
    };
    for (const auto& [url, expected] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(link_rule::navigation(url), expected);
    }
}

TEST(LinkRule, OnlyThePageIsShownInTheMainFrame)
{
    // Being followed as a navigation is not enough for the main frame: the PDF data address and
    // the viewer's address pass that rule and are refused by this one.
    for (const char* shown : { "tarnovelle://localhost/", "tarnovelle://localhost/index.html" }) {
        SCOPED_TRACE(shown);
        EXPECT_TRUE(link_rule::main_frame_may_show(shown));
    }
    // The last but one is the page's own host without the closing slash, which does not count as
    // the page.
    for (const char* refused : { "blob:tarnovelle://localhost/0b6f1c3e", "webkit-pdfjs-viewer://pdfjs/web/viewer.html",
             "about:blank", "data:application/pdf;base64,JVBERi0xLjQK", "https://example.org/",
             "tarnovelle://localhost.example.org/", "tarnovelle://localhost", "" }) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(link_rule::main_frame_may_show(refused));
    }
}

// A child frame shows what the preview holds, never the application's page, which only the top frame shows.
TEST(LinkRule, AChildFrameNeverShowsTheApplicationsPage)
{
    // The third address is another host that merely begins like the page's. It is not the page, so
    // this rule lets it through, although the navigation rule drops it.
    for (const char* shown : { "data:application/pdf;base64,JVBERi0xLjQK",
             "webkit-pdfjs-viewer://pdfjs/web/viewer.html", "tarnovelle://localhost.example.org/" }) {
        SCOPED_TRACE(shown);
        EXPECT_TRUE(link_rule::child_frame_may_show(shown));
    }
    // A fragment, a file name or a deeper path makes no difference: all of these belong to the
    // page's own host.
    for (const char* refused : { "tarnovelle://localhost/", "tarnovelle://localhost/#/documents",
             "tarnovelle://localhost/index.html", "tarnovelle://localhost/assets/index.js" }) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(link_rule::child_frame_may_show(refused));
    }
}

}

namespace {

// What reaches the system's handler: admitted addresses as they are, mail addresses with their subject and body
// only; nothing with a control character or a web address's user information.
TEST(LinkRule, WhatIsHandedToTheSystemsHandler)
{
    // Of a mail address's fields only subject and body survive, in any letter case and in their
    // order. In the eighth row attach is cut from between them and the two are joined again with
    // "&"; where no field survives, the question mark goes too. A fragment is cut from a mail
    // address but kept on a web address.
    const std::pair<const char*, const char*> handed[] = {
        { "https://example.org/path?q=1#part", "https://example.org/path?q=1#part" },
        { "http://example.org", "http://example.org" },
        { "https://example.org/user@home", "https://example.org/user@home" },
        { "https://example.org/?mail=a@b.org", "https://example.org/?mail=a@b.org" },
        { "tel:+31201234567", "tel:+31201234567" },
        { "mailto:a@example.org", "mailto:a@example.org" },
        { "mailto:a@example.org?attach=/etc/passwd", "mailto:a@example.org" },
        { "mailto:a@example.org?subject=Hi&attach=/etc/passwd&body=Text%0Ahere",
            "mailto:a@example.org?subject=Hi&body=Text%0Ahere" },
        { "MAILTO:a@example.org?CC=b@example.org&Subject=Hi", "MAILTO:a@example.org?Subject=Hi" },
        { "mailto:a@example.org?bcc=b@example.org&attachment=~/.ssh/id_rsa", "mailto:a@example.org" },
        { "mailto:a@example.org?body=x#fragment", "mailto:a@example.org?body=x" },
    };
    for (const auto& [url, expected] : handed) {
        SCOPED_TRACE(url);
        EXPECT_EQ(link_rule::outside_address(url), std::optional<std::string>(expected));
    }
    const char* refused[] = {
        "https://example.org/\nsecond-line",
        "https://example.org/\r",
        "mailto:a@example.org?subject=a\nb",
        "https://example.org/\x7f",
        "https://example.org/\t",
        "https://user:pw@example.org/",
        "https://user@example.org",
        "http://example.org@evil.example/",
        "HTTPS://u:p@example.org?x",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "",
    };
    for (const char* url : refused) {
        SCOPED_TRACE(url);
        EXPECT_EQ(link_rule::outside_address(url), std::nullopt);
    }
}

}
