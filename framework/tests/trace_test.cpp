/*
 * Drives CTraceEventBuffer on the rig by calling Flush by hand with numbered words, so that a
 * written half tells which fill it came from. recordWriter stands in for a file writer and logs
 * what it is handed in gWritten, which has to be cleared before a test counts in it. Results are
 * copied to locals inside the run, because the buffer under test is destroyed there, and are
 * checked after it.
 */
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "rig.h"
#include "shared_alloc_host.h"
#include "framework/mmu/mmu.h"
#include "framework/heap/ruz_heap.h"
#include "framework/pools/task_pool.h"
#include "framework/trace/trace_event_buffer.h"
#include "ziv/thread.h"
#include "ziv/trace.h"

namespace fwtest {
namespace {

struct Written {
    std::string name;
    unsigned long length;
    uint32_t firstWord;
};
std::vector<Written> gWritten;

// The file task passes a name pattern with its numbers, so the name is formatted here and cut to
// 63 characters. A block under 4 bytes is recorded with first word 0.
int recordWriter(void* data, unsigned long length, const char* name, ...) {
    char text[64];
    va_list args;
    va_start(args, name);
    vsnprintf(text, sizeof text, name, args);
    va_end(args);
    uint32_t first = 0;
    if (length >= 4) memcpy(&first, data, 4);
    gWritten.push_back({text, length, first});
    return 0;
}

// Fills `halves` halves, each flush's words carrying the half's number.
void fillHalves(int halves, uint32_t& stamp) {
    static uint32_t words[kTraceKernelBytes / 4];
    for (int h = 0; h < halves; ++h, ++stamp) {
        for (uint32_t& w : words) w = stamp;
        // kTraceFlushesPerHalf full flushes complete one half. stamp is a reference, so the
        // numbering runs on over calls: three calls for one half give 1, 2, 3, and a following
        // call for three gives 4, 5, 6.
        for (uint32_t i = 0; i < kTraceFlushesPerHalf; ++i) CTraceEventBuffer::Flush(words, kTraceKernelBytes / 4);
    }
}

// The halves need a framework heap larger than the kernel's; each boot
// starts without one, so every run lays it again.
constexpr size_t kTraceHeapBytes = 4u << 20;
alignas(4096) uint8_t gTraceRam[kTraceHeapBytes];
void traceHeap() { _ruzHeapInit(gTraceRam, kTraceHeapBytes); }

size_t traceFiles() {
    size_t n = 0;
    // rfind at position 0 matches only the start of the name, so history files, which pass through
    // the same writer, are not counted.
    for (const Written& w : gWritten) n += w.name.rfind("./tracefile_", 0) == 0;
    return n;
}

// The first two halves after start-up are dropped; later ones go out one
// per 100 ms turn, and a backlog is reported as lost data.
TEST(TraceEventBuffer, FileModeSkipsTwoHalvesThenWritesOnePerTurn) {
    Rig rig;
    std::vector<Written> afterThree, atEnd;
    uint64_t filled = 0, written = 0;
    uint16_t session = 0;
    int init = -1;
    bool lossAfterThree = true, lossAtEnd = false;
    rig.run(
        [&] {
            gWritten.clear();
            CTraceEventBuffer::FileWriteRegister(&recordWriter);
            {
                traceHeap();
                CTraceEventBuffer trace;
                init = trace.TraceBufferInit();
                ZIV_tracekit_trace_buffer_pause(1);  // only this test's words reach the halves
                session = trace.Session();
                uint32_t stamp = 1;
                for (int i = 0; i < 3; ++i) {
                    fillHalves(1, stamp);
                    // 150 ms is longer than one 100 ms turn, so the half is handled before the
                    // next one is filled and no backlog arises.
                    ZIV_scheduler_pause(150000);
                }
                afterThree = gWritten;
                lossAfterThree = gPrinted.find("Trace data loss\n") != std::string::npos;
                // Three halves at once make 6 filled against 3 written, which the next turn
                // reports as loss. The 450 ms pause leaves time for the three turns that catch up.
                fillHalves(3, stamp);
                ZIV_scheduler_pause(450000);
                lossAtEnd = gPrinted.find("Trace data loss\n") != std::string::npos;
                filled = trace.HalvesFilled();
                written = trace.HalvesWritten();
                atEnd = gWritten;
            }
            // The writer is static and outlives the buffer, so it is taken out for later tests
            // that expect none. The inner scope has ended by now, and the file task with it.
            CTraceEventBuffer::FileWriteRegister(nullptr);
        },
        2000000);
    EXPECT_EQ(init, 0);
    // Before the first activation the session is 0xFFFF, as the internal-mode test shows;
    // activating adds one and wraps it to 0.
    EXPECT_EQ(session, 0);
    EXPECT_FALSE(lossAfterThree);
    std::vector<Written> traces;
    for (const Written& w : afterThree)
        if (w.name.rfind("./tracefile_", 0) == 0) traces.push_back(w);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].name, "./tracefile_0_0.bin");
    EXPECT_EQ(traces[0].length, kTraceHalfBytes);
    EXPECT_EQ(traces[0].firstWord, 3u);  // the third half
    EXPECT_TRUE(lossAtEnd);
    EXPECT_EQ(filled, 6u);
    EXPECT_EQ(written, 6u);
    gWritten = atEnd;
    // Six halves less the two skipped leave four files. traceFiles() counts in gWritten, hence the
    // copy back.
    EXPECT_EQ(traceFiles(), 4u);
    if (!kRuzBuild.threadHistory) {
        for (const Written& w : atEnd) EXPECT_EQ(w.name.rfind("./taskHistory", 0), std::string::npos) << w.name;
    }
}

TEST(TraceEventBuffer, WithoutAWriterHalvesAreCountedAsHandled) {
    Rig rig;
    uint64_t written = 0;
    size_t writes = 1;
    int init = -1;
    rig.run(
        [&] {
            gWritten.clear();
            traceHeap();
            CTraceEventBuffer trace;
            init = trace.TraceBufferInit();
            ZIV_tracekit_trace_buffer_pause(1);
            uint32_t stamp = 1;
            for (int i = 0; i < 4; ++i) {
                fillHalves(1, stamp);
                ZIV_scheduler_pause(150000);
            }
            written = trace.HalvesWritten();
            writes = gWritten.size();
        },
        2000000);
    EXPECT_EQ(init, 0);
    // Two halves are skipped and two find no writer; both kinds move the counter.
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(writes, 0u);
}

// Internal mode: one buffer for the kit, no task, and activation has no say.
TEST(TraceEventBuffer, InternalModeKeepsEverythingInOneBuffer) {
    Rig rig;
    int init = -1, tasksBefore = -1, tasksAfter = -1;
    bool active = true;
    uint16_t session = 0;
    rig.run([&] {
        traceHeap();
        CTraceEventBuffer trace;
        // Must come before TraceBufferInit(), which chooses its buffers by this mode.
        trace.EnableInternalTraceBuffer(true);
        tasksBefore = CTaskPool::instance->InUse();
        init = trace.TraceBufferInit();
        tasksAfter = CTaskPool::instance->InUse();
        trace.Activate(true);
        active = trace.Active();
        session = trace.Session();
    });
    EXPECT_EQ(init, 0);
    EXPECT_EQ(tasksAfter, tasksBefore);
    EXPECT_FALSE(active);
    EXPECT_EQ(session, 0xFFFF);
}

// The halves, the history and the internal buffer are host-shared memory
// asked of the host with tag 'MISC', and go back to it.
TEST(TraceEventBuffer, TheTraceMemoryIsAskedOfTheHost) {
    using Asked = std::vector<std::pair<uint64_t, uint32_t>>;
    Rig rig;
    Asked fileMode, internalMode;
    unsigned fileFrees = 0, allFrees = 0;
    rig.run(
        [&] {
            traceHeap();
            CMMU mmu("MMUManager", nullptr, true, true);  // the wiring page size
            SharedMemoryHost host;
            {
                CTraceEventBuffer trace;
                trace.TraceBufferInit();
                fileMode = host.alloc.asked;
            }
            fileFrees = host.alloc.frees;
            host.alloc.asked.clear();
            {
                CTraceEventBuffer trace;
                trace.EnableInternalTraceBuffer(true);
                trace.TraceBufferInit();
                internalMode = host.alloc.asked;
            }
            allFrees = host.alloc.frees;
        },
        400000);
    constexpr uint32_t kMisc = 0x4D495343u;
    // The kernel's own buffer is not in the list, because file mode takes it from the framework
    // heap.
    EXPECT_EQ(fileMode, (Asked{{kTraceHalfBytes, kMisc}, {kTraceHalfBytes, kMisc}, {kTraceHistoryBytes, kMisc}}));
    EXPECT_EQ(fileFrees, 3u);
    EXPECT_EQ(internalMode, (Asked{{kTraceInternalBytes, kMisc}}));
    // frees is not cleared between the two buffers: three from file mode and one from internal
    // mode.
    EXPECT_EQ(allFrees, 4u);
}

}  // namespace
}  // namespace fwtest
