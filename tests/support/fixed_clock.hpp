/*
 * Hands local_clock a fixed date and time on construction and on each later call to set, then
 * withdraws it on destruction, so one object can move through several moments.
 */
#pragma once

#include "core/local_clock.hpp"

// Fixes the local clock for the scope of a test: FixedClock today(2025, 3, 14);
class FixedClock {
public:
    FixedClock(int year, unsigned month, unsigned day, int hour = 12, int minute = 0, int second = 0)
    {
        set(year, month, day, hour, minute, second);
    }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
    // No earlier value is kept, so an inner object's end also clears the outer one's time.
    ~FixedClock() { local_clock::set_fixed(std::nullopt); }

    void set(int year, unsigned month, unsigned day, int hour = 12, int minute = 0, int second = 0)
    {
        local_clock::set_fixed(
            local_clock::LocalDateTime { .date = std::chrono::year_month_day { std::chrono::year { year },
                                             std::chrono::month { month }, std::chrono::day { day } },
                .hour = hour,
                .minute = minute,
                .second = second });
    }
};
