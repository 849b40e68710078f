#include <gtest/gtest.h>

#include "ProtocolFixtures.h"
#include "protocol/SendQueue.h"

namespace veltro::test {
namespace {

TEST(SendQueue, ringWrapsFrom1023ToZeroWithTheSameBytesOnTheLine) {
    std::vector<std::string> events;
    RecordingPort port(events);
    int linkUp = 1;
    CSendQueue queue(port, linkUp);
    for (int i = 0; i < 1023; ++i) {
        queue.QueueAcknowledgement();
    }
    EXPECT_EQ(queue.Ring().writeIndex, 1023u);
    EXPECT_EQ(queue.Ring().readIndex, 1023u);
    queue.QueueAcknowledgement();  // the 1024th uses slot 1023
    EXPECT_EQ(queue.Ring().writeIndex, 0u);
    EXPECT_EQ(queue.Ring().readIndex, 0u);
    queue.QueueAcknowledgement();
    EXPECT_EQ(queue.Ring().writeIndex, 1u);

    ASSERT_EQ(port.written.size(), 1025u * 5);
    for (std::size_t i = 0; i < port.written.size(); i += 5) {
        ASSERT_TRUE(std::equal(kAckFrame.begin(), kAckFrame.end(),
                               port.written.begin() + static_cast<long>(i)));
    }
}

TEST(SendQueue, linkDownQueuesNothing) {
    std::vector<std::string> events;
    RecordingPort port(events);
    int linkUp = 0;
    CSendQueue queue(port, linkUp);
    queue.QueueAcknowledgement();
    EXPECT_EQ(port.writes, 0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(queue.Ring().writeIndex, 0u);
}

TEST(SendQueue, fullRingRefusesANewFrameInsteadOfOverwriting) {
    std::vector<std::string> events;
    RecordingPort port(events);
    int linkUp = 1;
    CSendQueue queue(port, linkUp);
    const std::uint8_t other[] = {0xF1, 0x01, 0x29, 0x28, 0xF4};
    ASSERT_TRUE(queue.Enqueue(other));
    for (int i = 1; i < 1023; ++i) {
        ASSERT_TRUE(queue.Enqueue(kAckFrame)) << i;
    }
    EXPECT_FALSE(queue.Enqueue(kAckFrame));
    queue.QueueAcknowledgement();  // refused too: nothing written, nothing overwritten
    EXPECT_EQ(port.writes, 0);
    EXPECT_EQ(queue.Ring().slots[0][2], 0x29);

    queue.SendNextFrame();  // the oldest goes first
    EXPECT_EQ(port.written, std::vector<std::uint8_t>(std::begin(other), std::end(other)));

    const std::vector<std::uint8_t> tooLong(35, 0);
    EXPECT_FALSE(queue.Enqueue(tooLong));
}

}  // namespace
}  // namespace veltro::test
