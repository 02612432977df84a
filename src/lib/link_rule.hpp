#pragma once

#include <string_view>

// Which link clicks in the page leave the window for the system's handler instead of navigating it.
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

}
