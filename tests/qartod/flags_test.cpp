// The aggregate: the worst flag of the tests in the order fail > suspect > pass > not evaluated > missing.
#include <gtest/gtest.h>

#include "flag_table.h"

using namespace qartod;
using namespace qartod_test;

TEST(AggregateFlag, WorstOfTheTestsInTheManualsOrder) {
    struct Case {
        std::vector<std::string> tests;
        std::string expected;
    } cases[] = {
        {{"1", "2", "9"}, "1"},   // pass outranks not evaluated and missing
        {{"2", "9"}, "2"},        // not evaluated outranks missing
        {{"9", "9"}, "9"},
        {{"3", "1", "2"}, "3"},
        {{"4", "3", "9"}, "4"},
        {{"9", "4"}, "4"},        // missing never hides a fail
        {{"1"}, "1"},
    };
    for (const Case& c : cases) {
        std::vector<Flag> agg(1, kMissing);
        for (const std::string& t : c.tests) FoldAggregate(Flags(t), agg);
        EXPECT_EQ(Digits(agg), c.expected) << "tests " << ::testing::PrintToString(c.tests);
    }
}

TEST(AggregateFlag, ElementWiseOverSeries) {
    std::vector<Flag> agg(5, kMissing);
    FoldAggregate(Flags("11239"), agg);
    FoldAggregate(Flags("94121"), agg);
    FoldAggregate(Flags("12999"), agg);
    EXPECT_EQ(Digits(agg), "14131");   // a pass outranks a missing value and a not-evaluated step
}

TEST(AggregateFlag, Names) {
    EXPECT_STREQ(FlagName(kPass), "PASS");
    EXPECT_STREQ(FlagName(kNotEvaluated), "NOT_EVALUATED");
    EXPECT_STREQ(FlagName(kSuspect), "SUSPECT");
    EXPECT_STREQ(FlagName(kFail), "FAIL");
    EXPECT_STREQ(FlagName(kMissing), "MISSING");
}
