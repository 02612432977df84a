#pragma once

#include <chrono>
#include <optional>
#include <string>

// The local calendar date and time of the machine, which planning rules and file names use. Tests fix it, so
// that rules depending on "today" can be checked on any day.
namespace local_clock {

struct LocalDateTime {
    std::chrono::year_month_day date;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

LocalDateTime now();
std::chrono::year_month_day today();
// "%Y-%m-%d" and "%Y-%m-%d %H:%M:%S" of the present local time.
std::string today_text();
std::string now_text();

// Fixes the clock at a local time until it is released with none. Meant for tests and the test host.
void set_fixed(std::optional<LocalDateTime> fixed);

}
