/*
 * Answers with the fixed moment while one is set and with the system's local time otherwise; the
 * date and both texts are all derived from now(), so set_fixed governs every one of them.
 */
#include "core/local_clock.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace local_clock {

namespace {

// Guards fixed_time; it is not recursive, so code holding it must not call now() or set_fixed().
std::mutex fixed_mutex;
std::optional<LocalDateTime> fixed_time;

LocalDateTime system_now()
{
    std::time_t seconds = std::time(nullptr);
    std::tm local {};
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0: 126 and 0 become January 2026.
    return LocalDateTime {
        .date = std::chrono::year_month_day { std::chrono::year { local.tm_year + 1900 },
            std::chrono::month { static_cast<unsigned>(local.tm_mon + 1) },
            std::chrono::day { static_cast<unsigned>(local.tm_mday) } },
        .hour = local.tm_hour,
        .minute = local.tm_min,
        .second = local.tm_sec,
    };
}

}

LocalDateTime now()
{
    std::lock_guard guard(fixed_mutex);
    return fixed_time ? *fixed_time : system_now();
}

std::chrono::year_month_day today()
{
    return now().date;
}

std::string today_text()
{
    auto date = today();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buffer;
}

std::string now_text()
{
    // One reading serves both halves, so midnight cannot fall between the date and the time.
    auto moment = now();
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(moment.date.year()),
        static_cast<unsigned>(moment.date.month()), static_cast<unsigned>(moment.date.day()), moment.hour,
        moment.minute, moment.second);
    return buffer;
}

void set_fixed(std::optional<LocalDateTime> fixed)
{
    std::lock_guard guard(fixed_mutex);
    fixed_time = fixed;
}

}
