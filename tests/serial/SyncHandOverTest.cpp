#include <gtest/gtest.h>

#include "SerialTestSupport.h"
#include "serial/SyncHandOver.h"

namespace veltro::test {
namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint8_t> list) {
    return list;
}

TEST(SyncHandOver, aSendReturnsOnlyOnceTheGuiThreadHasHandledTheChunk) {
    Gui gui;
    std::atomic<bool> handled{false};
    std::thread::id handledOn;
    gui.onChunk = [&](std::span<const std::uint8_t>) {
        handledOn = std::this_thread::get_id();
        handled = true;
    };
    const std::vector<std::uint8_t> chunk = Bytes({1, 2, 3});
    gui.handOver.SendReceiveNotification(chunk);
    EXPECT_TRUE(handled.load());
    EXPECT_NE(handledOn, std::this_thread::get_id());
    EXPECT_EQ(gui.received.Bytes(), chunk);
}

TEST(SyncHandOver, releaseEndsAWaitingSendAndTheChunkStillArrivesInOrder) {
    Gui gui;
    std::vector<std::uint8_t> buffer = Bytes({1, 2});
    gui.thread.RunAndWait([&] {
        // The GUI thread is busy: the sender blocks until released.
        std::thread sender([&] {
            gui.handOver.SendReceiveNotification(buffer);
            buffer = Bytes({9, 9, 9});  // the sender reuses its buffer at once
            gui.handOver.SendReceiveNotification(Bytes({3}));  // released: no wait
        });
        ASSERT_TRUE(gui.thread.WaitQueued(1));
        gui.handOver.Release();
        sender.join();
        EXPECT_TRUE(gui.received.Bytes().empty());
    });
    gui.thread.Flush();
    EXPECT_EQ(gui.received.Bytes(), Bytes({1, 2, 3}));
    EXPECT_EQ(gui.received.ChunkSizes(), (std::vector<std::size_t>{2, 1}));

    gui.handOver.Rearm();
    gui.handOver.SendReceiveNotification(Bytes({4}));  // waits again
    EXPECT_EQ(gui.received.Bytes(), Bytes({1, 2, 3, 4}));
}

TEST(SyncHandOver, aChunkPostedBeforeTheHandOverIsDestroyedIsStillHandled) {
    GuiThread thread;
    Received received;
    thread.RunAndWait([&] {
        auto handOver = std::make_unique<CSyncHandOver>(
            [&](std::function<void()> task) { thread.Post(std::move(task)); },
            [&](std::span<const std::uint8_t> chunk) { received.Add(chunk); });
        handOver->Release();
        handOver->SendReceiveNotification(Bytes({7, 8}));
        handOver.reset();
    });
    thread.Flush();
    EXPECT_EQ(received.Bytes(), Bytes({7, 8}));
}

}  // namespace
}  // namespace veltro::test
