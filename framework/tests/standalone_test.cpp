// The stand-alone pieces (no host): the local channels with both ends in
// the firmware, the local "SHAREDMALLOC" host, the "TERMINAL" printer and
// the semaphore token.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "framework/boot/fake_channels.h"
#include "framework/boot/host_protocol.h"
#include "framework/platform/managers.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/sharedmem/shared_memory_host.h"
#include "framework/terminal/logger_inter_processor.h"
#include "framework/terminal/terminal_out.h"
#include "rig.h"
#include "ziv/thread.h"

namespace fwtest {
namespace {

std::vector<std::pair<std::string, uint32_t>> gMirrored;
void mirror(const char* text, uint32_t kind) { gMirrored.emplace_back(text, kind); }

// The managers of both ends, each once.
void destroyFakeChannels() {
    std::set<CChannelManager*> managers;
    for (const char* name : {"TERMINAL", "IO", "DEBUG", "BUF_H2T", "BUF_T2H", "SHAREDMALLOC", "IO_T2H"}) {
        managers.insert(FakeChannelManagerTargetGet(name));
        managers.insert(FakeChannelManagerHostGet(name));
    }
    for (CChannelManager* m : managers) delete m;
}

// Only the video encoder runs stand-alone (its wide entries name rings
// anywhere).
#define STAND_ALONE_BUILD_ONLY() \
    if (kRuzBuild.build != eRuzBuildVideoEncoder) GTEST_SKIP() << "the video encoder's mode"

TEST(StandAlone, LocalChannelsPairEveryChannelWithItsHostEnd) {
    STAND_ALONE_BUILD_ONLY();
    Rig r;
    int made = -1;
    std::string targetName, hostName;
    bool pairsDiffer = true, unknownRefused = false;
    unsigned long ioIndex = 9, t2hIndex = 9;
    uint64_t sent = 0;
    uint32_t length = 0, argument = 0;
    int received = -1;
    r.run([&] {
        CObject parent("t", nullptr);
        made = FakeChannelCreate(&parent, 32, 32);
        CChannelManager* io = FakeChannelManagerTargetGet("IO");
        targetName = io ? io->Name() : "";
        hostName = FakeChannelManagerHostGet("IO") ? FakeChannelManagerHostGet("IO")->Name() : "";
        for (const char* name : {"TERMINAL", "IO", "SHAREDMALLOC"})
            pairsDiffer = pairsDiffer && FakeChannelManagerTargetGet(name) != FakeChannelManagerHostGet(name);
        unknownRefused = !FakeChannelManagerTargetGet("NOPE") && !FakeChannelManagerHostGet("NOPE") &&
                         FakeChannelIndexTargetGet("NOPE") == static_cast<unsigned long>(-1);
        ioIndex = FakeChannelIndexTargetGet("IO");
        t2hIndex = FakeChannelIndexHostGet("IO_T2H");
        // A request from the host end of "IO" reaches the firmware end.
        sIOPChannel* hostIo = FakeChannelManagerHostGet("IO")->Handle(static_cast<uint32_t>(ioIndex));
        sIOPChannel* fwIo = io->Handle(static_cast<uint32_t>(ioIndex));
        IOProcessorChannelSend(hostIo, ruzhost::kLocalSharedBase + 0x100, 16, 64);
        received = IOProcessorChannelReceive(fwIo, &sent, &length, &argument);
        destroyFakeChannels();
    });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(targetName, "tChManTarget01");
    EXPECT_EQ(hostName, "tChManHost01");
    EXPECT_TRUE(pairsDiffer);
    EXPECT_TRUE(unknownRefused);
    EXPECT_EQ(ioIndex, 0u);
    EXPECT_EQ(t2hIndex, 2u);  // third of group 3
    EXPECT_EQ(received, 0);
    EXPECT_EQ(sent, ruzhost::kLocalSharedBase + 0x100);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(argument, 64u);
}

// SHAREDMALLOC served locally: blocks on the page grid inside the shared
// region, a freed block comes back; "TERMINAL" texts reach the console
// printer with their kinds, and a text outside the region is refused.
TEST(StandAlone, LocalHostServesAllocationsAndTerminalTextReachesTheConsole) {
    STAND_ALONE_BUILD_ONLY();
    Rig r;
    uint64_t first = 0, second = 0, again = 0;
    uint32_t served = 0, printed = 0, refused = 0;
    std::string console;
    r.run([&] {
        gMirrored.clear();
        CObject parent("t", nullptr);
        ASSERT_EQ(FakeChannelCreate(&parent, 32, 32), 0);
        auto* host =
            new CSharedMemoryHost("SharedMemoryHost", &parent, 32, true, FakeChannelManagerHostGet("SHAREDMALLOC"),
                                  FakeChannelIndexHostGet("SHAREDMALLOC"));
        auto* shm = new CSharedMemory("SharedMemoryManager", &parent, FakeChannelManagerTargetGet("SHAREDMALLOC"),
                                      FakeChannelIndexTargetGet("SHAREDMALLOC"), ruzhost::kLocalSharedBase);
        void* a = shm->Malloc(100, 0x4D495343u, nullptr, nullptr, 0, __FILE__, __LINE__);
        void* b = shm->Malloc(100, 0x4D495343u, nullptr, nullptr, 0, __FILE__, __LINE__);
        first = reinterpret_cast<uintptr_t>(a);
        second = reinterpret_cast<uintptr_t>(b);
        shm->Free(a);
        again = reinterpret_cast<uintptr_t>(shm->Malloc(100, 0x4D495343u, nullptr, nullptr, 0, __FILE__, __LINE__));

        auto* out = new CTerminalOut("TERMINAL", &parent, 32, FakeChannelManagerHostGet("TERMINAL"),
                                     FakeChannelIndexHostGet("TERMINAL"), &capturePrint);
        out->MirrorSet(&mirror);
        {  // the logger gives its slots back before the allocator goes
            CLoggerInterProcessor logger(&capturePrint, &captureVsnprint, false);
            ASSERT_TRUE(CLoggerInterProcessor::Channel(FakeChannelManagerTargetGet("TERMINAL"),
                                                       static_cast<int>(FakeChannelIndexTargetGet("TERMINAL"))));
            gPrinted.clear();
            CLogger::Print("plain %d\n", 1);
            CLogger::Error("ERR: ", nullptr, 0, "bad %d", 2);
            // A text whose slot is firmware memory is not read.
            static char local[16] = "not shared\n";
            IOProcessorChannelUnidirectionalSend(CLoggerInterProcessor::ch, reinterpret_cast<uintptr_t>(local), 11, 0);
            ZIV_scheduler_pause(2000);
            console = gPrinted;
            printed = out->Printed();
            refused = out->Refused();
        }
        delete out;
        served = host->Served();
        delete shm;
        delete host;
        destroyFakeChannels();
    });
    const uint64_t page = 4096;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first % page, 0u);
    EXPECT_GE(first, ruzhost::kLocalSharedBase);
    EXPECT_LT(second, ruzhost::kLocalSharedBase + ruzhost::kLocalSharedSize);
    EXPECT_NE(first, second);
    EXPECT_EQ(again, first);  // the free reached the local heap
    EXPECT_GE(served, 4u);
    EXPECT_EQ(console, "plain 1\nERR: : bad 2\n");
    EXPECT_EQ(printed, 2u);
    EXPECT_EQ(refused, 1u);
    ASSERT_EQ(gMirrored.size(), 2u);
    EXPECT_EQ(gMirrored[1].second, 2u);  // Error's kind
}

// "TERMINAL" slots: a plain text of 200 characters goes out as the whole
// 128-byte slot ending in its NUL, and the slots are taken in turn, the
// one after the last reusing the first.
TEST(StandAlone, TerminalTextsFillTheirSlotAndTakeTheSlotsInTurn) {
    STAND_ALONE_BUILD_ONLY();
    Rig r;
    uint32_t ringSize = 0, longLength = 0, longKind = 9;
    char longLast = 1;
    std::vector<uint64_t> slots;
    r.run([&] {
        CObject parent("t", nullptr);
        ASSERT_EQ(FakeChannelCreate(&parent, 32, 32), 0);
        auto* host =
            new CSharedMemoryHost("SharedMemoryHost", &parent, 32, true, FakeChannelManagerHostGet("SHAREDMALLOC"),
                                  FakeChannelIndexHostGet("SHAREDMALLOC"));
        auto* shm = new CSharedMemory("SharedMemoryManager", &parent, FakeChannelManagerTargetGet("SHAREDMALLOC"),
                                      FakeChannelIndexTargetGet("SHAREDMALLOC"), ruzhost::kLocalSharedBase);
        CChannelManager* fw = FakeChannelManagerTargetGet("TERMINAL");
        const auto fwIndex = static_cast<uint32_t>(FakeChannelIndexTargetGet("TERMINAL"));
        sIOPChannel* hostEnd =
            FakeChannelManagerHostGet("TERMINAL")->Handle(static_cast<uint32_t>(FakeChannelIndexHostGet("TERMINAL")));
        ringSize = fw->Size(fwIndex);
        {
            CLoggerInterProcessor logger(&capturePrint, &captureVsnprint, false);
            ASSERT_TRUE(CLoggerInterProcessor::Channel(fw, static_cast<int>(fwIndex)));
            uint64_t address = 0;
            uint32_t length = 0, kind = 0;
            CLogger::Print("%s", std::string(200, 'x').c_str());
            if (IOProcessorChannelUnidirectionalReceive(hostEnd, &address, &length, &kind) == 0) {
                longLength = length;
                longKind = kind;
                longLast = reinterpret_cast<const char*>(static_cast<uintptr_t>(address))[127];
                slots.push_back(address);
            }
            for (uint32_t i = 1; i <= ringSize; ++i) {
                CLogger::Log("text %u", i);
                if (IOProcessorChannelUnidirectionalReceive(hostEnd, &address, &length, &kind) == 0)
                    slots.push_back(address);
            }
        }
        delete shm;
        delete host;
        destroyFakeChannels();
    });
    ASSERT_GE(ringSize, 2u);
    EXPECT_EQ(longLength, 128u);
    EXPECT_EQ(longKind, 0u);
    EXPECT_EQ(longLast, '\0');
    ASSERT_EQ(slots.size(), ringSize + 1);
    for (uint32_t i = 1; i < ringSize; ++i) EXPECT_EQ(slots[i], slots[0] + 128u * i);
    EXPECT_EQ(slots[ringSize], slots[0]);
}

// The stand-alone token: a taker waits until it is given.
TEST(StandAlone, FakeTokenIsHandedByItsSemaphore) {
    Rig r;
    static CIPSynchroFake* token;
    static volatile int stage;
    int before = -1, after = -1;
    r.run([&] {
        token = new CIPSynchroFake("IPSynchro", nullptr, true);
        stage = 0;
        ziv_test::spawn(
            "taker",
            [](void*) {
                token->TokenGet();
                stage = 1;
            },
            40);
        ZIV_scheduler_pause(1000);
        before = stage;
        token->TokenGive();
        ZIV_scheduler_pause(1000);
        after = stage;
        token->TokenGive();
        token->TokenGet();  // given, so not waiting
        delete token;
    });
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);
}

}  // namespace
}  // namespace fwtest
