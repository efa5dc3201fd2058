// The engine server's refusals and bounds: malformed requests and clients
// without a connection are refused, a request without a configuration is
// given back unseen, a full request pool refuses only what it cannot hold
// and loses nothing it took, and dynamic power gates the back end between
// requests.
#include <vector>

#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/exe_loop.h"
#include "camera/hardware/engine/hw_resource.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/hardware/engine/power_control.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

uint32_t g_calls = 0;
int count(void*, unsigned, uint32_t, unsigned, unsigned long) {
    ++g_calls;
    return 1;
}

using Request = CIspEngineServerRidez::_sISPEngineUserRequestCmd;

TEST(EngineRequests, MalformedRequestsAndClientsWithoutAConnectionAreRefused) {
    Engine e;
    std::vector<int> results;
    uint32_t freeAfter = 0;
    g_calls = 0;
    e.run(
        [&] {
            CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
            CIspEngineClientRidez::InitShared(1);
            int ctx = 0;
            const int conn =
                server.CreateUserConnection(&ctx, nullptr, [](void*, uint32_t, unsigned, unsigned, unsigned long) {
                    ++g_calls;
                    return true;
                });
            auto good = [&] {
                Request r = {};
                r.connection = conn;
                r.source = 24;
                r.groupId = CIspEngineServerRidez::kNoGroup;
                return r;
            };
            Request r = good();  // no configuration: given back, never started
            results.push_back(server.SendUserRequest(r));
            r = good();
            r.connection = -1;
            results.push_back(server.SendUserRequest(r));
            r = good();
            r.queue = 4;
            results.push_back(server.SendUserRequest(r));
            r = good();
            r.sectionCount = 68;
            results.push_back(server.SendUserRequest(r));
            r = good();
            r.sectionCount = 1;
            r.sections[0] = 67;
            results.push_back(server.SendUserRequest(r));
            r = good();
            r.source = 37;
            results.push_back(server.SendUserRequest(r));
            for (int i = 1; i < 20; ++i) server.CreateUserConnection(&ctx, nullptr, nullptr);
            CIspEngineClientRidez orphan("Orphan", nullptr, 0);
            results.push_back(orphan.Connection());
            results.push_back(orphan.SourceGo(24, 0, CIspEngineClientRidez::kInvalid, 0, 0, 1, false));
            ZIV_scheduler_pause(1000);
            freeAfter = server.PoolFree();
            CIspEngineClientRidez::DestroyShared();
        },
        4, 1);
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(results, (std::vector<int>{0, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(freeAfter, CIspEngineServerRidez::kPoolEntries);
    EXPECT_EQ(g_calls, 0u);
}

TEST(EngineRequests, AFullPoolRefusesOnlyWhatItCannotHoldAndLosesNothingItTook) {
    Engine e;
    int sent = 0, refused = 0;
    uint32_t freeWhileHeld = 99;
    g_calls = 0;
    e.run(
        [&] {
            CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
            CIspEngineClientRidez::InitShared(1);
            CIspEngineClientRidez client("IspEngClient", nullptr, 1);
            client.InterruptRegister(eAispIntBackEndSourceDone, &count, nullptr);
            client.Unmask(eAispIntBackEndSourceDone);
            const uint32_t slot = client.AllocateReqIndex();
            e.board.sources().set_hold(24, true);
            for (int i = 0; i < 84; ++i) {
                const int r = client.SourceGo(24, slot, CIspEngineClientRidez::kInvalid, i, 0, 1, false);
                (r == 0 ? sent : refused) += 1;
                ZIV_scheduler_pause(20);
            }
            freeWhileHeld = server.PoolFree();
            e.board.sources().set_hold(24, false);
            for (int i = 0; i < 400 && g_calls < uint32_t(sent); ++i) ZIV_scheduler_pause(500);
            CIspEngineClientRidez::DestroyShared();
        },
        4, 2, 4000000);
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(freeWhileHeld, 0u);
    EXPECT_EQ(sent, 82);  // two started (banks 0 and 1), eighty waiting
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(g_calls, uint32_t(sent));
    EXPECT_EQ(Camera::count("request pool full"), 2u);
}

TEST(EngineRequests, DynamicPowerGatesTheBackEndBetweenRequests) {
    Engine e;
    bool offAfter = false, onDuring = false;
    std::vector<sim::PmuDomains::Write> writes;
    g_calls = 0;
    e.run(
        [&] {
            CPowerControlServiceRidez power("ProcPower", nullptr);
            power.SetPMUBaseAddress(CPowerControlService::kIspPmuBlock);
            CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
            server.SetDynamicPower(true);
            CIspEngineClientRidez::InitShared(1);
            CIspEngineClientRidez client("IspEngClient", nullptr, 1);
            client.InterruptRegister(eAispIntBackEndSourceDone, &count, nullptr);
            client.Unmask(eAispIntBackEndSourceDone);
            const uint32_t slot = client.AllocateReqIndex();
            CIspHWStateRidez* state = server.Resources()->State();
            auto waitFor = [](auto done) {
                for (int i = 0; i < 400 && !done(); ++i) ZIV_scheduler_pause(250);
            };
            e.board.pmu().clear_writes();
            client.SourceGo(24, slot, CIspEngineClientRidez::kInvalid, 1, 0, 1, false);
            // Switching takes milliseconds: each domain settles in 1 ms polls.
            waitFor([&] { return g_calls == 1 && state->SectionOff(27); });
            offAfter = state->SectionOff(27);
            client.SourceGo(24, slot, CIspEngineClientRidez::kInvalid, 2, 0, 1, false);
            waitFor([&] { return !state->SectionOff(27); });
            onDuring = !state->SectionOff(27);
            waitFor([&] { return g_calls == 2 && state->SectionOff(27); });
            writes = e.board.pmu().writes();
            CIspEngineClientRidez::DestroyShared();
        },
        4, 1);
    ASSERT_TRUE(e.ready);
    EXPECT_TRUE(offAfter);
    EXPECT_TRUE(onDuring);
    EXPECT_EQ(g_calls, 2u);
    // Each completion gates the back end off; the second request's banks bring it back.
    using W = sim::PmuDomains::Write;
    const std::vector<W> cycle = {{12, 0x3F0}, {11, 0x3F0}, {9, 0x3F0},  {9, 0x3FF}, {11, 0x3FF},
                                  {12, 0x3FF}, {12, 0x3F0}, {11, 0x3F0}, {9, 0x3F0}};
    EXPECT_EQ(writes, cycle);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// Requests without sections take no bank and no section state, so with
// their source held they pile up in the loop until its pool is full; the
// server then keeps them queued (banks given back) and every one of them
// still runs once the source moves again.
// The loop's task waits on one semaphore per data source besides the
// PIO-DMA error and the events; each takes a signal, given back at the end.
TEST(EngineRequests, TheLoopTakesASignalPerSemaphoreAndGivesThemBack) {
    Engine e;
    uint64_t before = 0, during = 0, after = 0;
    e.run([&] {
        before = CSignalPool::instance->Free();
        auto* loop = new CIspEngineExeLoopRidez("Loop", nullptr, 40, nullptr, nullptr);
        during = CSignalPool::instance->Free();
        delete loop;
        after = CSignalPool::instance->Free();
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(before - during, 39u);
    EXPECT_EQ(after, before);
}

// The server's sender runs ahead of the loop's task, so the loop's pipe
// fills while its pool still has room: the server keeps only what the
// loop's pool cannot hold, whatever the interleaving of the two cores.
TEST(EngineRequests, AFullLoopKeepsRequestsQueuedAndLosesNone) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        Engine e(seed);
        uint32_t done = 0, loopFree = 99, serverQueued = 0;
        int refused = 0;
        static uint32_t* counter;
        counter = &done;
        e.run(
            [&] {
                CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
                auto* image = Engine::image("Req");
                const int conn = server.CreateUserConnection(nullptr, nullptr,
                                                             [](void*, uint32_t, unsigned, unsigned, unsigned long) {
                                                                 ++*counter;
                                                                 return true;
                                                             });
                e.board.sources().set_hold(24, true);
                Request r = {};
                r.connection = conn;
                r.source = 24;
                r.groupId = CIspEngineServerRidez::kNoGroup;
                r.config = image;
                for (int i = 0; i < 230; ++i) {
                    r.cookie = i;
                    refused += server.SendUserRequest(r) != 0;
                }
                ZIV_scheduler_pause(1000);
                loopFree = server.Loop()->PoolFree();
                serverQueued = server.Queued(0);
                e.board.sources().set_hold(24, false);
                for (int i = 0; i < 400 && done < 230; ++i) ZIV_scheduler_pause(500);
                delete image;
            },
            3, 1, 4000000);
        ASSERT_TRUE(e.ready) << "seed " << seed;
        EXPECT_EQ(refused, 0) << "seed " << seed;
        // Two started (the source's running and pending records), the
        // loop's 160 entries queued, the rest kept by the server.
        EXPECT_EQ(loopFree, 0u) << "seed " << seed;
        EXPECT_EQ(serverQueued, 230u - 2 - CIspEngineExeLoopRidez::kPoolEntries) << "seed " << seed;
        EXPECT_GT(Camera::count("loop full"), 0u) << "seed " << seed;
        EXPECT_EQ(done, 230u) << "seed " << seed;
    }
}

}  // namespace
}  // namespace camtest
