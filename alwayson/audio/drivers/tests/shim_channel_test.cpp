// The receive shim component over the kernel's stream channel and the
// board's shim model: lazy start, the ring that keeps a 20 ms pull, what a
// disable before any start answers, and the configuration codes.
#include <gtest/gtest.h>

#include <vector>

#include "alwayson/audio/drivers/shim_channel.h"
#include "shim/tests/shim_fixture.h"
#include "ziv/thread.h"

using namespace af;
using namespace shim_test;

namespace {

class ShimChannelComponent : public shim_test::Fixture {};

std::vector<uint8_t> g_read;
uint32_t g_available, g_disable, g_codes;

TEST_F(ShimChannelComponent, StartsLazilyAndKeepsAPullInItsRing) {
    g_read.clear();
    run(
        [] {
            static ZIVMutex lock;
            static ShimChannelNVXZ5540 rx(fourcc("p0rx"), &lock, &ZIV_shim0_rx15, &ZIV_shim0, false);
            g_disable = rx.enable(false);  // never started: no kernel call
            ShimConfig bad{3, 16}, good{4, 16};
            EXPECT_EQ(rx.setConfig(&bad, sizeof bad), kBadArgument);
            ASSERT_EQ(rx.setConfig(&good, sizeof good), kOk);
            ASSERT_EQ(rx.configure(), kOk);
            g_codes = uint32_t(rx.bitsCode()) | uint32_t(rx.wordCode()) << 4;
            ASSERT_EQ(rx.reset(), kOk);
            ASSERT_EQ(rx.enable(true), kOk);
            shim().peripheral_send(15, counting_bytes(640));
            ZIV_scheduler_pause(8000);
            GuardLock guard(rx.lock());
            rx.bytesAvailable(g_available);
            std::vector<uint8_t> buffer(640);
            uint32_t n = 640;
            EXPECT_EQ(rx.readData(buffer.data(), n), kOk);
            buffer.resize(n);
            g_read = buffer;
            EXPECT_EQ(rx.enable(false), kOk);
        },
        12000);
    EXPECT_EQ(g_disable, kInternal);
    EXPECT_EQ(g_codes, 0x21u);
    EXPECT_EQ(g_available, 640u);
    EXPECT_EQ(g_read, counting_bytes(640));
}

}  // namespace
