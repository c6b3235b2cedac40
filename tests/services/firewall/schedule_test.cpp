// The schedule arithmetic of the access rules: day lists, time windows and
// the state of a rule's schedule at a given moment.
#include <gtest/gtest.h>

#include <string>

#include "firewall/fw_build.h"

namespace {

// Weekdays: 0 Sunday ... 6 Saturday.
enum { Sun, Mon, Tue, Wed, Thu, Fri, Sat };

// A list mixes single days and ranges with both ends included: "0,2-3,6" gives Sunday, Tuesday,
// Wednesday and Saturday. "5-8" still lists 5 and 6, so a range that runs past Saturday is not
// thrown away as a whole.
TEST(DayListed, ItemsAndRanges) {
    struct Case {
        const char* days;
        bool listed[7];
    } cases[] = {
        {"0,2-3,6", {true, false, true, true, false, false, true}},
        {"1-5", {false, true, true, true, true, true, false}},
        {"0-6", {true, true, true, true, true, true, true}},
        {"3", {false, false, false, true, false, false, false}},
        // Numbers outside 0 to 6 are passed over; a reversed range lists nothing.
        {"7,9-12,-1", {false, false, false, false, false, false, false}},
        {"5-8", {false, false, false, false, false, true, true}},
        {"4-2", {false, false, false, false, false, false, false}},
        {"", {false, false, false, false, false, false, false}},
    };
    for (const auto& c : cases)
        for (int d = 0; d < 7; d++) EXPECT_EQ(day_listed(c.days, d), c.listed[d]) << c.days << " day " << d;
}

// Both ends belong to the window: 8:00 to 17:30 is on at 1730 and off at 1731. A start later than
// the end wraps past midnight, so 22:00 to 6:30 is on at 2200 and 630 and off from 631 to 2159.
// Equal start and end mean the whole day.
TEST(InTimeWindow, SameDayAcrossMidnightAndAlways) {
    struct Case {
        // now is hour * 100 + minute, not minutes since midnight: 759 is 7:59.
        int sh, sm, eh, em, now;
        bool active;
    } cases[] = {
        {8, 0, 17, 30, 800, true},
        {8, 0, 17, 30, 1730, true},
        {8, 0, 17, 30, 1731, false},
        {8, 0, 17, 30, 759, false},
        {22, 0, 6, 30, 2200, true},
        {22, 0, 6, 30, 500, true},
        {22, 0, 6, 30, 630, true},
        {22, 0, 6, 30, 631, false},
        {22, 0, 6, 30, 2159, false},
        {12, 0, 12, 0, 0, true},
        {12, 0, 12, 0, 2359, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(in_time_window(c.sh, c.sm, c.eh, c.em, c.now), c.active)
            << c.sh << ":" << c.sm << "-" << c.eh << ":" << c.em << " at " << c.now;
}

// The day list is held against the weekday of the moment itself, not the day the window opened.
// Saturday 5:00 is therefore off for "22:0 6:30 1-5", though Friday's night began at 22:00, and
// Monday 5:00 is on without Sunday being listed.
TEST(ScheduleState, TheStatesOfARule) {
    struct Case {
        const char* tod;
        int weekday, now;
        // 0 is not active, 1 is the full day 0:0 to 23:59 whatever its day list says, 2 is inside
        // a window on a listed day.
        int state;
    } cases[] = {
        {"", Mon, 1200, 0},
        {"0:0 23:59 0-6", Sat, 300, 1},
        {"0:0 23:59 0-0", Wed, 1200, 1},
        // 22:00 to 6:30 on Monday to Friday.
        {"22:0 6:30 1-5", Mon, 500, 2},
        {"22:0 6:30 1-5", Sat, 500, 0},
        {"22:0 6:30 1-5", Fri, 2230, 2},
        {"22:0 6:30 1-5", Fri, 1200, 0},
        {"8:15 9:45 0,2-3,6", Tue, 900, 2},
        {"8:15 9:45 0,2-3,6", Thu, 900, 0},
        // What does not read as a schedule is not active.
        {"22:0 6:30", Mon, 2300, 0},
        {"always", Mon, 2300, 0},
        {"25:0 6:30 1-5", Mon, 2300, 0},
        {"22:61 6:30 1-5", Mon, 2300, 0},
        {"22:0 6:30 1-5;reboot", Mon, 2300, 0},
        {"22:0 6:30 *", Mon, 2300, 0},
    };
    // FilterClock takes the time first and the weekday second, the reverse of the order in the
    // table.
    for (const auto& c : cases)
        EXPECT_EQ(schedule_state(c.tod, FilterClock{c.now, c.weekday}), c.state)
            << "\"" << c.tod << "\" day " << c.weekday << " at " << c.now;
}

TEST(ParseSchedule, FieldsAndTheDayListForCron) {
    FilterSchedule s;
    ASSERT_TRUE(parse_schedule("22:0 6:30 1-5", &s));
    EXPECT_EQ(s.start_hour, 22);
    EXPECT_EQ(s.start_min, 0);
    EXPECT_EQ(s.end_hour, 6);
    EXPECT_EQ(s.end_min, 30);
    EXPECT_EQ(s.days, "1-5");
    // The day list is one crontab field: nothing but digits, "," and "-".
    for (const char* bad : {"1:0 2:0 1-5\n* * * * * root reboot", "1:0 2:0 1-5\troot", "1:0 2:0 $(reboot)"}) {
        FilterSchedule t;
        bool ok = parse_schedule(bad, &t);
        // Refusing the text and keeping just the clean part of the day list both pass; what may
        // not happen is a day list with other characters in it.
        if (ok) {
            EXPECT_EQ(t.days.find_first_not_of("0123456789,-"), std::string::npos) << bad;
        }
    }
    EXPECT_FALSE(parse_schedule("1:0 2:0 1-5*", &s));
    EXPECT_FALSE(parse_schedule("-1:0 2:0 1-5", &s));
    // A day list may not begin with "-" or end with ",", although day_listed merely passes over
    // such an item.
    EXPECT_FALSE(parse_schedule("1:0 2:0 -1", &s));
    EXPECT_FALSE(parse_schedule("1:0 2:0 1,", &s));
}

// The count is exact, so adding or dropping a built-in service has to change this number too.
TEST(ServiceCatalogue, BuiltInNames) { EXPECT_EQ(service_catalogue_builtin_count(), 489u); }

}  // namespace
