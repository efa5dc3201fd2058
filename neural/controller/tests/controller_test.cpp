// The controller on a test "IO" ring: every request answered in order with
// the status its command and the state machine give, malformed ones with a
// failure, and the command log and print flag as the host sees them.
#include <gtest/gtest.h>

#include <string>

#include "controller_rig.h"
#include "framework/environment/environment.h"
#include "framework/pools/dynamic_pool_manager.h"
#include "framework/statemachine/fsm.h"
#include "ziv/device.h"
#include "ziv/thread.h"
#include "neural/bytes.h"

namespace nvtest {
namespace {

using namespace neural_bytes;

using fwtest::gPrinted;

TEST(VektController, CommandsAnswerAsTheyAskAndTheMachineAllows) {
    ControllerRig rig;
    rig.run([](CVektControllerKusk& c, auto post) {
        uint8_t m[kIoRoom];
        struct Row {
            const char* what;
            uint16_t id;
            uint32_t length, room;
            uint16_t status;
            uint32_t answerLength;
        };
        const Row rows[] = {
            {"ping", 0x11, 8, kIoRoom, 0, kIoRoom},
            {"unknown id", 0x1234, 8, kIoRoom, 0, kIoRoom},
            {"stop when ready", 0x01, 8, kIoRoom, 0, kIoRoom},
            {"reset when ready", 0x02, 8, kIoRoom, 0, kIoRoom},
            {"start", 0x00, 8, kIoRoom, 0, kIoRoom},
            {"start again", 0x00, 8, kIoRoom, 0, kIoRoom},
            {"reset when started", 0x02, 8, kIoRoom, 2, kIoRoom},
            {"stop when started", 0x01, 8, kIoRoom, 0, kIoRoom},
            {"config get", 0x03, 16, kIoRoom, 0, 16},
            {"config get, wrong length", 0x03, 12, kIoRoom, 1, kIoRoom},
            {"config get, no room", 0x03, 16, 12, 1, 12},
            {"reset, wrong length", 0x02, 12, kIoRoom, 1, kIoRoom},
            {"trace enable", 0x21, 12, kIoRoom, 0, 12},
            {"old endpoint set", 0x15, 48, kIoRoom, 1, kIoRoom},
            {"endpoint set without package", 0x2A, 48, kIoRoom, 1, kIoRoom},
            {"procedure call, buffer past the record", 0x204, 96, kIoRoom, 1, kIoRoom},
            {"load program, short record", 0x200, 100, kIoRoom, 1, kIoRoom},
            {"unload nothing", 0x201, 12, kIoRoom, 0, kIoRoom},
            {"power down (not offered)", 0x0B, 8, kIoRoom, 2, kIoRoom},
        };
        for (const Row& r : rows) {
            const uint32_t n = header(m, r.id, r.length);
            if (r.id == 0x201) memset(m + 8, 0xFF, 4);
            if (r.id == 0x204) {
                m[24] = 3;
                m[40] = 1;  // one descriptor, which a 96-byte record does not hold
            }
            const Answer a = post(m, n, r.room);
            EXPECT_EQ(a.status, r.status) << r.what;
            EXPECT_EQ(a.length, r.answerLength) << r.what;
        }
        // CONFIG_GET: the time base in Hz and three channels.
        header(m, 0x03, 16);
        const Answer cfg = post(m, 16, kIoRoom);
        EXPECT_EQ(get32(cfg.bytes + 8), 24000000u);
        EXPECT_EQ(get32(cfg.bytes + 12), 3u);
        // The channel machines stay torn down for good.
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(CFSM::instance->Get(c.ChannelFsm(i)), 0);
        EXPECT_EQ(CFSM::instance->Get(c.Fsm()), 3);
    });
}

// The buffer exchange lives from power-on to power-off, and a second
// power-on makes it again.
TEST(VektController, BufferExchangeFollowsThePower) {
    ControllerRig rig;
    rig.run([](CVektControllerKusk& c, auto) {
        ASSERT_NE(c.BufferManager(), nullptr);
        EXPECT_STREQ(c.BufferManager()->Name(), "VEKTPoolMan");
        c.TearDown();
        EXPECT_EQ(c.BufferManager(), nullptr);
        c.Setup();
        EXPECT_NE(c.BufferManager(), nullptr);
    });
}

// The environment's hook on the way back up from a suspend switches the
// engine's domains off again (power control's reset); going down it does
// nothing.
TEST(VektController, ResumeSwitchesTheEngineDomainsOff) {
    struct Env : CEnvironment {
        Env() : CEnvironment("stirn", 0, false) {}
        void hook(int up) {
            if (mPowerCallback) mPowerCallback(mPowerContext, up);
        }
    };
    constexpr uint64_t kDomains = 0x23B70C008ull;
    auto domains = [] {
        std::string s;
        for (uint64_t d = 0; d < 5; ++d) s += std::to_string(ZIV_reg_read32(kDomains + 8 * d) == 0x300);
        return s;
    };
    auto allOn = [] {
        for (uint64_t d = 0; d < 5; ++d) ZIV_reg_write32(kDomains + 8 * d, 0x3FF);  // as after a resume
        thrd_sleep(10);
    };
    Env* env = nullptr;
    ControllerRig rig;
    rig.before = [&] { env = new Env; };
    rig.run([&](CVektControllerKusk&, auto post) {
        uint8_t m[kIoRoom];
        header(m, 0x0C, 12);
        const uint32_t base = 0x3B70C000;
        memcpy(m + 8, &base, 4);
        ASSERT_EQ(post(m, 12, kIoRoom).status, 0);
        EXPECT_EQ(domains(), "11111");
        allOn();
        env->hook(0);
        EXPECT_EQ(domains(), "00000");
        env->hook(1);
        EXPECT_EQ(domains(), "11111");
        delete env;
    });
}

TEST(VektController, PrintFlagAndVersionCheck) {
    ControllerRig rig;
    rig.run([](CVektControllerKusk& c, auto post) {
        uint8_t m[kIoRoom];
        header(m, 0x04, 12);
        m[8] = 5;
        EXPECT_EQ(get32(post(m, 12, kIoRoom).bytes + 8), 0u);  // was off
        EXPECT_TRUE(c.PrintFlag());
        header(m, 0x04, 12);
        EXPECT_EQ(get32(post(m, 12, kIoRoom).bytes + 8), 1u);
        EXPECT_FALSE(c.PrintFlag());
        gPrinted.clear();
        header(m, 0x11, 8);
        post(m, 8, kIoRoom);
        EXPECT_EQ(gPrinted.find("CMD ="), std::string::npos);  // quiet while the flag is clear
        const struct {
            uint16_t major, minor, status;
            bool warns;
        } versions[] = {{3, 0, 0, false}, {3, 1, 0, true}, {4, 0, 1, false}};
        for (const auto& v : versions) {
            header(m, 0x207, 20);
            memcpy(m + 8, &v.major, 2);
            memcpy(m + 10, &v.minor, 2);
            gPrinted.clear();
            const Answer a = post(m, 20, kIoRoom);
            EXPECT_EQ(a.status, v.status) << v.major << "." << v.minor;
            EXPECT_EQ(gPrinted.find("minor version mismatch") != std::string::npos, v.warns);
            if (v.status == 0) {
                EXPECT_EQ(get32(a.bytes + 12), 3u);
                EXPECT_EQ(get32(a.bytes + 16) & 1, 1u);
            }
        }
        // Dummy-response mode answers program commands "not accepted now".
        header(m, 0x1F, 20);
        const uint32_t prop = 0xA0, one = 1;
        memcpy(m + 12, &prop, 4);
        memcpy(m + 16, &one, 4);
        EXPECT_EQ(post(m, 20, kIoRoom).status, 0);
        header(m, 0x200, 448);
        EXPECT_EQ(post(m, 448, kIoRoom).status, 2);
        header(m, 0x205, 48);
        EXPECT_EQ(post(m, 48, kIoRoom).status, 1);
    });
}

// START prints the profile of the run begun at construction, its two
// events among it, and ends the run; a load with printing on names its
// nine sections.
TEST(VektController, StartPrintsItsProfileAndALoadItsSections) {
    ControllerRig rig;
    rig.run([](CVektControllerKusk&, auto post) {
        uint8_t m[kIoRoom];
        gPrinted.clear();
        header(m, 0x00, 8);
        EXPECT_EQ(post(m, 8, kIoRoom).status, 0);
        const size_t start = gPrinted.find(": CTREV_CMD_START @");
        ASSERT_NE(start, std::string::npos) << gPrinted;
        EXPECT_NE(gPrinted.find(": START PROCESSED @", start), std::string::npos);
        header(m, 0x04, 12);
        m[8] = 1;
        post(m, 12, kIoRoom);
        header(m, 0x200, 448);
        for (uint32_t i = 0; i < 9; ++i) {
            const uint64_t address = 0x1000 * (i + 1), size = 0x10 + i;
            memcpy(m + 8 + 48 * i + 24, &address, 8);
            memcpy(m + 8 + 48 * i + 32, &size, 8);
        }
        gPrinted.clear();
        post(m, 448, kIoRoom);
        const char* const lines[] = {
            "generic buf    = 0x1000, size=0x10\n", "kernel buf     = 0x2000, size=0x11\n",
            "TD buf         = 0x3000, size=0x12\n", "operation buf  = 0x4000, size=0x13\n",
            "procedure buf  = 0x5000, size=0x14\n", "kernelProp buf = 0x6000, size=0x15\n",
            "tdProp buf     = 0x7000, size=0x16\n", "opDbg buf      = 0x8000, size=0x17\n",
            "proc buf       = 0x9000, size=0x18\n",
        };
        size_t at = 0;
        for (const char* line : lines) {
            at = gPrinted.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << gPrinted;
            if (at == std::string::npos) break;
        }
    });
}

TEST(VektController, InfoListsTheLastSixteenCommandsNewestFirst) {
    ControllerRig rig;
    rig.run([](CVektControllerKusk& c, auto post) {
        uint8_t m[kIoRoom];
        gPrinted.clear();
        c.Info();
        EXPECT_NE(gPrinted.find("  Streams = 3\n"), std::string::npos);
        EXPECT_NE(gPrinted.find("    No commands issued so far.\n"), std::string::npos);
        for (int i = 0; i < 20; ++i) post(m, header(m, 0x11, 8), kIoRoom);
        gPrinted.clear();
        c.Info();
        EXPECT_NE(gPrinted.find("[00000019] -> [CH 0] 0x000011 [CTREV_CMD_PING]"), std::string::npos) << gPrinted;
        EXPECT_NE(gPrinted.find("[00000004]"), std::string::npos);
        EXPECT_EQ(gPrinted.find("[00000003]"), std::string::npos);
        EXPECT_EQ(CObject::GetByName("VEKTNotifCh02") != nullptr, true);
    });
}

// Requests too short for their header are answered with nothing, in order.
TEST(VektController, HeaderlessRequestsAreAnsweredEmpty) {
    ControllerRig rig;
    rig.run([](CVektControllerKusk&, auto post) {
        uint8_t m[kIoRoom];
        header(m, 0x11, 8);
        EXPECT_EQ(post(m, 4, kIoRoom).length, 0u);
        EXPECT_EQ(post(m, 8, 4).length, 0u);
        EXPECT_EQ(post(m, 8, kIoRoom).status, 0);
    });
}

}  // namespace
}  // namespace nvtest
