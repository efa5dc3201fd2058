/*
 * Turns the pipe's interrupts into what the flow side waits for: semaphores, event flags, and
 * lists of slice positions and sizes. Handlers are static and receive the manager as their
 * argument; they copy report registers into per-transcoder lists that grow from one interrupt to
 * the next. GetSlicePos and GetSizeQueue later join the two lists into one without emptying them.
 * The free functions at the end drive the DMA engine whose completion and errors PiodmaHandler
 * reports.
 */
#include "encoder/hardware/pipe_managers.h"

#include "encoder/hardware/encoder_window.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"

namespace {

// Registers (offsets in the encoder window).
constexpr uint32_t kPipeIrqClear = 0x111013C;
constexpr uint32_t kAvcXcodeStatus = 0x12EA08C, kAvcPositions = 0x12EA0B4, kAvcPositionCount = 0x12EA0F8;
// HEVC transcoder t's block lies 0x400 after transcoder 0's.
constexpr uint32_t kHevcStep = 0x400, kHevcStatus = 0x13F0208, kHevcPositions = 0x13F0238,
                   kHevcPositionCount = 0x13F027C, kHevcSizes = 0x13F0280, kHevcSizeCount = 0x13F0480;
constexpr uint32_t kSliceDoneBit = 1u << 24, kPositionsBit = 1u << 25, kSizesBit = 1u << 26;
constexpr uint32_t kDmaIrqStatus = 0x1060004, kDmaIrqEnable = 0x1060008, kDmaStatus = 0x106000C,
                   kDmaDestination = 0x1060044, kDmaSource = 0x106004C, kDmaCommand = 0x1060054;
// The two kick values differ only in bit 4, which marks the last transfer.
constexpr uint32_t kDmaBusy = 1u << 31, kDmaCancel = 7, kDmaKick = 0x05, kDmaKickLast = 0x15;

struct Source {
    uint32_t line;
    CISRManager::PlainCallback handler;
};
// The constructor walks exactly twelve entries and stores each registration under the same index,
// so a new line means changing the array size and that loop as well.
const Source kSources[12] = {
    {15, &CORVOPipeISRManager::LRMEDoneHandler},          {1, &CORVOPipeISRManager::OrvoPipeDoneHandler},
    {3, &CORVOPipeISRManager::TranscodeDoneHandler},      {16, &CORVOPipeISRManager::HevcPipeDoneHandler},
    {17, &CORVOPipeISRManager::HevcTranscodeDoneHandler}, {14, &CORVOPipeISRManager::TranscodeHandler},
    {23, &CORVOPipeISRManager::HevcTranscodeHandler0},    {25, &CORVOPipeISRManager::HevcTranscodeHandler1},
    {26, &CORVOPipeISRManager::NothingHandler},           {27, &CORVOPipeISRManager::NothingHandler},
    {29, &CORVOPipeISRManager::NothingHandler},           {32, &CORVOPipeISRManager::PiodmaHandler},
};

CORVOPipeISRManager* me(void* self) { return static_cast<CORVOPipeISRManager*>(self); }

}  // namespace

CORVOPipeISRManager::CORVOPipeISRManager(const char* name, CObject* parent, int priority, bool debug,
                                         volatile unsigned long* const* semaphores, void* stitchingFlags)
    : CORVOPipeISRManagerBase(name, parent, priority, debug), mSemaphores{}, mStitchingFlags(stitchingFlags) {
    CISRManager* isr = CISRManager::instance;
    if (isr) {
        // All twelve lines are masked before the first is registered, so none is served while the
        // table is half installed.
        for (const Source& s : kSources) isr->Mask(s.line);
        for (int i = 0; i < 12; ++i) mRegistrations[i] = isr->Register(kSources[i].line, kSources[i].handler, this);
        for (const Source& s : kSources) isr->Unmask(s.line);
    }
    // A missing table leaves six null entries, which signal() skips.
    for (int i = 0; i < 6; ++i) mSemaphores[i] = semaphores ? semaphores[i] : nullptr;
    ResetSlicePos();
    ResetSizeQueue();
    Print("--- CORVOPipeISRManager is created\n");
}

CORVOPipeISRManager::~CORVOPipeISRManager() {
    if (CISRManager* isr = CISRManager::instance) {
        // Every line is masked before any handler is removed, since the handlers hold a pointer to
        // this object.
        for (const Source& s : kSources) isr->Mask(s.line);
        for (uint32_t id : mRegistrations)
            if (id) isr->Unregister(id);
    }
    Print("--- CORVOPipeISRManager is destroyed\n");
}

// A slot without a semaphore is skipped, so handlers may signal unconditionally.
void CORVOPipeISRManager::signal(int which) const {
    if (mSemaphores[which]) ZIV_semaphore_signal(ruzSemaphore(mSemaphores[which]));
}

// The new entries the count register names, after those already held; an
// entry past the list's room is dropped and counted.
void CORVOPipeISRManager::append(uint32_t* list, uint32_t* count, uint32_t capacity, uint32_t countReg,
                                 uint32_t entries) {
    // Entries are read from the start of the register block, while *count continues from what the
    // list already holds. With room for two more and five reported, two are stored and mDropped
    // grows by 3.
    const uint32_t n = orvo::Read32(countReg);
    for (uint32_t k = 0; k < n; ++k) {
        if (*count >= capacity || k >= capacity) {
            mDropped += n - k;
            return;
        }
        list[(*count)++] = orvo::Read32(entries + 4 * k);
    }
}

int CORVOPipeISRManager::LRMEDoneHandler(void* self) {
    me(self)->signal(kLrme);
    orvo::Write32(kPipeIrqClear, 0x2);
    return 1;
}

int CORVOPipeISRManager::OrvoPipeDoneHandler(void* self) {
    me(self)->signal(kAvcPipe);
    orvo::Write32(kPipeIrqClear, 0x4);
    return 1;
}

// A transcode's done takes the reports its transcoders still hold before
// it signals: the flow controller reads the lists once the done is seen,
// and a status interrupt served after it would leave them to the next
// frame.
int CORVOPipeISRManager::TranscodeDoneHandler(void* self) {
    if (orvo::Read32(kAvcXcodeStatus) & (kSliceDoneBit | kPositionsBit)) TranscodeHandler(self);
    me(self)->signal(kAvcXcode);
    orvo::Write32(kPipeIrqClear, 0x8);
    return 1;
}

int CORVOPipeISRManager::HevcPipeDoneHandler(void* self) {
    me(self)->signal(kHevcPipe);
    orvo::Write32(kPipeIrqClear, 0x20);
    return 1;
}

// Both transcoders are drained before the signal, so a waiter finds the frame's positions and
// sizes in the lists. One with no status bit set adds nothing.
int CORVOPipeISRManager::HevcTranscodeDoneHandler(void* self) {
    CORVOPipeISRManager* m = me(self);
    m->transcoder(0);
    m->transcoder(1);
    m->signal(kHevcXcode);
    if (m->flags()) m->flags()->transcode_done = 1;
    orvo::Write32(kPipeIrqClear, 0x40);
    return 1;
}

int CORVOPipeISRManager::TranscodeHandler(void* self) {
    CORVOPipeISRManager* m = me(self);
    const uint32_t status = orvo::Read32(kAvcXcodeStatus);
    if (status & kSliceDoneBit) m->signal(kSliceDone);
    if (status & kPositionsBit)
        m->append(m->slice_pos[0], &m->slice_pos_count[0], kMaxPositions, kAvcPositionCount, kAvcPositions);
    // The bits are gathered here because the next write acknowledges them in the register.
    m->mAvcStatus = m->mAvcStatus | (status & (kSliceDoneBit | kPositionsBit));
    orvo::Write32(kAvcXcodeStatus, kSliceDoneBit | kPositionsBit);
    return 1;
}

// Transcoder t: positions from its own block (0x400 on for transcoder 1,
// as every other register of it), sizes, the ready flag of its queue.
void CORVOPipeISRManager::transcoder(int t) {
    // The same offset applies to each register of the block: transcoder 1's status is at 0x13F0208
    // + 0x400 = 0x13F0608. Each status bit is handled and acknowledged by itself, and list entries
    // are copied before their bit is written back.
    const uint32_t base = kHevcStep * static_cast<uint32_t>(t);
    const uint32_t status = orvo::Read32(kHevcStatus + base);
    if (status & kSliceDoneBit) {
        signal(kSliceDone);
        orvo::Write32(kHevcStatus + base, kSliceDoneBit);
    }
    if (status & kPositionsBit) {
        append(slice_pos[t], &slice_pos_count[t], kMaxPositions, kHevcPositionCount + base, kHevcPositions + base);
        orvo::Write32(kHevcStatus + base, kPositionsBit);
    }
    if (status & kSizesBit) {
        append(size_queue[t], &size_count[t], kMaxSizes, kHevcSizeCount + base, kHevcSizes + base);
        // Raised after the append, so whoever sees the flag finds the sizes already in the list.
        if (flags()) (t ? flags()->size_queue1_ready : flags()->size_queue0_ready) = 1;
        orvo::Write32(kHevcStatus + base, kSizesBit);
    }
}

int CORVOPipeISRManager::HevcTranscodeHandler0(void* self) {
    me(self)->transcoder(0);
    return 1;
}

int CORVOPipeISRManager::HevcTranscodeHandler1(void* self) {
    me(self)->transcoder(1);
    return 1;
}

int CORVOPipeISRManager::NothingHandler(void*) { return 1; }

// Bits 1 to 4 (0x1E) report errors and bit 0 completion. They are tested independently, so a
// status of 0x3 raises both flags.
int CORVOPipeISRManager::PiodmaHandler(void* self) {
    CORVOPipeISRManager* m = me(self);
    const uint32_t status = orvo::Read32(kDmaIrqStatus);
    if (status & 0x1E) {
        if (m->flags()) m->flags()->piodma_error = 1;
        orvo::Write32(kDmaIrqStatus, 0x1E);
    }
    if (status & 0x1) {
        if (m->flags()) m->flags()->piodma_done = 1;
        orvo::Write32(kDmaIrqStatus, 0x1);
    }
    return 1;
}

// Merges the two lists in ascending order, which relies on each list being ascending already;
// equal positions take transcoder 0's first. {0, 40} and {20, 60} give 0, 20, 40, 60. A null out
// asks for the total count only, and capacity cuts the merge short. For AVC, only list 0 is filled
// by the handler.
uint32_t CORVOPipeISRManager::GetSlicePos(uint32_t* out, uint32_t capacity) const {
    const uint32_t n0 = slice_pos_count[0], n1 = slice_pos_count[1];
    if (!out) return n0 + n1;
    uint32_t i = 0, j = 0, n = 0;
    while (n < capacity && (i < n0 || j < n1)) {
        if (j >= n1 || (i < n0 && slice_pos[0][i] <= slice_pos[1][j])) out[n++] = slice_pos[0][i++];
        else out[n++] = slice_pos[1][j++];
    }
    return n;
}

// Sizes alternate between the transcoders instead of being sorted: {10, 11, 12} and {20} give 10,
// 20, 11, 12, the longer list simply running on. A null out returns the total.
uint32_t CORVOPipeISRManager::GetSizeQueue(uint32_t* out, uint32_t capacity) const {
    const uint32_t n0 = size_count[0], n1 = size_count[1];
    Print("sizeCnt = %d\n", n0 + n1);
    if (!out) return n0 + n1;
    uint32_t n = 0;
    if (n1 == 0) {
        for (uint32_t i = 0; i < n0 && n < capacity; ++i) out[n++] = size_queue[0][i];
        return n;
    }
    for (uint32_t i = 0; (i < n0 || i < n1) && n < capacity; ++i) {
        if (i < n0) out[n++] = size_queue[0][i];
        if (i < n1 && n < capacity) out[n++] = size_queue[1][i];
    }
    return n;
}

// Enables the same five bits that PiodmaHandler examines.
void InitPIODMA() { orvo::Write32(kDmaIrqEnable, 0x1F); }

// The command is written last because it starts the transfer with the addresses set before it.
// Only the low 32 bits of each address and the low 22 bits of the length are passed on, so a
// transfer may be at most 0x3FFFFF bytes; 0x100 bytes marked last give the command 0x10015.
void SetPIODMA(uint64_t destination, uint64_t source, uint32_t length, bool last) {
    orvo::Write32(kDmaDestination, static_cast<uint32_t>(destination));
    orvo::Write32(kDmaSource, static_cast<uint32_t>(source));
    orvo::Write32(kDmaCommand, ((length & 0x3FFFFF) << 8) | (last ? kDmaKickLast : kDmaKick));
}

// Bounded: a cancel the engine never finishes ends the wait after as many
// polls as a transfer of the largest length would take.
void CancelPIODMA() {
    CLogger::Print("Issuing cancel dma command\n");
    orvo::Write32(kDmaCommand, kDmaCancel);
    // Leaves as soon as the busy bit drops; no result tells the caller which way the wait ended.
    for (uint32_t i = 0; i < 1000000 && (orvo::Read32(kDmaStatus) & kDmaBusy); ++i) {}
}
