// Host input fuzzing of the configurator's boot-argument blocks and the
// resource manager's session command: seeded random device-data headers
// and addresses around the shared region, SOC_SPMI descriptors with any
// bases in either form, and session records with any counts, masks and
// requests. Whatever arrives, a device-data block is taken only when it
// lies wholly in the region, a controller only with a base in the device
// window, and a session never holds more channels than its mask names.
// Bases inside the device window name the board's SPMI blocks: a register
// the host names there that no block answers faults as on the chip.
// ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <cstring>
#include <random>

#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/spmi_controller.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/environment/environment.h"

namespace camtest {
namespace {

unsigned seeds() {
    const char* s = getenv("ZIV_FUZZ_SEEDS");
    return s ? static_cast<unsigned>(atoi(s)) : 2;
}

// An address near the region: inside, at its edges, outside, or anywhere.
uint32_t nearRegion(std::mt19937_64& rnd) {
    switch (rnd() % 5) {
        case 0: return static_cast<uint32_t>(rnd());
        case 1: return static_cast<uint32_t>(kShared + kSharedBytes - rnd() % 64);
        case 2: return static_cast<uint32_t>(kShared - rnd() % 64);
        case 3: return 0;
        default: return static_cast<uint32_t>(kShared + (rnd() % kSharedBytes & ~3ull));
    }
}

uint32_t nearLength(std::mt19937_64& rnd) {
    switch (rnd() % 4) {
        case 0: return static_cast<uint32_t>(rnd());
        case 1: return 0xFFFFFFFFu - static_cast<uint32_t>(rnd() % 64);
        default: return static_cast<uint32_t>(rnd() % 0x400);
    }
}

bool inWindow(uint64_t a) { return a >= 0x200000000ull && a < 0x300000000ull; }
bool isBlock(uint64_t a, const uint64_t* blocks) { return a == blocks[0] || a == blocks[1] || a == blocks[2]; }

bool wholly(uint64_t at, uint64_t bytes) {
    return at >= kShared && bytes <= kSharedBytes && at - kShared <= kSharedBytes - bytes;
}

TEST(ConfiguratorFuzz, DeviceDataAndSpmiDescriptorsStayInsideTheirBounds) {
    bool blocks = true, controllers = true;
    for (unsigned seed = 0; seed < seeds(); ++seed) {
        Camera c;
        std::mt19937_64 rnd(seed);
        c.run(
            [&] {
                mapShared();
                auto* env = new CEnvironment("env", 64, true);
                const uint32_t args[8] = {3, 4, 6, 7, 8, 9, 10, 11};
                for (uint32_t a : args) {
                    const uint32_t at = nearRegion(rnd);
                    env->BootArgs()[a] = at;
                    if (at >= kShared && at + 36 <= kShared + kSharedBytes) {
                        const uint32_t length = nearLength(rnd);
                        c.board.kernel().soc().dram().write(at + 32, &length, 4);
                    }
                }
                // A descriptor in one form or the other (or both, or none).
                const uint64_t desc = kShared + 0x8000;
                uint64_t words[5];
                const uint64_t spmiBlocks[] = {0x2D2400000ull, 0x2D2410000ull, 0x2D2420000ull};
                const bool wide = rnd() & 1;
                for (uint64_t& w : words) {
                    switch (rnd() % 4) {
                        case 0: w = rnd(); break;                                        // anywhere
                        case 1: w = spmiBlocks[rnd() % 3] + 4 * (1 + rnd() % 8); break;  // unaligned
                        default: w = spmiBlocks[rnd() % 3]; break;
                    }
                    // A 32-bit word is an offset into the window.
                    const uint64_t named =
                        wide ? w : (static_cast<uint32_t>(w) ? 0x200000000ull + static_cast<uint32_t>(w) : 0);
                    if (inWindow(named) && !isBlock(named, spmiBlocks) && (named & 0xFFF) == 0) w = spmiBlocks[0];
                }
                if (wide) c.board.kernel().soc().dram().write(desc, words, sizeof words);
                else
                    for (int i = 0; i < 5; ++i) {
                        const uint32_t w = static_cast<uint32_t>(words[i]);
                        c.board.kernel().soc().dram().write(desc + 4 * i, &w, 4);
                    }
                env->BootArgs()[wide ? 20 : 15] = static_cast<uint32_t>(desc);
                if (rnd() % 4 == 0) env->BootArgs()[wide ? 15 : 20] = nearRegion(rnd);
                env->BootArgsCopied(64);
                FW_platformID = 0x54;
                auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
                for (uint32_t slot = 0; slot < 8; ++slot) {
                    const uint64_t at = sc->SensorModuleDeviceData(slot);
                    if (at && !wholly(at, sc->SensorModuleDeviceDataSize(slot))) blocks = false;
                }
                for (uint32_t bus = 0; bus < 3; ++bus) {
                    const CSpmiControllerRidez* s = sc->SpmiInstanceGet(bus);
                    if (s && (s->BusBase() < CSystemConfigurator::kDeviceWindowBase ||
                              s->BusBase() >= CSystemConfigurator::kDeviceWindowEnd || (s->BusBase() & 0xFFF)))
                        controllers = false;
                }
                delete sc;
                delete env;
            },
            4000000);
    }
    EXPECT_TRUE(blocks);
    EXPECT_TRUE(controllers);
}

TEST(ConfiguratorFuzz, SessionRecordsNeverHoldMoreChannelsThanTheirMask) {
    bool bounded = true, listed = true;
    for (unsigned seed = 0; seed < seeds(); ++seed) {
        Camera c;
        std::mt19937_64 rnd(seed + 100);
        c.run(
            [&] {
                CIspRTResourceManagerRidez m("MSCResourceMgr", nullptr);
                for (int i = 0; i < 200; ++i) {
                    sCIspCmdMultiCamSessionCreate cmd;
                    auto* bytes = reinterpret_cast<uint8_t*>(&cmd);
                    for (size_t b = 0; b < sizeof cmd; ++b) bytes[b] = static_cast<uint8_t>(rnd());
                    if (rnd() & 1)
                        for (uint32_t& r : cmd.m2mRequest) r = rnd() & 1;
                    m.CreateSession(&cmd, nullptr);
                    const uint32_t mask = cmd.chMask & 0x3F;
                    if (m.SessionChannels() != static_cast<uint32_t>(__builtin_popcount(mask))) bounded = false;
                    for (uint32_t p = 0; p < 6; ++p) {
                        const int32_t ch = m.SessionChannel(p);
                        if (ch >= 0 && !(mask & (1u << ch))) listed = false;
                    }
                    for (uint32_t ch = 0; ch < 8; ++ch) m.GetStatsIndex(ch), m.GetFEPIndex(ch), m.GetStatsDrvHandle(ch);
                    m.PropertyWrite(static_cast<uint32_t>(rnd() % 9), 1, rnd());
                    m.SIFQueueObtain(static_cast<uint32_t>(rnd() % 24), static_cast<uint32_t>(rnd() % 60));
                    m.SIFQueueReturn(static_cast<uint32_t>(rnd() % 24), rnd());
                    if (m.SifQueuesUsed() > 50) bounded = false;
                    m.DestroySession(nullptr);
                }
            },
            4000000);
    }
    EXPECT_TRUE(bounded);
    EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace camtest
