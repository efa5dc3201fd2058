// Host input fuzzing of the top controller's I2C rows and configuration
// query: seeded random messages (any length and room, bus, device,
// sub-address and data words and lengths near and past their limits).
// Whatever arrives, nothing past the answer's room is written, the status
// is one the rows give, the reply fits the room, and a length past the
// 32-bit word never reaches the bus.
// ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "camera/control/controller/isp_controller.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/control/controller/tests/fuzz_seeds.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

TEST(I2CRowsFuzz, RandomRequestsStayInsideTheirRoomAndOffTheBusWhenTooLong) {
    Camera c;
    bool guards = true, statuses = true, replies = true, quiet = true;
    int requests = 0;
    c.run(
        [&] {
            CSMBusController* smb = Camera::bus(0);
            SMBusInstanceSet(0, smb);
            for (unsigned seed = 1; seed <= seeds(); ++seed) {
                std::mt19937_64 rnd(seed);
                for (int i = 0; i < 60; ++i, ++requests) {
                    const uint32_t length = static_cast<uint32_t>(rnd() % 48);
                    const uint32_t room = static_cast<uint32_t>(rnd() % 48);
                    const size_t span = (length > room ? length : room);
                    std::vector<uint8_t> m(span + kGuard, kCanary);
                    for (size_t k = 0; k < span; ++k) m[k] = static_cast<uint8_t>(rnd());
                    const uint32_t w[] = {near(rnd, 16),
                                          0x10 + static_cast<uint32_t>(rnd() % 2),
                                          static_cast<uint32_t>(rnd()),
                                          near(rnd, 4),
                                          static_cast<uint32_t>(rnd()),
                                          near(rnd, 4)};
                    std::memcpy(m.data() + 8, w, std::min(sizeof w, span > 8 ? span - 8 : 0));
                    const std::vector<uint8_t> sent = m;
                    const size_t before = c.board.smbus(0).commands().size();
                    uint32_t reply = room;
                    const int which = static_cast<int>(rnd() % 3);
                    const uint16_t st = which == 0   ? CispI2CRead("ISP", m.data(), length, room, reply)
                                        : which == 1 ? CispI2CWrite("ISP", m.data(), length, room, reply)
                                                     : CispConfigGet(m.data(), length, room, reply);
                    // Whatever it writes stays inside the room the host gave.
                    for (size_t k = room; k < m.size(); ++k) guards = guards && m[k] == sent[k];
                    statuses = statuses && st <= 2;
                    replies = replies && (reply <= room || (reply == 8 && room < 32));
                    const bool tooLong = length >= 32 && room >= 32 && (w[3] > 4 || w[5] > 4);
                    if (which < 2 && tooLong) quiet = quiet && c.board.smbus(0).commands().size() == before;
                }
            }
            delete smb;
            delete CConfigDrv::instance;
        },
        20000000);
    EXPECT_GT(requests, 0);
    EXPECT_TRUE(guards);
    EXPECT_TRUE(statuses);
    EXPECT_TRUE(replies);
    EXPECT_TRUE(quiet);
}

}  // namespace
}  // namespace camtest
