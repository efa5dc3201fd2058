// Seeded random procedure calls: a good call record with its ids, counts,
// buffer indices, addresses and sizes scribbled over, with the call check
// on and off. Whatever the host writes, a request that reaches the engine
// names only the process's own head-TD copies and buffers the engine can
// reach inside the shared region, and every call slot comes back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "framework/boot/handshake.h"
#include "neural/programs/program_manager.h"
#include "neural/testing/host_channels.h"
#include "neural/testing/neural_rig.h"
#include "fake_loop.h"
#include "program_fixture.h"

namespace nvtest {
namespace {

uint64_t seeds() {
    const char* env = std::getenv("ZIV_STRESS_SEEDS");
    return env ? std::strtoull(env, nullptr, 10) : 20;
}

TEST(CallFuzz, RandomCallsReachOnlyWhatTheEngineMay) {
    NeuralRig r;
    uint32_t accepted = 0, refused = 0;
    r.run([&] {
        HostChannels host;
        FakeLoop engine;
        {
            CVektProgramManagerKusk m(0x5072676D, 20, 100);
            Program p;
            sCTrevCmdProgramLoad* load = p.build();
            callableProcedure();
            ASSERT_EQ(m.AddProgram(load), 0u);
            const uint32_t proc = m.CreateProcess(0, nullptr);
            const auto* info = m.GetProcInfo(proc, 0);
            ASSERT_NE(info, nullptr);
            const uint64_t copiesEnd = uint64_t{info->base} + info->slotSize * kCallSlotsPerProcess;
            for (uint64_t seed = 1; seed <= seeds(); ++seed) {
                std::mt19937_64 rng(seed);
                m.propertyWrite(0x10A6, seed & 1);
                for (int round = 0; round < 50; ++round) {
                    sCTrevCmdProcedureCall c{};
                    c.cmdId = 0x204;
                    c.processId = proc;
                    c.priority = 2;
                    c.uuid = seed << 32 | round;
                    c.nbrOfBuffers = 2;
                    descriptor(c.buffers[0], true, 10, 0, kBase + 0x59000, 0x100);
                    descriptor(c.buffers[1], true, 11, 1, kBase + 0x5A000, 0x100);
                    descriptor(c.statsBuffer, true, 0, 0, kBase + 0x5B000, 72 + 20 * (rng() % 4));
                    auto* bytes = reinterpret_cast<uint8_t*>(&c);
                    const size_t span = 96 + 48 * 4;  // the header, the statistics and four buffers
                    const int flips = 1 + static_cast<int>(rng() % 4);
                    for (int f = 0; f < flips; ++f) bytes[8 + rng() % (span - 8)] = static_cast<uint8_t>(rng());
                    const size_t before = engine.reqs.size();
                    const int rc = m.RunProc(&c, 1, 1);
                    ASSERT_EQ(rc == 0, engine.reqs.size() == before + 1) << "seed " << seed << " round " << round;
                    if (rc != 0) {
                        ++refused;
                        ASSERT_EQ(m.CallsInFlight(proc), 0u) << "seed " << seed << " round " << round;
                        continue;
                    }
                    ++accepted;
                    const _sEngineRequest& q = engine.reqs.back().r;
                    EXPECT_GE(q.hwSetInfo.tdAddr, info->base);
                    EXPECT_LT(q.hwSetInfo.tdAddr, copiesEnd);
                    EXPECT_LE(q.priority, 7u);
                    for (uint32_t b = 0; b < kEngineBarSlots; ++b)
                        EXPECT_TRUE(!q.bar[b] || RuzInSharedRegion(q.bar[b], 1)) << "seed " << seed << " bar " << b;
                    EXPECT_TRUE(!q.statsAddr || RuzInSharedRegion(q.statsAddr, q.statsSize));
                    engine.complete(engine.reqs.size() - 1, eVektRequestCallBackEvent_done);
                    ASSERT_EQ(m.CallsInFlight(proc), 0u);
                }
            }
            EXPECT_EQ(m.TerminateProcess(0, proc), 0);
        }
    });
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace nvtest
