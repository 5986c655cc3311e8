// Ticks, stamps and the timing lines of a worker.
#include <set>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/node_frame.h"
#include "log_capture.h"

namespace tessarine {
namespace {

// Swaps the tick source for fixed or counting lambdas and compares the captured log text and the
// stamps with values worked out by hand. The stamp state outlasts a single test, so stamps are
// checked against bounds or an earlier stamp, not fixed numbers. The last test needs no clock and
// covers the store-on-change helper.
const NodeSpec kNode{L"VDB_Test", L"VDB Test", L"TEST", {}};

class ClockTest : public ::testing::Test {
 protected:
  // The lambdas installed by the tests capture locals by reference, so the source must not outlive
  // the test body.
  ~ClockTest() override { SetClockSource(nullptr); }
};

TEST_F(ClockTest, DurationLineCountsTicksAsMilliseconds) {
  const struct {
    std::uint32_t start, end;
    const char* line;
  } cases[] = {
      {1000, 2500, "[VDB][TEST]: Done in=1.5"},
      {7, 7, "[VDB][TEST]: Done in=0"},
      {0xFFFFFFF0u, 0x10u, "[VDB][TEST]: Done in=0.032"},  // the 32-bit tick count wrapped
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    SetClockSource([&] { return c.end; });
    LogDuration(kNode, c.start);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].second, c.line);
    EXPECT_EQ(log.lines[0].first, 8);
  }
}

TEST_F(ClockTest, StampAndTimeStampsTheRecordThenTimes) {
  std::uint32_t now = 5000;
  SetClockSource([&] { return now++; });
  testing::LogCapture log;
  NodeGridCache record;
  // The clock is read twice here: 5000 for the stamp, then 5001 for the end, and 5001 - 3500 gives
  // 1.501 seconds.
  StampAndTime(record, kNode, 3500);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].second, "[VDB][TEST]: Stamped at=" + std::to_string(record.stamp));
  EXPECT_GE(record.stamp, 5000u);
  // The end time is read after the stamp line.
  EXPECT_EQ(log.lines[1].second, "[VDB][TEST]: Done in=1.501");
}

TEST_F(ClockTest, StampsAreNeverHandedOutTwiceAndNeverTheReservedValues) {
  // With the clock stuck at 0, uniqueness has to come from the stamp state itself.
  SetClockSource([] { return 0u; });  // a clock that does not advance
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t stamp = NextStamp();
    EXPECT_TRUE(seen.insert(stamp).second) << stamp;
    EXPECT_NE(stamp, 0u);
    EXPECT_NE(stamp, kNoStamp);
  }
  SetClockSource([] { return 0xFFFFFFFFu; });
  EXPECT_NE(NextStamp(), kNoStamp);
}

TEST_F(ClockTest, StampsFollowTheClockWhenItIsAhead) {
  const std::uint32_t before = NextStamp();
  SetClockSource([&] { return before + 1000; });
  EXPECT_EQ(NextStamp(), before + 1000);
}

TEST(ChangeTest, AnyDifferenceStoresEveryValue) {
  float size = -1.0f;
  bool fog = false;
  XSI::CString name;
  EXPECT_TRUE(StoreIfChanged(std::tie(size, fog, name), std::make_tuple(0.1f, false, XSI::CString(L"a"))));
  EXPECT_EQ(size, 0.1f);
  EXPECT_EQ(name, XSI::CString(L"a"));
  EXPECT_FALSE(StoreIfChanged(std::tie(size, fog, name), std::make_tuple(0.1f, false, XSI::CString(L"a"))));
  // Only fog differs now, and one differing member is enough.
  EXPECT_TRUE(StoreIfChanged(std::tie(size, fog, name), std::make_tuple(0.1f, true, XSI::CString(L"a"))));
  EXPECT_TRUE(fog);
}

}  // namespace
}  // namespace tessarine
