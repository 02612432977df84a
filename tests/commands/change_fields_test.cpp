#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/record.hpp"
#include "repositories/category_repo.hpp"
#include "repositories/commitment_repo.hpp"
#include "repositories/recurring_repo.hpp"
#include "services/argument_records.hpp"
#include "services/category_service.hpp"
#include "support/dispatch.hpp"

// The optional fields of the changes, walked from each change's description: a value given at creation is stored
// and answered, a change that sends another one writes it, a change that sends null clears it, and a change that
// leaves the key out keeps the stored value when the field is kept-if-absent and clears it when the field is
// only optional. A field that a change's description gains is checked here without a line of its own; only a
// field whose values the rules constrain (an account that must be linked, ...) names the values it takes.
namespace {

using nlohmann::json;

// Two different values of a field, the one it is created with and the one a change sends.
struct FieldValues {
    json first;
    json second;
};

template <class T> struct OptionalMember : std::false_type {
};
template <class T> struct OptionalMember<std::optional<T>> : std::true_type {
    using value_type = T;
};

// Values of a member type that no rule refuses.
template <class T> FieldValues values_of_type()
{
    if constexpr (std::same_as<T, std::string>)
        return { "Eerste waarde", "Tweede waarde" };
    else if constexpr (std::same_as<T, std::int64_t>)
        return { 37, 41 };
    else if constexpr (std::floating_point<T>)
        return { 0.25, 0.75 };
    else
        static_assert(!std::same_as<T, T>, "give the values a field of this member type takes");
}

// The value of a field that a call leaves out, whether or not its full set of arguments holds it.
const json LEFT_OUT = json(json::value_t::discarded);

// How one kind of record is created, changed and read through the commands: `create` and `update` set the field
// given (its key and a value, null or `LEFT_OUT`) in a full set of valid arguments and answer the record the
// command answered; `read` answers the stored record as a read command writes it.
struct RecordCalls {
    std::function<json(const json& field)> create;
    std::function<json(std::int64_t id, const json& field)> update;
    std::function<json(std::int64_t id)> read;
};

template <class Change> constexpr auto field_kind(auto index)
{
    return std::get<decltype(index)::value>(record::Description<Change>::fields).kind;
}

// Walks every optional and kept-if-absent field of the change; `constrained` names the values of the fields whose
// values the rules constrain. Answers the keys walked.
template <record::Described Change>
std::vector<std::string> expect_fields_stored_kept_and_cleared(
    const RecordCalls& calls, const std::map<std::string_view, FieldValues>& constrained = {})
{
    std::vector<std::string> walked;
    record::each_field<Change>([&](auto index, const auto& field) {
        constexpr record::Kind kind = field_kind<Change>(index);
        using Member = std::remove_cvref_t<decltype(std::declval<Change&>().*(field.member))>;
        if constexpr ((kind == record::Kind::Optional || kind == record::Kind::KeptIfAbsent)
            && OptionalMember<Member>::value) {
            const std::string name(field.name);
            const std::string key(field.argument_key());
            SCOPED_TRACE("field " + name);
            walked.push_back(name);
            auto given = constrained.find(field.name);
            FieldValues values = given != constrained.end()
                ? given->second
                : values_of_type<typename OptionalMember<Member>::value_type>();

            auto expect_field = [&](const json& answered, std::int64_t id, const json& expected, const char* step) {
                SCOPED_TRACE(step);
                EXPECT_EQ(answered[name], expected) << answered;
                auto stored = calls.read(id);
                EXPECT_EQ(stored[name], expected) << stored;
            };

            auto created = calls.create({ { key, values.first } });
            ASSERT_TRUE(created.contains("id")) << created;
            const auto id = created["id"].template get<std::int64_t>();
            expect_field(created, id, values.first, "created with a value");
            expect_field(calls.update(id, { { key, values.second } }), id, values.second, "changed to another");
            expect_field(calls.update(id, { { key, LEFT_OUT } }), id,
                kind == record::Kind::KeptIfAbsent ? values.second : json(nullptr), "left out of a change");
            expect_field(calls.update(id, { { key, values.first } }), id, values.first, "changed again");
            expect_field(calls.update(id, { { key, nullptr } }), id, nullptr, "sent as null");
        }
    });
    return walked;
}

// Profile 1 (seeded, its categories 1 to 6) with the linked accounts 1, 2 and 3.
class ChangeFields : public ::testing::Test, public DispatchDb {
protected:
    void SetUp() override
    {
        sql(R"(
            INSERT INTO accounts (id, person_id, name, account_type) VALUES
                (1, 1, 'Betaal', 'current'), (2, 1, 'Spaar', 'savings'), (3, 1, 'Reserve', 'savings');
            INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1), (1, 2), (1, 3);
        )");
    }

    // The value of the answer; the record's id is missing from it when the command was refused.
    json answered(const std::string& answer)
    {
        auto parsed = json::parse(answer);
        EXPECT_TRUE(parsed["ok"].get<bool>()) << answer;
        return parsed["ok"].get<bool>() ? parsed["value"] : json::object();
    }

    // The arguments with the field's key set, or taken out when its value is `LEFT_OUT`.
    static json with(json base, const json& field)
    {
        for (const auto& [key, value] : field.items()) {
            if (value.is_discarded())
                base.erase(key);
            else
                base[key] = value;
        }
        return base;
    }

    // A record of profile 1 whose commands take their arguments at the top level: created with `created` and
    // changed with `changed` and its id (each a full set of valid arguments), and read from the profile's list.
    RecordCalls listed_record(const std::string& create, const std::string& update, const std::string& list,
        const json& created, const json& changed)
    {
        return {
            .create =
                [=, this](const json& field) {
                    return answered(f.call(create, with(with(created, { { "personId", 1 } }), field).dump()));
                },
            .update =
                [=, this](std::int64_t id, const json& field) {
                    return answered(f.call(update, with(with(changed, { { "id", id } }), field).dump()));
                },
            .read =
                [=, this](std::int64_t id) {
                    for (const auto& record : answered(f.call(list, R"({"personId":1})")))
                        if (record["id"] == id)
                            return record;
                    return json::object();
                },
        };
    }
};

// An end date after the start, for the records that run from one.
const FieldValues END_DATES = { "2025-06-30", "2025-12-31" };

TEST_F(ChangeFields, EveryOptionalFieldOfACategoryIsStoredAndAChangeKeepsOrClearsItByItsKind)
{
    const json entry
        = { { "name", "Hobby" }, { "flowTypeGroup", "outflow" }, { "scope", "personal" }, { "splitRatio", 0.5 } };
    auto calls = listed_record("create_category", "update_category", "list_all_categories", entry, entry);
    EXPECT_FALSE(expect_fields_stored_kept_and_cleared<CategoryChange>(calls).empty());
}

TEST_F(ChangeFields, EveryOptionalFieldOfARecurringItemIsStoredAndAChangeKeepsOrClearsItByItsKind)
{
    const json entry = { { "name", "Huur" }, { "flowType", "outflow" }, { "categoryId", 4 }, { "amount", 95000 },
        { "billingCycle", "monthly" }, { "billingDay", 1 }, { "startDate", "2025-01-01" }, { "accountId", 1 },
        { "autoCreate", true } };
    auto calls = listed_record(
        "create_recurring", "update_recurring", "list_recurring", entry, with(entry, { { "isActive", true } }));
    // Its transactions go into an account of the profile.
    const std::map<std::string_view, FieldValues> constrained
        = { { "end_date", END_DATES }, { "account_id", { 2, 3 } } };
    EXPECT_FALSE(expect_fields_stored_kept_and_cleared<RecurringChange>(calls, constrained).empty());
}

TEST_F(ChangeFields, EveryOptionalFieldOfACommitmentIsStoredAndAChangeKeepsOrClearsItByItsKind)
{
    const json entry = { { "name", "Verzekering" }, { "categoryId", 4 }, { "amount", 1200 }, { "period", "yearly" },
        { "startDate", "2025-01-01" }, { "allocationMode", "cadence" }, { "autoLink", false } };
    auto calls = listed_record(
        "create_commitment", "update_commitment", "list_commitments", entry, with(entry, { { "isActive", true } }));
    EXPECT_FALSE(expect_fields_stored_kept_and_cleared<CommitmentChange>(calls, { { "end_date", END_DATES } }).empty());
}

TEST_F(ChangeFields, EveryOptionalFieldOfATransactionIsStoredAndAChangeKeepsOrClearsItByItsKind)
{
    const json entry = { { "account_id", 1 }, { "date", "2024-03-15" }, { "flow_type", "outflow" },
        { "category_id", 2 }, { "amount", 1250 } };
    RecordCalls calls {
        .create =
            [&](const json& field) {
                auto cmd = with(with(entry, { { "person_id", 1 } }), field);
                return answered(f.call("create_transaction", json { { "cmd", cmd } }.dump()));
            },
        .update =
            [&](std::int64_t id, const json& field) {
                auto cmd = with(with(entry, { { "id", id } }), field);
                return answered(f.call("update_transaction", json { { "cmd", cmd } }.dump()));
            },
        .read =
            [&](std::int64_t id) {
                return answered(f.call("get_transaction", json { { "id", id } }.dump()));
            },
    };
    // Money may only go to another linked account of the profile.
    const std::map<std::string_view, FieldValues> constrained = { { "destination_account_id", { 2, 3 } } };
    EXPECT_FALSE(expect_fields_stored_kept_and_cleared<UpdateTransactionCmd>(calls, constrained).empty());
}

}
