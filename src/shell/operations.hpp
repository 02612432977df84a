#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.hpp"
#include "commands/request.hpp"
#include "lib/app_config.hpp"
#include "update/updater.hpp"

namespace shell {

// The built-in operations that the page reaches on the command channel under "shell:" names. They are answered
// on the commands' request path: only the granted ones run, and their arguments are read as the commands read
// theirs. The window supplies what needs the toolkit: the system's opener for an address, and the restart.
class BuiltInOperations final : public commands::Operations {
public:
    // Asks the system's handler to open an admitted address; the reason when it could not be asked.
    using Opener = std::function<std::optional<std::string>(const std::string& url)>;

    // `updater` is null when updates are unavailable, and `updater_failure` then says why.
    BuiltInOperations(std::string version_text, update::Updater* updater, std::string updater_failure, AppHandle& app,
        Opener open_outside);

    // None for a name outside the "shell:" operations, which is then an unknown command.
    [[nodiscard]] std::optional<commands::Answer> answer(
        std::string_view name, const args::CommandArgs& arguments) override;

private:
    commands::Answer answer_update_operation(
        app_config::ShellOperation operation, std::string_view name, const args::CommandArgs& arguments);

    std::string m_version_text;
    update::Updater* m_updater;
    std::string m_updater_failure;
    AppHandle& m_app;
    Opener m_open_outside;
};

}
