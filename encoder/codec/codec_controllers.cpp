/*
 * Carries a client from its set-up to a clean pipe before its pictures, and copies finished
 * parameter sets into the host's header buffer. ProcessInit loads the defaults once, derives the
 * encoding parameters and reports the outcome in the host's record, while the resets write
 * registers in a fixed order that differs by codec. What a pipe reset touches depends on state
 * decided earlier, such as a repeated picture or a low-resolution stage of its own. Both codecs
 * share the helpers that clear the search words and the reference slots.
 */
#include "encoder/codec/codec_controllers.h"
#include "encoder/hardware/pipe_managers.h"

#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/write_bits.h"
#include "encoder/codec/debug_init.h"
#include "encoder/dpb/static_area.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/hardware/mapped_memory.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/task_pool.h"

namespace {

// The id goes through uintptr_t so that the log lines can print it with %ld.
long taskId() { return static_cast<long>(reinterpret_cast<uintptr_t>(CTaskPool::instance->GetCurrentTaskID())); }

// Sets a bit three times in a row, then clears it (the transcoder and
// pipe resets hold their bit over three writes).
void holdThenClear(uint32_t bit) {
    // The argument is a bit position, not a mask: holdThenClear(6) works on 0x40 of the block
    // reset register.
    for (int i = 0; i < 3; ++i) orvo::SetBits(CORVOCommonController::kBlockReset, 1u << bit);
    orvo::ClearBits(CORVOCommonController::kBlockReset, 1u << bit);
}

// The motion search's window and candidate words, both codecs'.
void clearSearchWords() {
    using orvo::Write32;
    for (uint32_t r : {0x1190110u, 0x1190114u, 0x1190150u, 0x1190154u}) Write32(r, 0);
    // Both ranges include their last address, so this loop clears four words, 0x1190190 to
    // 0x119019C, and the next one four more.
    for (uint32_t r = 0x1190190; r <= 0x119019C; r += 4) Write32(r, 0);
    for (uint32_t r = 0x11901D0; r <= 0x11901DC; r += 4) Write32(r, 0);
    Write32(0x1190250, 0);
    Write32(0x119025C, 0);
}

// The four reference slots: their words in the pipe, in the codec's
// stage banks and in the search engines (the second only when used), and
// their channels disabled.
void clearReferenceSlots(std::initializer_list<uint32_t> banks, bool secondEngine) {
    using orvo::Write32;
    // Slot words lie 4 bytes apart and channel registers 0x40 apart, so slot 3 is 0x1110018 in the
    // pipe and 0x1120240 and 0x1120480 among the channels.
    for (uint32_t k = 0; k < 4; ++k) {
        Write32(0x111000C + 4 * k, 0);
        for (uint32_t b : banks) Write32(b + 4 * k, 0);
        Write32(0x1120180 + 0x40 * k, 0x80000000u);
        Write32(0x11203C0 + 0x40 * k, 0x80000000u);
        for (uint32_t r : {0x119000Cu, 0x11E000Cu, 0x11E4118u}) Write32(r + 4 * k, 0);
        if (secondEngine) {
            Write32(0x11F000C + 4 * k, 0);
            Write32(0x11F4118 + 4 * k, 0);
        }
    }
}

}  // namespace

// Works in two passes: the lengths are checked and summed first, so a refused set leaves the
// host's buffer untouched. The total is stored on success alone, and a caller must not read it
// after another status.
uint32_t OrvoCopyHeaders(uint32_t headerBufAddr, uint32_t headerBufSize, const sOrvoHeaderPart* parts, int count,
                         uint32_t* totalBits) {
    uint64_t bits = 0;
    for (int i = 0; i < count; ++i) {
        // The length is in bits and the capacity in bytes. A 64-byte record passes with up to 519
        // bits, since 519 / 8 is 64.
        if (parts[i].bits / 8 > parts[i].capacity) {
            CLogger::Print("ORVO ERROR: header length %u bits is past its record (%u bytes)\n", parts[i].bits,
                           parts[i].capacity);
            return 0xEE0005u;
        }
        // The sum is 64 bits wide, so adding several 32-bit lengths cannot wrap before the size
        // test.
        bits += parts[i].bits;
    }
    // The copy cuts each part to whole bytes, which together never exceed the total divided by 8,
    // so this one test covers it. Parts of 200 and 96 bits need 25 + 12 = 37 bytes.
    if (headerBufSize < bits / 8) return 0xEE0003u;
    // With less than one byte in total nothing is mapped, and the call succeeds whatever the
    // buffer address is.
    if (bits / 8) {
        MappedMemory host(headerBufAddr, headerBufSize);
        if (!host.Mapped()) return 0xEE0001u;
        auto* out = reinterpret_cast<uint8_t*>(host.HwToTarget(headerBufAddr));
        for (int i = 0; i < count; ++i) {
            memcpy(out, parts[i].data, parts[i].bits / 8);
            out += parts[i].bits / 8;
        }
    }
    *totalBits = static_cast<uint32_t>(bits);
    return 0xEE0000u;
}

// ---- CHEVCController ----

int32_t CHEVCController::g_LastBlkSSDClientID = -1;
void* CHEVCController::g_LastBlkSSDBuffer = nullptr;

CHEVCController::CHEVCController(const char* name, CObject* parent, int priority, unsigned long stack, bool debug)
    : CORVOCommonController(name, parent, priority, stack, debug) {}

// The release calls differ by member: header records, pipe contexts and the histogram go to
// _ruzFree, the block statistics to delete[]. A member that moves to another allocator has to
// change here too.
CHEVCController::~CHEVCController() {
    for (uint8_t* record : {mVps, mSps, mPps, mRps})
        if (record) _ruzFree(record);
    for (sHevcPipeContext* c : mPipe.ctx)
        if (c) _ruzFree(c);
    delete[] blkSsdBuffer;
    StaticAreaWorkerDelete(mStaticArea);
    delete mDpb;
    delete mLrmeDpb;
    if (mLrme.hist) _ruzFree(mLrme.hist);
    // The class-wide pair is dropped only if it names this client, so another client's entry
    // survives. The sign test comes first because -1 cast to unsigned would equal a client id of
    // 0xFFFFFFFF.
    if (g_LastBlkSSDClientID >= 0 && static_cast<uint32_t>(g_LastBlkSSDClientID) == mClientId) {
        g_LastBlkSSDClientID = -1;
        g_LastBlkSSDBuffer = nullptr;
    }
}

void CHEVCController::SetStitchingPtrAndSemas(void* flags, void* semaphores) {
    stitchingJob = flags;
    stitchingFlags = semaphores;
}

void CHEVCController::SetDefaultParameters() {
    Print("+ CORVOCommonController::SetDefaultParameters\n");
    if (defaultsSet) return;
    defaultsSet = 1;
    Print("- CHEVCController::SetDefaultParameters\n");
}

// The return value is 0 even for a refused stream; the outcome travels in record->status. The
// debug print follows InitEncodingParameters because it is handed mSps and mPps.
int CHEVCController::ProcessInit(CORVOControllerHevcInitCmd* record) {
    Print(" + CORVOCommonController::ProcessInit thread:%ld\n", taskId());
    SetDefaultParameters();
    record->status = InitEncodingParameters(record);
    if (record->flagA == 0) mcpuController = record->mcpuController;
    if (mVerbose) OrvoDebugInitHevc(mVerbose, static_cast<const uint8_t*>(record->videoParams), mSps, mPps);
    // A refused stream sets up no hardware.
    if (record->status == NOTIFY_STATUS_OK) InitPIODMA();
    Print(" - CORVOCommonController::ProcessInit\n");
    return 0;
}

// Holds and clears bit 6, pulses bit 11, then zeroes two registers. The H.264 controller uses bits
// 5 and 10 and another register, so the two bodies cannot be swapped.
void CHEVCController::ProcessTranscodeReset() {
    Print(" + CORVOCommonController::ProcessTranscodeReset thread:%ld codec_type %d\n", taskId(), 1);
    holdThenClear(6);
    orvo::PulseBits(kBlockReset, 1u << 11);
    orvo::Write32(0x13F0220, 0);
    orvo::Write32(0x13F0620, 0);
    Print(" - CORVOCommonController::ProcessTranscodeReset\n");
}

// The pipe's stages back to a clean state before a picture. A picture
// that repeats the previous one's programming (the P fast path, the
// all-intra reuse) keeps its stage registers;
// a low-resolution stage of its own keeps its channel and reset bit.
void CHEVCController::ProcessPipeReset() {
    using orvo::Write32;
    Print(" + CORVOCommonController::ProcessPipeReset thread:%ld codec_type %d\n", taskId(), 1);
    // Decided once here and passed on, so that the channel at 0x1120100 and reset bit 3 are either
    // both touched or both left to the running low-resolution stage.
    const bool ownLowRes = mPipe.lrmeStage != 0;
    if (!ownLowRes) Write32(0x1120100, 0x4004);
    Write32(0x1120000, 0x4004);
    Write32(0x1120080, 0x4004);
    orvo::ClearBits(0x1050004, 1u << 5);
    holdThenClear(4);
    // The short path zeroes one word and, unless the low-resolution stage is its own, pulses bit
    // 3. Anything a repeated picture relies on must therefore stay out of the code above this
    // test.
    if (mPipe.paramReuse || mPipe.fastPath) {
        Write32(0x1110114, 0);
        if (!ownLowRes) orvo::PulseBits(kBlockReset, 1u << 3);
    } else {
        ResetPipeStages(ownLowRes);
        if (mPipe.largeIntraOnly) ResetLargeIntra();
    }
    Print(" - CORVOCommonController::ProcessPipeReset\n");
}

// Clears the stage, search and reference registers for a picture that will be programmed in full.
// With a low-resolution stage of its own it stops before the bit 3 pulse and the registers after
// it.
void CHEVCController::ResetPipeStages(bool ownLowRes) {
    using orvo::Write32;
    for (uint32_t r = 0x13305D4; r <= 0x13305E4; r += 4) Write32(r, 0x100000);
    clearSearchWords();
    Write32(0x1120080, 0x4004);
    clearReferenceSlots({0x135003C, 0x131003C, 0x133003C, 0x137003C, 0x139003C, 0x13D003C}, mValues.secondEngine);
    Write32(0x1110114, 0);
    if (ownLowRes) return;
    orvo::PulseBits(kBlockReset, 1u << 3);
    // The strides interleave: 0x11205C0 to 0x1120680 come from the first formula, and the two 0x80
    // strides fill 0x11206C0 to 0x1120880 in steps of 0x40.
    for (uint32_t k = 0; k < 4; ++k) {
        Write32(0x1150114 + 4 * k, 0);
        Write32(0x11205C0 + 0x40 * k, 0x80000000u);
        for (uint32_t r : {0x11206C0u, 0x1120700u, 0x1130040u, 0x1130080u}) Write32(r + 0x80 * k, 0);
    }
}

// No reconstruction is written for a large all-intra picture.
void CHEVCController::ResetLargeIntra() {
    using orvo::Write32;
    Write32(0x1130240, 0x60);
    Write32(0x1130254, 1);
    // Without chroma there is no second register to set, as chromaFormat 0 stands for a monochrome
    // picture.
    if (mValues.chromaFormat) Write32(0x1130300, 0x60);
    Write32(0x1130000, 0);
    orvo::ClearBits(0x1110138, 2);
    Write32(0x13B020C, 0);
    Write32(0x1390264, 0);
}

// ---- CAVCController ----

CAVCController::CAVCController(const char* name, CObject* parent, int priority, unsigned long stack, bool debug)
    : CORVOCommonController(name, parent, priority, stack, debug) {
    mAvc = true;
}

// Here the parameter sets go to delete[], unlike the HEVC records, while the set-up block came
// from _ruzMalloc and goes back through _ruzFree.
CAVCController::~CAVCController() {
    delete[] mSps;
    delete[] mPps;
    delete mDpb;
    delete mLrmeDpb;
    delete mCavlcWriter;
    StaticAreaWorkerDelete(mStaticArea);
    if (mSetup) _ruzFree(mSetup);
}

void CAVCController::SetDefaultParameters() {
    Print("+ CAVCommonController::SetDefaultParameters\n");
    if (defaultsSet) return;
    // The flag goes up before the allocation, so a failed _ruzMalloc is not tried again and mSetup
    // stays null. Code that reads mSetup has to test it, as ProcessPipeReset does.
    defaultsSet = 1;
    if (!mSetup) mSetup = static_cast<sAvcSetup*>(_ruzMalloc(sizeof(sAvcSetup)));
    if (mSetup) {
        memset(mSetup, 0, sizeof(sAvcSetup));
        AvcTableDefaults(*mSetup);
    }
    Print("- CAVCommonController::SetDefaultParameters\n");
}

// Follows the HEVC order, with the status in the record and 0 returned, but makes no InitPIODMA
// call.
int CAVCController::ProcessInit(CORVOControllerHevcInitCmd* record) {
    Print(" + CAVCommonController::ProcessInit thread:%ld\n", taskId());
    SetDefaultParameters();
    record->status = InitEncodingParameters(record);
    if (record->flagA == 0) mcpuController = record->mcpuController;
    if (mVerbose) OrvoDebugInitAvc(mVerbose, mSps, mPps);
    Print(" - CAVCommonController::ProcessInit\n");
    return 0;
}

void CAVCController::ProcessTranscodeReset() {
    Print(" + CORVOCommonController::ProcessTranscodeReset thread:%ld codec_type %d\n", taskId(), 0);
    holdThenClear(5);
    orvo::PulseBits(kBlockReset, 1u << 10);
    orvo::Write32(0x12EA098, 0);
    Print(" - CORVOCommonController::ProcessTranscodeReset\n");
}

// There is no short path here: each call clears the search words and reference slots in full, and
// pulses bit 3 without asking about the low-resolution stage.
void CAVCController::ProcessPipeReset() {
    using orvo::Write32;
    Print(" + CORVOCommonController::ProcessPipeReset thread:%ld codec_type %d\n", taskId(), 0);
    for (uint32_t r : {0x1120100u, 0x1120000u, 0x1120080u}) Write32(r, 0x4004);
    holdThenClear(4);
    Write32(0x1120080, 0x4004);
    clearSearchWords();
    clearReferenceSlots(
        {0x120A020, 0x124A020, 0x126A020, 0x127A020, 0x128A020, 0x129A020, 0x12AA020, 0x12BA020, 0x12DA020, 0x12EA020},
        secondEngine);
    // The end is included, so this fills 23 words: (0x104 - 0xAC) / 4 + 1.
    for (uint32_t r = 0x126A0AC; r <= 0x126A104; r += 4) Write32(r, 0x01000001);
    for (uint32_t r : {0x1110114u, 0x11905E4u, 0x11906E4u}) Write32(r, 0);
    orvo::PulseBits(kBlockReset, 1u << 3);
    for (uint32_t k = 0; k < 4; ++k) {
        Write32(0x1150114 + 4 * k, 0);
        Write32(0x11205C0 + 0x40 * k, 0x80000000u);
        for (uint32_t r : {0x11206C0u, 0x1120700u, 0x1130040u, 0x1130080u}) Write32(r + 0x80 * k, 0);
    }
    if (largeIntraOnly) {
        Write32(0x1130240, 0x60);
        // A monochrome picture has no chroma reconstruction to turn off.
        if (mSetup && mSetup->chromaFormat != 0) Write32(0x1130300, 0x60);
        // Rewrites the 0x4004 from the top of this method with bit 31 added, the bit that also
        // marks the reference channels disabled. It has to come after that first write.
        Write32(0x1120100, 0x80004004u);
        Write32(0x1130000, 0);
        orvo::ClearBits(0x1110138, 2);
        Write32(0x12BA090, 0);
    }
    Print(" - CAVCommonController::ProcessPipeReset\n");
}
