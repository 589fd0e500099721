// The stopwatch texts and its restart rules.
#include <gtest/gtest.h>

#include "frame/chrono.h"
#include "support/fake_desktop.h"

namespace {

// Each row pairs the ticks counted between construction and the reading with the text GetText must
// produce for that span.
struct ElapsedCase {
    uint64_t ticks;
    const char* text;
};

class ElapsedText : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ElapsedText, At10MHz) {
    vx::FakeDesktop desk;
    // At 10 MHz one tick is 100 ns, so 5 ticks read "500.000nS", 25 ticks read "2.500µS",
    // 125,000,000 ticks (12.5 s) read "12.500S", 755,000,000 ticks (75.5 s) read "01:15" without
    // the half second, and 37,250,000,000 ticks (3725 s) read "01:02:05".
    desk.frequency = 10'000'000;
    // The start is taken at a nonzero counter value so the rows only pass if the elapsed time is
    // the difference from that start.
    desk.counter = 5000;
    vx::CChrono chrono(desk);
    desk.counter = 5000 + GetParam().ticks;
    EXPECT_STREQ(chrono.GetText(false), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, ElapsedText,
                         ::testing::Values(ElapsedCase{5, "500.000nS"}, ElapsedCase{10, "1000.000nS"},
                                           ElapsedCase{25, "2.500\xB5S"}, ElapsedCase{25000, "2.500mS"},
                                           ElapsedCase{10'000'000, "1000.000mS"},
                                           ElapsedCase{125'000'000, "12.500S"},
                                           ElapsedCase{755'000'000, "01:15"},
                                           ElapsedCase{37'250'000'000ull, "01:02:05"}, ElapsedCase{0, "0"}));

// The first reading freezes the result: a later counter value is ignored until Restart takes the
// current counter as the new start and clears the stop.
TEST(Chrono, ReadingStopsTheClockUntilRestart) {
    vx::FakeDesktop desk;
    desk.counter = 100;
    vx::CChrono chrono(desk);
    desk.counter = 125;
    const std::string first = chrono.GetText(false);
    desk.counter = 99999;
    EXPECT_EQ(first, chrono.GetText(false));
    EXPECT_EQ(first, "2.500\xB5S");
    chrono.Restart();
    EXPECT_EQ(chrono.m_Start, 99999u);
    EXPECT_EQ(chrono.m_Stop, 0u);
}

// Without a frequency set, 25 ticks still read 2.5 µs, so the fake's default also gives 100 ns per
// tick.
TEST(Chrono, WithRestartTheNextReadingStartsFromTheLastOne) {
    vx::FakeDesktop desk;
    desk.counter = 0;
    vx::CChrono chrono(desk);
    desk.counter = 25;
    // Passing true restarts at this reading, so the next reading measures only 25 to 30: 5 ticks,
    // 500 ns.
    EXPECT_STREQ(chrono.GetText(true), "2.500\xB5S");
    desk.counter = 30;
    EXPECT_STREQ(chrono.GetText(true), "500.000nS");
}

// A failing frequency query, or a reading with no ticks elapsed, reads "0"; in the second case the
// requested restart leaves m_Start as it was.
TEST(Chrono, NoCounterOrNoElapsedTimeReadsZeroAndDoesNotRestart) {
    vx::FakeDesktop desk;
    desk.failAfter(vx::FakeDesktop::Op::CounterFrequency);
    vx::CChrono noCounter(desk);
    desk.counter += 50;
    EXPECT_STREQ(noCounter.GetText(true), "0");

    desk.clearFailures();
    vx::CChrono still(desk);
    const uint64_t start = still.m_Start;
    EXPECT_STREQ(still.GetText(true), "0");
    EXPECT_EQ(still.m_Start, start);
}

}  // namespace
