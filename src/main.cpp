// The process entry: builds the compiled-in configuration on a thread of its own with an 8 MiB stack, then
// hands the process to the shell until the window closes.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <pthread.h>

#include "core/process_memory.hpp"
#include "files/file_access.hpp"
#include "lib/app_config.hpp"
#include "lib/command_line.hpp"
#include "shell/page_assets.hpp"
#include "shell/shell.hpp"

namespace {

constexpr std::size_t CONFIGURATION_STACK = 8 * 1024 * 1024;

// Carries data both ways across the thread: main fills in the assets, the thread writes the
// result. It lives on main's stack, so main must join the thread before it reads the result or
// returns.
struct ConfigurationJob {
    page_assets::AssetSet assets;
    // Holds an error from the start, so a result that was never written reads as a failure.
    std::expected<shell::Configuration, std::string> result = std::unexpected(std::string("not built"));
};

void* build_configuration(void* job_pointer)
{
    auto& job = *static_cast<ConfigurationJob*>(job_pointer);
    auto app = app_config::build();
    if (!app) {
        job.result = std::unexpected(app.error());
        return nullptr;
    }
    // The policy is computed from the configuration before the next statement moves it away; the
    // two cannot be swapped.
    std::string policy = app_config::content_security_policy(*app, job.assets.script_hashes);
    job.result = shell::Configuration { .app = std::move(*app), .content_security_policy = std::move(policy) };
    return nullptr;
}

}

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv, argv + argc);
    auto choice = command_line::read(arguments);
    switch (choice.action) {
    case command_line::Action::print_and_exit:
        std::fputs(choice.text.c_str(), stdout);
        return 0;
    case command_line::Action::refuse:
        std::fputs(choice.text.c_str(), stderr);
        return 2;
    case command_line::Action::open_window:
        break;
    }
    // Reached only when a window is to open: the other actions have returned by now, with 0 after
    // printing and 2 after a refusal.
    files::restrict_process_umask();
    process_memory::keep_freed_memory_for_reuse();
    shell::Options options;
    options.arguments.assign(argv, argv + argc);
    options.automation = choice.automation;

    ConfigurationJob job { .assets = page_assets::embedded() };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, CONFIGURATION_STACK);
    pthread_t thread;
    // pthread_create returns its error number instead of setting errno, so the message below is
    // made from that value.
    int created = pthread_create(&thread, &attributes, &build_configuration, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(created));
        return 101;
    }
    // Until this join the thread may still be writing the job; afterwards its result can be read
    // without a lock.
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::fprintf(stderr, "Creating the generated application context failed: %s\n", job.result.error().c_str());
        return 101;
    }
    return shell::run(*job.result, options);
}
