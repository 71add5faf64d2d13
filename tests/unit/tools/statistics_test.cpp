#include "statistics.h"

#include <gtest/gtest.h>

namespace deskling::device {
namespace {

TEST(SessionStatisticsTest, MeasuresFromConnectingAndFromEachAcknowledgement) {
    SessionStatistics statistics;
    statistics.connecting(100.0);
    statistics.connected(100.5);
    EXPECT_EQ(statistics.frameArrived(101.0, 1000), std::nullopt);  // nothing acknowledged yet
    statistics.acknowledged(101.25);
    EXPECT_EQ(statistics.frameArrived(101.5, 500), 0.25);
    statistics.acknowledged(102.0);
    EXPECT_EQ(statistics.frameArrived(103.0, 500), 1.0);
    statistics.acknowledged(103.5);
    EXPECT_EQ(statistics.frameArrived(104.0, 250), 0.5);
    statistics.inputSent();

    const Summary summary = statistics.summary(110.5);
    EXPECT_EQ(summary.frames, 4u);
    EXPECT_EQ(summary.bytes, 2250u);
    EXPECT_EQ(summary.inputs, 1u);
    EXPECT_DOUBLE_EQ(summary.seconds, 10.0);
    EXPECT_DOUBLE_EQ(summary.framesPerSecond, 0.4);
    EXPECT_EQ(summary.connectSeconds, 0.5);
    EXPECT_EQ(summary.firstFrameLatency, 1.0);
    const Spread& spread = summary.acknowledgementToFrame;
    EXPECT_EQ(spread.count, 3u);
    EXPECT_DOUBLE_EQ(spread.mean, 1.75 / 3);
    EXPECT_EQ(spread.minimum, 0.25);
    EXPECT_EQ(spread.median, 0.5);
    EXPECT_EQ(spread.percentile95, 1.0);
    EXPECT_EQ(spread.maximum, 1.0);
}

TEST(SessionStatisticsTest, ANeverConnectedSessionHasNoTimes) {
    SessionStatistics statistics;
    statistics.connecting(5.0);
    const Summary summary = statistics.summary(9.0);
    EXPECT_EQ(summary.seconds, 0);
    EXPECT_EQ(summary.connectSeconds, std::nullopt);
    EXPECT_EQ(summary.firstFrameLatency, std::nullopt);
    EXPECT_EQ(summary.acknowledgementToFrame.count, 0u);
}

}  // namespace
}  // namespace deskling::device
