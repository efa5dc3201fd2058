// Host input fuzzing of a channel's buffer commands and output layouts:
// seeded random messages of any length, pool numbers, plane counts,
// compression kinds, rooms and channel words near and past their limits.
// Nothing past the message is written, the reply never exceeds it, and
// every command is answered 0 or -1.
// ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/tests/fuzz_seeds.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

void put(std::vector<uint8_t>& m, size_t span, uint32_t at, uint32_t v, size_t bytes) {
    if (at + bytes <= span) std::memcpy(&m[at], &v, bytes);
}

class FuzzMsc : public CDSControllerRilo {
public:
    FuzzMsc() : CDSControllerRilo("MSC", nullptr, false, nullptr, 2, false, false) { CommonInitialization(); }
};

TEST(PoolCommandsFuzz, RandomBufferCommandsStayInsideTheirMessage) {
    Camera c;
    bool guards = true, results = true, replies = true;
    c.run([&] {
        FuzzMsc msc;
        msc.ChannelSetupBase(msc.Channel(0));
        msc.ChannelSetupBase(msc.Channel(1));
        const uint16_t ids[] = {0x104, 0x10F, 0x110, 0x116, 0x117};
        for (unsigned seed = 1; seed <= seeds(); ++seed) {
            std::mt19937_64 rnd(seed);
            for (int i = 0; i < 200; ++i) {
                const size_t span = rnd() % 2 ? rnd() % 600 : rnd() % 40;
                std::vector<uint8_t> m(span + kGuard, kCanary);
                for (size_t k = 0; k < span; ++k) m[k] = static_cast<uint8_t>(rnd());
                put(m, span, 4, ids[rnd() % 5], 2);
                put(m, span, 8, near(rnd, 2), 4);
                put(m, span, 12, rnd() % 2 ? near(rnd, 33) : near(rnd, 32), rnd() % 2 ? 4 : 2);
                put(m, span, 148, near(rnd, 4), 2);
                put(m, span, 152, near(rnd, 2), 4);
                const std::vector<uint8_t> tail(m.begin() + static_cast<long>(span), m.end());
                uint32_t reply = 8;
                uint16_t status = 0;
                const int r = msc.ChannelCommand(m.data(), static_cast<uint32_t>(span), reply, status, false);
                guards &= std::equal(tail.begin(), tail.end(), m.begin() + static_cast<long>(span));
                results &= r == 0 || r == -1;
                replies &= reply == 8 || reply <= span;
                std::vector<uint8_t> o(CDSControllerBase::kPoolConfigBytes, 0);
                for (auto& b : o) b = static_cast<uint8_t>(rnd());
                msc.BufferOutputConfigure(msc.Channel(rnd() % 2), o.data(), near(rnd, 2));
            }
        }
        msc.ChannelTearDownBase(msc.Channel(0));
        msc.ChannelTearDownBase(msc.Channel(1));
    });
    EXPECT_TRUE(guards);
    EXPECT_TRUE(results);
    EXPECT_TRUE(replies);
}

}  // namespace
}  // namespace camtest
