#include "lib/link_rule.hpp"

#include <algorithm>
#include <string>

#include "lib/app_config.hpp"

namespace link_rule {

namespace {

bool is_app_page(std::string_view url)
{
    return url.starts_with(app_config::PAGE_ORIGIN) && url.substr(app_config::PAGE_ORIGIN.size()).starts_with('/');
}

// What the page's child frames may hold besides the page itself: the document preview shows a PDF as a data:
// address (a frame of an origin of its own), in which the web view draws it through a viewer frame of its own
// scheme. Nothing else: a blob of the page's origin would give a frame the page's own origin, and an empty
// document is shown by the web view without an answer to judge, so the main frame could be sent there.
bool is_child_frame_content(std::string_view url)
{
    return url.starts_with("webkit-pdfjs-viewer://") || url.starts_with("data:application/pdf;base64,");
}

}

bool opens_externally(const LinkClick& click)
{
    if (click.button != 1 || click.alt || click.meta)
        return false;
    if (click.target != Target::NewWindow && !click.ctrl && !click.shift)
        return false;
    return app_config::opener_admits(click.url);
}

Navigation navigation(std::string_view url)
{
    if (is_app_page(url))
        return Navigation::Follow;
    if (app_config::opener_admits(url))
        return Navigation::OpenOutside;
    if (is_child_frame_content(url))
        return Navigation::Follow;
    return Navigation::Drop;
}

bool main_frame_may_show(std::string_view url)
{
    return is_app_page(url);
}

bool child_frame_may_show(std::string_view url)
{
    return !is_app_page(url);
}

namespace {

bool holds_control_character(std::string_view text)
{
    return std::ranges::any_of(text, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// The authority of a web address ("//authority/path") holds an "@" only before a host given with user
// information.
bool has_user_information(std::string_view url)
{
    auto scheme_end = url.find(':');
    if (scheme_end == std::string_view::npos || url.substr(scheme_end + 1, 2) != "//")
        return false;
    auto authority = url.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    return authority.find('@') != std::string_view::npos;
}

// "mailto:to?subject=…&body=…" with every other field of the query dropped; the fragment goes too.
std::string mail_with_subject_and_body_only(std::string_view url)
{
    url = url.substr(0, url.find('#'));
    auto query_start = url.find('?');
    if (query_start == std::string_view::npos)
        return std::string(url);
    std::string kept(url.substr(0, query_start));
    char separator = '?';
    auto query = url.substr(query_start + 1);
    while (!query.empty()) {
        auto end = query.find('&');
        auto field = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        auto name = field.substr(0, field.find('='));
        if (!equals_ignoring_case(name, "subject") && !equals_ignoring_case(name, "body"))
            continue;
        kept += separator;
        kept += field;
        separator = '&';
    }
    return kept;
}

}

std::optional<std::string> outside_address(std::string_view url)
{
    if (!app_config::opener_admits(url) || holds_control_character(url))
        return std::nullopt;
    if (url.size() >= 7 && equals_ignoring_case(url.substr(0, 7), "mailto:"))
        return mail_with_subject_and_body_only(url);
    if (has_user_information(url))
        return std::nullopt;
    return std::string(url);
}

}
