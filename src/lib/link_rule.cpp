#include "lib/link_rule.hpp"

#include "lib/app_config.hpp"

namespace link_rule {

bool opens_externally(const LinkClick& click)
{
    if (click.button != 1 || click.alt || click.meta)
        return false;
    if (click.target != Target::NewWindow && !click.ctrl && !click.shift)
        return false;
    return app_config::opener_admits(click.url);
}

}
