#include "lib/link_rule.hpp"

#include <string>

#include "lib/app_config.hpp"

namespace link_rule {

namespace {

bool is_app_page(std::string_view url)
{
    return url.starts_with(app_config::PAGE_ORIGIN) && url.substr(app_config::PAGE_ORIGIN.size()).starts_with('/');
}

// What the page's child frames may hold besides the page itself: the document preview is a blob of the page's
// own origin, in which the web view shows a PDF through a viewer frame of its own scheme. An empty document is
// not among them: the web view shows one without an answer to judge, so the main frame could be sent there.
bool is_child_frame_content(std::string_view url)
{
    static const std::string page_blob = "blob:" + std::string(app_config::PAGE_ORIGIN) + "/";
    return url.starts_with(page_blob) || url.starts_with("webkit-pdfjs-viewer://");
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

}
