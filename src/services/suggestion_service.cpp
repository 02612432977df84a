#include "services/suggestion_service.hpp"

#include "db/text_helpers.hpp"

namespace suggestion_service {

SuggestionWindow suggestion_window(std::chrono::year_month_day today)
{
    using namespace std::chrono;
    year_month first_month = year_month { today.year(), today.month() } - months(5);
    year_month_day start = first_month / day(1);
    year_month_day tomorrow { sys_days(today) + days(1) };
    return SuggestionWindow {
        .window_start = db::naive_date_to_string(start),
        .window_end = db::naive_date_to_string(tomorrow),
    };
}

Result<std::vector<RecurringSuggestion>> suggest_recurring(
    db::Connection& connection, std::int64_t person_id, std::chrono::year_month_day today)
{
    auto window = suggestion_window(today);
    return suggestion_repo::suggest_recurring(
        connection, person_id, window.window_start, window.window_end, MIN_MONTHS);
}

}
