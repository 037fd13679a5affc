/*
 * Measures scopes on a fake steady clock and checks the line logged when a timer stops or is
 * destroyed. The clock is advanced by hand, which makes the logged times exact.
 */
#include "foundation/ScopedTimer.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "support/LogCapture.h"

namespace {

class ScopedTimerTest : public ::testing::Test {
protected:
    // With a start other than zero, a timer that logged the clock reading instead of the
    // difference would fail.
    ScopedTimerTest() { m_platform.Clock().SetSteadyNanoseconds(5'000'000'000); }

    lumo::test::FakePlatform m_platform;
    lumo::test::LogCapture m_log;
};

TEST_F(ScopedTimerTest, LogsMillisecondsInTheStreamsDefaultFormat)
{
    struct Case {
        int64_t elapsedNanoseconds;
        const char* expected;
    };
    // A stream shows six significant digits by default: 123.456789 becomes 123.457, and
    // 1234567.890123 turns to 1.23457e+06.
    const Case cases[] = {
        {1'500'000, "[TIMR] archive scan took 1.5ms."},
        {0, "[TIMR] archive scan took 0ms."},
        {2'000'000'000, "[TIMR] archive scan took 2000ms."},
        {123'456'789, "[TIMR] archive scan took 123.457ms."},
        {1'234'567'890'123, "[TIMR] archive scan took 1.23457e+06ms."},
    };
    for (const Case& c : cases) {
        m_log.Clear();
        {
            // The inner scope makes the destructor log before the checks run.
            ScopedTimer timer("archive scan");
            m_platform.Clock().AdvanceSteadyNanoseconds(c.elapsedNanoseconds);
        }
        EXPECT_EQ(m_log.Texts(), std::vector<std::string>{c.expected});
        ASSERT_EQ(m_log.Lines().size(), 1u);
        EXPECT_EQ(m_log.Lines()[0].level, 0);
    }
}

TEST_F(ScopedTimerTest, StoppedTimerStaysSilentAtTheEndOfItsScope)
{
    {
        ScopedTimer timer("load");
        m_platform.Clock().AdvanceSteadyNanoseconds(3'000'000);
        timer.Stop();
        EXPECT_FLOAT_EQ(timer.ElapsedSeconds(), 0.003f);
        m_platform.Clock().AdvanceSteadyNanoseconds(9'000'000);
        // The second Stop must not count the extra 9 ms or log again.
        timer.Stop();
        EXPECT_FLOAT_EQ(timer.ElapsedSeconds(), 0.003f);
    }
    EXPECT_EQ(m_log.Texts(), std::vector<std::string>{"[TIMR] load took 3ms."});
}

} // namespace
