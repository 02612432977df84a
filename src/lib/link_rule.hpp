#pragma once

#include <optional>
#include <string>
#include <string_view>

// Which link clicks and navigations in the page leave the window for the system's handler, and where the
// window's view may go: it stays on the application's page.
namespace link_rule {

enum class Target { SameView, NewWindow };

struct LinkClick {
    int button; // 1 is the primary button
    bool ctrl;
    bool shift;
    bool alt;
    bool meta;
    Target target; // NewWindow: the link opens in a new tab or window (target "_blank")
    std::string_view url;
};

// A primary-button click without Meta or Alt on a link that opens in a new window, or is made with Ctrl or
// Shift held, to an http(s), mailto or tel address. A click the page cancelled never gets here.
[[nodiscard]] bool opens_externally(const LinkClick& click);

// What becomes of a navigation of the view, in any of its frames, before it starts.
enum class Navigation {
    Follow, // the application's page, or what the page's own frames hold
    OpenOutside, // a web, mail or phone address: the system's handler opens it, the view stays
    Drop, // anything else
};

// The application's page is followed; an address the link opener admits goes to the system's handler; what the
// document preview's frames hold (a PDF as a data: address, the web view's own PDF viewer) is followed too, since
// the view cannot tell there whether the main frame or a child frame goes there, and the main frame is kept from
// showing it (main_frame_may_show); anything else, a blob of the page's origin included, is dropped.
[[nodiscard]] Navigation navigation(std::string_view url);

// Whether the main frame may show the document at the address: the application's page only.
[[nodiscard]] bool main_frame_may_show(std::string_view url);

// Whether a child frame may show the document at the address: anything the navigation rule let through but the
// application's page, which only the main frame shows.
[[nodiscard]] bool child_frame_may_show(std::string_view url);

// The address as it may be handed to the system's handler, or none when it must not be: one the link opener does
// not admit, one holding a control character (C0 or DEL: a line break would reach the handler's command line), or
// a web address with user information ("https://user:pw@host/", which shows one host and may mean another). A mail
// address keeps only its subject and body: the other fields ("cc", "bcc", "attach", ...) are dropped, so that a
// link cannot add recipients or ask the mail program to attach a file.
[[nodiscard]] std::optional<std::string> outside_address(std::string_view url);

}
