// The engine server's books: connections, group ids, virtualisation flags
// and the compander request lock.
#include "camera/hardware/engine/engine_server.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

// Accepts whatever it is given, so the connection test depends only on the server's slot handling.
bool onDone(void*, uint32_t, unsigned, unsigned, unsigned long) { return true; }

// Slots are handed out from 0, and the server made here holds 20. The results start at values the
// test doesn't expect, so a body that never ran would fail.
TEST(EngineServer, ConnectionsAreBoundedAndOnlyLiveOnesAreDeleted) {
    Camera c;
    int first = 9, full = 9, again = 9, twice = 9, outside = 9;
    bool live = false, dead = true, bareLive = false;
    c.run([&] {
        CIspEngineServerRidez s("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
        int ctx = 0;
        first = s.CreateUserConnection(&ctx, nullptr, onDone);
        bareLive = s.Connection(s.CreateUserConnection(nullptr, nullptr, nullptr)) != nullptr;
        // Slots 0 and 1 are already taken, so these 18 calls bring the total to 20 and the next
        // one must return -1.
        for (int i = 2; i < 20; ++i) s.CreateUserConnection(&ctx, nullptr, onDone);
        full = s.CreateUserConnection(&ctx, nullptr, onDone);
        live = s.Connection(first) && s.Connection(first)->context == &ctx;
        s.DeleteUserConnection(first);
        dead = s.Connection(first) != nullptr;
        twice = s.DeleteUserConnection(first);
        // The indices just outside 0 to 19 are each refused with -1, hence the expected sum of -2.
        outside = s.DeleteUserConnection(-1) + s.DeleteUserConnection(20);
        // All other slots are still held, so success here means that slot 0 was really given back.
        again = s.CreateUserConnection(&ctx, nullptr, onDone);
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(full, -1);
    EXPECT_TRUE(live);
    EXPECT_TRUE(bareLive);  // a connection without callbacks is still one
    EXPECT_FALSE(dead);
    EXPECT_EQ(twice, -1);
    EXPECT_EQ(outside, -2);
    EXPECT_EQ(again, 0);
}

// An id packs the group number from bit 16, the count from bit 8 and the first argument's
// counterpart, the start, in the low byte. The third group with count 3 and start 0 is 2 << 16 | 3
// << 8 | 0 = 0x20300.
TEST(EngineServer, GroupIdsCarryNumberCountAndFirstAndRunOutCleanly) {
    Camera c;
    uint32_t third = 0, none = 0, reused = 0;
    int badFree = 0, doubleFree = 0;
    c.run([&] {
        CIspEngineServerRidez s("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
        for (int i = 0; i < 2; ++i) s.AllocateGroupId(1, 0);
        third = s.AllocateGroupId(3, 0);
        // Five more groups after the first three use up all eight, so the next request gets
        // kNoGroup.
        for (int i = 3; i < 8; ++i) s.AllocateGroupId(2, 1);
        none = s.AllocateGroupId(2, 0);
        // Freeing takes the bare group number, not the packed id; 8 is the first number past the
        // end.
        badFree = s.FreeGroupId(8) + s.FreeGroupId(0xFF);
        s.FreeGroupId(5);
        doubleFree = s.FreeGroupId(5);
        // Only the low byte of each argument is kept: 0x104 becomes 4 and 0x102 becomes 2, which
        // with the freed number 5 gives 0x50402.
        reused = s.AllocateGroupId(0x104, 0x102);
    });
    EXPECT_EQ(third, 0x20300u);
    EXPECT_EQ(none, CIspEngineServerRidez::kNoGroup);
    EXPECT_EQ(badFree, -2);
    EXPECT_EQ(doubleFree, -1);
    EXPECT_EQ(reused, 0x50402u);
}

TEST(EngineServer, VirtualisationFlagsAndCompanderTable) {
    Camera c;
    int set = 0, cleared = 9, outside = 0, refused = 0, beyond = 9;
    uint32_t firstReg = 0, lastReg = 0;
    int32_t dsid = 0;
    c.run([&] {
        CIspEngineServerRidez s("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
        // A nonzero value such as 5 reads back as 1, and zero clears the flag.
        s.SetSectionVirtualization(66, 5);
        set = s.CheckSectionVirtualized(66);
        s.SetSectionVirtualization(66, 0);
        cleared = s.CheckSectionVirtualized(66);
        // Section 67 is refused on writing, yet reading it gives a plain 0 rather than an error.
        refused = s.SetSectionVirtualization(67, 1);
        beyond = s.CheckSectionVirtualized(67);
        outside = s.CheckSectionVirtualized(0);
        firstReg = s.CmpnRegTable()[0].offset;
        lastReg = s.CmpnRegTable()[23].offset;
        dsid = s.LastDsid();
    });
    EXPECT_EQ(set, 1);
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(beyond, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(firstReg, 0x32006Cu);
    EXPECT_EQ(lastReg, 0x350520u);
    EXPECT_EQ(dsid, -1);
}

TEST(EngineServer, DynamicPowerFollowsBit13OfBootArgument16) {
    struct Case {
        uint32_t word;
        bool on;
        const char* line;
    };
    // The second word has every bit set except 13, so reading a wrong bit would show up as on.
    for (const Case k : {Case{1u << 13, true, "[IspEngine] dynamicPower: 1\n"},
                         Case{~(1u << 13), false, "[IspEngine] dynamicPower: 0\n"}}) {
        Camera c;
        bool on = !k.on;
        c.run([&] {
            // The boot arguments are filled in before the server is constructed, and 17 words are
            // needed to reach index 16.
            CEnvironment env("env", 64, true);
            env.BootArgs()[16] = k.word;
            env.BootArgsCopied(17);
            CIspEngineServerRidez s("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
            on = s.DynamicPower();
        });
        EXPECT_EQ(on, k.on) << std::hex << k.word;
        EXPECT_EQ(Camera::count(k.line), 1u) << std::hex << k.word;
    }
}

// At namespace scope because the thread's lambda can't capture locals; volatile so that the test
// rereads it after each pause.
volatile bool g_strangerIn = false;

// The lock calls are static, so no server object is needed. Two locks need two unlocks before
// another thread can enter.
TEST(EngineServer, TheCompanderLockNestsAndOnlyItsOwnerOpensIt) {
    Camera c;
    bool whileNested = true, afterLast = false;
    c.run([&] {
        g_strangerIn = false;
        CIspEngineServerRidez::lockCmpnReq();
        CIspEngineServerRidez::lockCmpnReq();
        CIspEngineServerRidez::unlockCmpnReq();
        ZIV_thread_create(
            "stranger",
            [](void*) {
                CIspEngineServerRidez::unlockCmpnReq();  // not its lock: nothing opens
                CIspEngineServerRidez::lockCmpnReq();
                g_strangerIn = true;
                CIspEngineServerRidez::unlockCmpnReq();
            },
            nullptr, nullptr, 8192, 25);
        // Gives the stranger time to try its unlock and then block on the lock. Had either its
        // unlock or the single nested one opened the lock, the flag would already be set.
        ZIV_scheduler_pause(1000);
        whileNested = g_strangerIn;
        CIspEngineServerRidez::unlockCmpnReq();
        ZIV_scheduler_pause(1000);
        afterLast = g_strangerIn;
    });
    EXPECT_FALSE(whileNested);
    EXPECT_TRUE(afterLast);
}

}  // namespace
}  // namespace camtest
