/*
 * Describes a request to change one setting, named by its key.
 */
#pragma once

#include <string>

#include "core/record.hpp"
#include "db/db_state.hpp"
#include "services/settings_service.hpp"

namespace commands {

struct SettingChange {
    std::string key;
    // Text for every setting: the command passes it to the service as it came, without parsing it.
    std::string value;
};

}

template <> struct record::Description<commands::SettingChange> {
    using R = commands::SettingChange;
    static constexpr std::string_view name = "SettingChange";
    static constexpr auto fields = std::make_tuple(required("key", &R::key), required("value", &R::value));
};
