/*
 * Answers the page's requests by looking the operation up by name and switching on what is found.
 * The version and the restart are handled in place, an address passes the link rule before the
 * opener gets it, and the update operations go on to answer_update_operation(). Arguments are read
 * into small structs through the record descriptions below. Refusals and failures come back as
 * rejected answers with a text.
 */
#include "shell/operations.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "lib/link_rule.hpp"

namespace shell {

namespace {

// The arguments of the operations that take any.
struct OpenUrlArgs {
    std::string url;
};

struct UpdateInstallArgs {
    std::string version;
};

}

}

// The shell namespace is closed around these descriptions because a specialization of a template
// from record must be declared in a namespace that encloses record.
template <> struct record::Description<shell::OpenUrlArgs> {
    using R = shell::OpenUrlArgs;
    static constexpr std::string_view name = "OpenUrlArgs";
    static constexpr auto fields = std::make_tuple(required("url", &R::url));
};

template <> struct record::Description<shell::UpdateInstallArgs> {
    using R = shell::UpdateInstallArgs;
    static constexpr std::string_view name = "UpdateInstallArgs";
    static constexpr auto fields = std::make_tuple(required("version", &R::version));
};

namespace shell {

namespace {

constexpr const char* UPDATE_DOWNLOAD_EVENT = "updater:download";

}

BuiltInOperations::BuiltInOperations(std::string version_text, update::Updater* updater, std::string updater_failure,
    AppHandle& app, Opener open_outside)
    : m_version_text(std::move(version_text))
    , m_updater(updater)
    , m_updater_failure(std::move(updater_failure))
    , m_app(app)
    , m_open_outside(std::move(open_outside))
{
}

std::optional<commands::Answer> BuiltInOperations::answer(std::string_view name, const args::CommandArgs& arguments)
{
    using commands::Answer;
    if (!name.starts_with(app_config::SHELL_PREFIX))
        return std::nullopt;
    // From here on the name has the prefix, so one that matches no operation is rejected with a
    // text; none is kept for names that lack the prefix.
    auto operation = app_config::find_shell_operation(name);
    if (!operation)
        return Answer::rejected_text(app_config::operation_not_allowed_text(name));
    switch (*operation) {
    case app_config::ShellOperation::Version:
        return Answer::success(json_value_to_string(nlohmann::json(m_version_text)));
    case app_config::ShellOperation::Relaunch:
        // The shell's restart does not return; an application handle that only records it gets an answer.
        m_app.restart();
        return Answer::success("null");
    case app_config::ShellOperation::UpdateCheck:
    case app_config::ShellOperation::UpdateInstall:
        return answer_update_operation(*operation, name, arguments);
    case app_config::ShellOperation::OpenUrl: {
        OpenUrlArgs open {};
        if (auto refused = commands::read_arguments(arguments, name, open))
            return Answer::rejected_text(*refused);
        // The opener gets the address as the rule returns it, while both rejection texts quote the
        // one the page sent.
        auto address = link_rule::outside_address(open.url);
        if (!address)
            return Answer::rejected_text("Opening " + open.url + " is not allowed");
        if (auto failure = m_open_outside(*address))
            return Answer::rejected_text("Could not open " + open.url + ": " + *failure);
        return Answer::success("null");
    }
    }
    return std::nullopt;
}

// A check answers the found release ({"version","body","date","currentVersion"}) or null; an install downloads
// that release, telling the page its progress as "updater:download" events, and answers null once the new
// executable is in place. The page then asks for the restart.
commands::Answer BuiltInOperations::answer_update_operation(
    app_config::ShellOperation operation, std::string_view name, const args::CommandArgs& arguments)
{
    using commands::Answer;
    // Tested before the arguments are read, so an install with bad arguments is also answered with
    // the updater's own failure when there is none.
    if (!m_updater)
        return Answer::rejected_text("Updates are not available: " + m_updater_failure);
    if (operation == app_config::ShellOperation::UpdateCheck) {
        auto found = m_updater->check();
        if (!found)
            return Answer::rejected_text(found.error().message());
        // Two layers: found itself is empty on an error, handled above, and *found is empty when
        // the check succeeded without a release, which becomes JSON null.
        return Answer::success(
            json_value_to_string(*found ? update::update_info_json(**found) : nlohmann::json(nullptr)));
    }
    UpdateInstallArgs install {};
    if (auto refused = commands::read_arguments(arguments, name, install))
        return Answer::rejected_text(*refused);
    auto installed = m_updater->download_and_install(install.version, [this](const update::DownloadEvent& event) {
        m_app.emit(UPDATE_DOWNLOAD_EVENT, update::download_event_json(event));
    });
    if (!installed)
        return Answer::rejected_text(installed.error().message());
    return Answer::success("null");
}

}
