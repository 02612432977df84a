#pragma once

#include <string>
#include <vector>

#include "lib/app_config.hpp"
#include "lib/startup.hpp"

// Our web-view shell over GTK 3 and WebKitGTK: the one window with the embedded page, the command channel, the
// events, the drops and the dialogs. Nothing outside src/shell touches GTK or the web view.
namespace shell {

struct Configuration {
    app_config::AppConfig app;
    std::string content_security_policy; // the policy of HTML answers, script hashes included
};

struct Options {
    // Started by WebKitWebDriver: the web view may be driven by an automation session.
    bool automation { false };
    // The command line as the process got it, to start the same program again on restart.
    std::vector<std::string> arguments;
};

// Opens the window, runs start-up once on the main loop after the window is shown, then serves the page until
// the window closes. Answers the process's exit code: 0 when the window was closed, 101 when the display or the
// web view cannot be set up. A start-up failure ends the process inside through the failure report.
int run(const Configuration& configuration, const Options& options);

// Writes the start-up failure report to standard error, shows it in a message box titled with the product name,
// and ends the process with exit code 1. A folder in use by another instance is told in one sentence with the
// folder, and a start the person declined ends with 0 without a word.
[[noreturn]] void report_startup_failure(const startup::Failure& failure);

}
