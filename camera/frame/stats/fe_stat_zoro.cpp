#include "camera/frame/stats/fe_stat_zoro.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/frame/stats/stat_block_commands.h"
#include "camera/frame/stats/stat_face_af.h"
#include "camera/frame/stats/stat_lsc.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/cache.h"
#include "ziv/semaphore.h"

using namespace festat;

namespace {

volatile unsigned long* ExtraSemaphore(const CMsgQueue::sEntry* e, uint32_t at) {
    if (!e || e->ref.extraLength < at + 8) return nullptr;
    uint64_t word;
    memcpy(&word, e->ref.extra + at, sizeof word);
    return reinterpret_cast<volatile unsigned long*>(static_cast<uintptr_t>(word));
}

}  // namespace

CFEStatZoro::CFEStatZoro(const char* name, CObject* parent, int priority, uint32_t poolSize, uint64_t channel)
    : CFEStat(name, parent, priority, poolSize, channel) {
    memset(&mHeader, 0, sizeof mHeader);
    mHeader.u16(stathdr::kLocalHistBins, kLocalHistBins);
    StateInit(mCmdState, nullptr, &mHeader, channel);
    mReplay = new CMsgQueue(mCmdPool, this, poolSize);
    mCommands = {mCmdPool, mImmediate, mDeferred, mReplay, &mCmdState, 0};
    mMachine = {this, &mCommands, nullptr, 0, 0, false, nullptr, 0, 0, false};
    char fsmName[kObjectNameBytes];
    snprintf(fsmName, sizeof fsmName, "%sFSM", name ? name : "FEStat");
    StatMachineCreate(mMachine, fsmName);
    // Each extra semaphore with its signal: the task's end gives both back.
    for (auto& s : mSems)
        if (CSignalPool::instance && CSignalPool::instance->Acquire() && !(s = ruzPooledSemaphoreTake()))
            CSignalPool::instance->Return();
    mTimer.callback = &TimerFired;
    mTimer.argument = this;
    Spawn(kStackWords, kSems, mSems, true);
    Setup();
}

CFEStatZoro::~CFEStatZoro() {
    Stop();
    TearDown();
    if (mTimerArmed) ZIV_timer_cancel(&mTimer);
    StatMachineDelete(mMachine);
    StatsRelease();
    if (mCurrent) Release(mCurrent);
    if (mNext) Release(mNext);
    InputsFlush();
    StatCommandsFlush(mCommands);
    delete mReplay;
}

void CFEStatZoro::DriverBind(CFEStatsDrvRidez* drv) {
    mDrv = drv;
    mCmdState.drv = drv;
    CoefficientsReadBack();
}

// The block's AF Bayer-Y colour and horizontal-filter coefficients into
// the filter's copies (the set-up's reset ran before a driver was bound).
void CFEStatZoro::CoefficientsReadBack() {
    if (!mDrv) return;
    mDrv->AFbayerYCSCCoeffGet(mCmdState.afBayerYCoeff);
    mDrv->AFHorzFiltCoefGet(mCmdState.afHorzCoeff);
}

void CFEStatZoro::SetupExecute() { StatPost(mMachine, kEvReset); }
void CFEStatZoro::Started() {
    mFirstAfterStart = true;
    StatPost(mMachine, kEvStart);
}
void CFEStatZoro::Stopped() {
    ColorHistCaptureDrop();
    StatPost(mMachine, kEvStop);
}

void CFEStatZoro::ColorHistCaptureDrop() {
    if (!mCmdState.colorHistDest) return;
    mCmdState.colorHistDest = nullptr;
    CLogger::Print("WRN: %s: colour histogram capture dropped before a frame held it\n", Name());
}

void CFEStatZoro::ColorHistCaptured(const uint8_t* histogram) {
    if (!mCmdState.colorHistDest) return;
    // The unit wrote it: no line the core held before may stand for it.
    ZIV_dcache_invalidate(histogram, festat::kColorHistBytes);
    memcpy(mCmdState.colorHistDest, histogram, festat::kColorHistBytes);
    mCmdState.colorHistDest = nullptr;
    CmdAcknowledge();
}

int CFEStatZoro::CmdProcessor(unsigned long cmd, unsigned long length, unsigned long, void* payload) {
    auto* p = static_cast<uint8_t*>(payload);
    const auto number = static_cast<uint32_t>(cmd);
    if (cmd > 0xFFFF || !Handled(number)) {
        CLogger::Print("WRN: %s: statistics command %lu has no handler\n", Name(), cmd);
        return -1;
    }
    // A capture still waiting was acknowledged when this command came: its
    // caller no longer waits for the destination.
    ColorHistCaptureDrop();
    // Command 9's record is its caller's: copied while the caller waits.
    if (number == 9 && p && length >= 16) {
        uint64_t from;
        memcpy(&from, p + 8, sizeof from);
        if (!from) return -1;
        memcpy(mCmdState.afWindowsScratch, reinterpret_cast<const void*>(static_cast<uintptr_t>(from)),
               sizeof mCmdState.afWindowsScratch);
    }
    // Queries answer on the caller's record; the rest wait for a frame.
    if (AnsweredInPlace(number)) {
        const int result = Execute(mCmdState, number, length, p);
        mMachine.bankOpMode1 = mCmdState.bankOpMode == 1;
        // The capture's caller waits until the histogram is in.
        if (number == 40 && result == 0) CmdDeferringRequest();
        return result;
    }
    const int result = StatCommandPost(mMachine, number, static_cast<uint32_t>(length), p);
    if (result != 0) CLogger::Print("WRN: %s: statistics command %u refused\n", Name(), number);
    // A reset that ran (not streaming: idle or stopped) resets the filter too.
    const int state = StatState(mMachine);
    if (number == 0 && result == 0 && (state == kStIdle || state == kStStopped)) StatPost(mMachine, kEvReset);
    return result;
}

void CFEStatZoro::BufferProcessor(unsigned long, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                                  void* extra) {
    switch (StatInputAccept(Name(), *mInput, count, buffers, extraLength, static_cast<const uint8_t*>(extra), nullptr,
                            nullptr)) {
        case kInputQueued: StatPost(mMachine, kEvInput); break;
        case kInputDump:
            // Nothing to arm: what came is given back.
            CLogger::Print("WRN: %s: frame without its buffers, not queued\n", Name());
            for (unsigned long i = 0; buffers && i < count; ++i)
                if (buffers[i]) buffers[i]->Release(false, false);
            break;
        case kInputRefused: ++mFramesRefused; break;
        default: break;
    }
}

int CFEStatZoro::SignalProcessor(volatile unsigned long* sem) {
    static constexpr int kEvents[kSems] = {
        -1, -1, kEvAECollected, kEvAWBCollected, kEvAFCollected, kEvLTMCollected, kEvHRCollected, kEvAllCollected, -1};
    for (uint32_t i = 0; i < kSems; ++i) {
        if (sem != mSems[i]) continue;
        if (i == kSemTimeout) {
            mTimerArmed = false;
            mTimerRanOut = true;
            if (DbgLevel() >= kDbgLevelError)
                CLogger::Print("ERR: %s: FEStat HW timeout, forcing stop %d fc %d\n", Name(), State(),
                               static_cast<int>(mFramesArmed));
            StatStopTimeout(mMachine);
        } else if (kEvents[i] >= 0) {
            StatPost(mMachine, kEvents[i]);
        }
        return 0;
    }
    return 0;
}

void CFEStatZoro::Reset() {
    StateInit(mCmdState, mDrv, &mHeader, mChannel);
    mInfoMode = 2;
    if (mDrv) mDrv->Reset();
    CoefficientsReadBack();
}

void CFEStatZoro::HwReset() {
    if (mDrv) mDrv->ProcBlockReset();
}

void CFEStatZoro::InterruptsStart() {
    mGroups = {};
    mFramesArmed = 0;
}

bool CFEStatZoro::TakeInput() {
    if (mCurrent) return false;
    mCurrent = mInput->Get(nullptr);
    return mCurrent != nullptr;
}

// A frame that came while ready is taken here; one found on entering
// ready was taken then.
void CFEStatZoro::InputProcess() {
    if (!mCurrent) mCurrent = mInput->Get(nullptr);
    Arm(mCurrent);
}

bool CFEStatZoro::InputWaiting() const { return mInput->Count() > 0; }

void CFEStatZoro::InputProcessNext() {
    if (mNext) return;
    mNext = mInput->Get(nullptr);
    if (mNext) Arm(mNext);
}

// A frame armed: its commands applied, the groups it waits for chosen, its
// statistics placed, the capture told (skipped when they have no place).
void CFEStatZoro::Arm(sEntry* entry) {
    CispTracePoint(ktrace::kStatin);
    const bool doubleBanked = mCmdState.bankOpMode == 1;
    StatCommandsRun(mCommands, doubleBanked);
    if (entry) DecimationProcess(*entry), FaceAF(*entry);
    LensShadingArm(entry);
    CispTracePoint(ktrace::kStatdma);
    if (entry) MetaDataProcess(*entry);
    CispTracePoint(ktrace::kStatmetaprocess);
    // The header as the block is set up now: what its windows, tiles and
    // sums measure, then the layout behind it.
    if (mFirstAfterStart) StatHdrBufferFill(mCmdState);
    mFirstAfterStart = false;
    if (mDrv) mDrv->StatsHdrGet(&mHeader);
    StatsLayoutFill(mHeader);
    // Left at 0 they named window 0 the floating one, which the AF scores
    // then leave out of the frame's score.
    mHeader.u16(stathdr::kFaceAFIndex, mCmdState.faceWindowIndex);
    mHeader.u16(stathdr::kFloatingAFIndex, mCmdState.floatingIndex);
    mGroups = StatGroupsSelect(mHeader, doubleBanked);
    mMachine.control = mGroups.control;
    mMachine.completed = 0;
    GroupsArmed(mGroups);
    ++mFramesArmed;
    // A frame armed ahead (double-banked) takes its place when it is current.
    const bool placed = entry != mCurrent || (StatsPlace(entry), mStatsAt != nullptr);
    if (placed && entry) InputProcessPDP(*entry), SetupStatsConnection(*entry);
    if (!placed) ++mFramesSkipped;
    ruzPooledSemaphoreSignal(ExtraSemaphore(entry, placed ? kExtraArmed : kExtraSkipped));
    CispTracePoint(ktrace::kStatprogrammed);
    if (entry) SecondImagePass(entry);
}

namespace {
CBuffer* EntryBuffer(const CMsgQueue::sEntry* e, uint32_t i) {
    return e && e->kind == eCListMsgBuffRef && i < e->count && i < CMsgQueue::kBuffers ? e->ref.buffers[i] : nullptr;
}
uint8_t* Plane(CBuffer* b, uint32_t* size) {
    if (!b || !b->BlockCount() || !b->BlockAddress(0)) return nullptr;
    *size = b->BlockSize(0);
    return static_cast<uint8_t*>(b->BlockAddress(0));
}
}  // namespace

// Every armed frame's record and flag byte start as a one-image frame's; a
// current frame that carries two images (and the switch on) then has its
// second one armed on the other bank, its statistics in a pool buffer of
// their own headed as the first pass left the header. A frame armed ahead
// (double-banked) is measured once.
void CFEStatZoro::SecondImagePass(sEntry* entry) {
    uint32_t size = 0;
    uint8_t* record = Plane(EntryBuffer(entry, kBufMeta), &size);
    if (entry->ref.extraLength > kExtraFlags) entry->ref.extra[kExtraFlags] &= static_cast<uint8_t>(~kFlagSecondImage);
    if (!record || size < sizeof(sMetaData)) return;
    auto& meta = *reinterpret_cast<sMetaData*>(record);
    meta.stat.pass = 0;
    if (!mSecondImageOn || !meta.sifrSplit || entry != mCurrent) return;
    meta.stat.pass = 1;
    const uint32_t bytes = mHeader.u32(stathdr::kTotalSize);
    CBufferPool* pool = Pool(kPoolStats);
    mSecondStats = pool && bytes >= sizeof mHeader ? pool->Get(0) : nullptr;
    uint8_t* p = Plane(mSecondStats, &size);
    if (p && size >= bytes) {
        mSecondStatsAt = p;
        memcpy(p, mHeader.bytes, sizeof mHeader);
        ZIV_cache_clean(p, sizeof mHeader);
        if (entry->ref.extraLength > kExtraFlags) entry->ref.extra[kExtraFlags] |= kFlagSecondImage;
    } else if (mSecondStats) {
        CLogger::Print("WRN: %s: second-image statistics of %u bytes do not fit a %u-byte buffer\n", Name(), bytes,
                       size);
        mSecondStats->Release(false, false);
        mSecondStats = nullptr;
    }
    SecondImageArm(*entry, mSecondStatsAt);
    CispTracePoint(ktrace::kStatprogrammed);
}

// The face AF window and the AWB face windows on the frame's detections.
// The record has no high-frame-rate byte, so no frame is taken for a 60
// fps one. The AWB face is taken from this frame's detections, ahead of
// its windows (not from the frame before's, at the end of the metadata's
// processing), so windows 2 and 3 sit on the face the frame shows.
void CFEStatZoro::FaceAF(const sEntry& e) {
    constexpr int kFaceErrorLevel = 10;
    uint32_t size = 0;
    const uint8_t* m = Plane(EntryBuffer(&e, kBufMeta), &size);
    if (!m || size < sizeof(sMetaData)) return;
    const auto& meta = *reinterpret_cast<const sMetaData*>(m);
    ProcessAWBFDInput(mCmdState, FaceFrameOf(mChannel, mChannel, meta.frameNumber), DbgLevel() >= kFaceErrorLevel);
    const uint64_t source = FaceAFSourceChannel(mCmdState.af4fdSourceOn, mCmdState.af4fdSource, mChannel);
    UpdateAFFD(mCmdState, FaceFrameOf(source, mChannel, meta.frameNumber));
    ConfigAFWindow4FD(mCmdState, false);
    ConfigAWBWindow4FD(mCmdState);
}

// The frame's lens shading in the statistics pipe, from the record its
// lens-shading buffer carries; without one (or one too short to hold it)
// the block is bypassed.
void CFEStatZoro::LensShadingArm(const sEntry* entry) {
    CLSCDrv* lsc = mDrv ? mDrv->LSCGet() : nullptr;
    if (!lsc) return;
    uint32_t size = 0;
    const uint8_t* p = Plane(EntryBuffer(entry, kBufLsc), &size);
    festat::sStatLscRecord r;
    if (StatLscRecordRead(p, size, &r)) {
        StatLscProgram(*lsc, mCmdState, r);
        return;
    }
    if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("WRN: lscBuffer is null, bypass LSC in stats pipe\n");
    lsc->Enable(false);
}

// The statistics go inside the frame's host metadata when its statistics
// section has room behind it, else into a buffer of the statistics pool
// that holds them whole; the header is copied to their start.
void CFEStatZoro::StatsPlace(sEntry* entry) {
    StatsRelease();
    const uint32_t bytes = mHeader.u32(stathdr::kTotalSize);
    if (bytes < sizeof mHeader) return;
    uint32_t size = 0;
    if (uint8_t* host = Plane(EntryBuffer(entry, kBufHost), &size); host && size >= hostmeta::kFirstSection) {
        const uint32_t sectionAt = hostmeta::kOffsetsAt + 4 * hostmeta::kSectionStats;
        uint32_t section;
        memcpy(&section, host + sectionAt, sizeof section);
        if (const uint32_t at = HostStatsOffset(section, size, bytes)) {
            memcpy(host + sectionAt, &at, sizeof at);
            mStatsAt = host + at;
        }
    }
    if (!mStatsAt) {
        CBufferPool* pool = Pool(kPoolStats);
        mStatsBuffer = pool ? pool->Get(0) : nullptr;
        uint8_t* p = Plane(mStatsBuffer, &size);
        if (p && size >= bytes) {
            mStatsAt = p;
        } else if (mStatsBuffer) {
            CLogger::Print("WRN: %s: statistics of %u bytes do not fit a %u-byte buffer, frame skipped\n", Name(),
                           bytes, size);
            StatsRelease();
        }
    }
    if (!mStatsAt) return;
    memcpy(mStatsAt, mHeader.bytes, sizeof mHeader);
    if (entry) StatsDmaArm(*entry, mStatsAt);
}

void CFEStatZoro::FPNSBytesSet(uint32_t bytes) {
    mHeader.u32(stathdr::kFPNSBytes, bytes);
    if (mStatsAt) memcpy(mStatsAt + stathdr::kFPNSBytes, &bytes, sizeof bytes);
}

void CFEStatZoro::StatsRelease() {
    if (mStatsBuffer) mStatsBuffer->Release(false, false);
    if (mSecondStats) mSecondStats->Release(false, false);
    mStatsBuffer = mSecondStats = nullptr;
    mStatsAt = mSecondStatsAt = nullptr;
}

// The AE message (also AF's and HDR's): the statistics buffer, the
// metadata, the host metadata, the lens-shading buffer, buffer 7; the AWB
// message: the statistics buffer, the metadata, the host metadata when the
// statistics are inside it, the lens-shading buffer; the local tone map's:
// the statistics buffer, the metadata, the host metadata when the
// statistics are inside it. The frame's extra data goes behind.
void CFEStatZoro::PostStats(uint32_t output) {
    CPipe* pipe = OutputPipe(output);
    if (!pipe || !mCurrent) return;
    const bool awb = output == kOutAWB, lsc = output == kOutLSC, fod = output == kOutFOD;
    CBuffer* b[5] = {mStatsBuffer, EntryBuffer(mCurrent, kBufMeta),
                     !awb && !lsc && !fod ? EntryBuffer(mCurrent, kBufHost) : nullptr,
                     lsc || fod ? nullptr : EntryBuffer(mCurrent, kBufLsc),
                     awb || lsc || fod ? nullptr : EntryBuffer(mCurrent, kBufPass)};
    // AWB (unless the statistics output switch is on) and the local tone
    // map take the host metadata only where the statistics are inside it.
    if ((lsc && !mStatsBuffer) || (awb && (!mStatsBuffer || mCmdState.outConfig[0])))
        b[2] = EntryBuffer(mCurrent, kBufHost);
    const uint64_t count = fod ? 2 : lsc ? 3 : awb ? 4 : 5;
    // The AE message (AF's, HDR's) is the first image's: its flag byte has
    // the second-image bit clear; the others carry the byte as it stands.
    const bool firstImage = output == kOutAE || output == kOutAF || output == kOutHDR;
    const bool bit =
        !firstImage && mCurrent->ref.extraLength > kExtraFlags && (mCurrent->ref.extra[kExtraFlags] & kFlagSecondImage);
    if (!PostOne(pipe, count, b, bit)) return;
    ++mPosted[output];
    // The second image's statistics follow the frame's AE message to the
    // same consumer, with the metadata, host metadata, lens shading and
    // buffer 7 of the frame.
    if (output == kOutAE && mSecondStats) {
        b[0] = mSecondStats;
        if (PostOne(pipe, 5, b, true)) ++mSecondPosted;
    }
    if (output == kOutAE || output == kOutAWB) PostTrigger(output);
}

bool CFEStatZoro::PostOne(CPipe* pipe, uint64_t count, CBuffer* const* buffers, bool secondImageBit) {
    uint8_t extra[CMsgQueue::kExtraBytes];
    const uint64_t length = mCurrent->ref.extraLength < sizeof extra ? mCurrent->ref.extraLength : sizeof extra;
    memcpy(extra, mCurrent->ref.extra, length);
    if (length > kExtraFlags)
        extra[kExtraFlags] =
            static_cast<uint8_t>((extra[kExtraFlags] & ~kFlagSecondImage) | (secondImageBit ? kFlagSecondImage : 0));
    ruzMsg m;
    return m.SetBuffers(mSequence++, count, buffers, length, extra) && pipe->Post(&m, 0) == 0;
}

// The frame boundary for the exposure and white-balance filters: their
// commands queued for it run after this frame's statistics. It never takes
// the last place in the pipe, so statistics are not lost for it; a trigger
// that finds no room is left out and the next frame's runs the commands.
void CFEStatZoro::PostTrigger(uint32_t output) {
    CPipe* pipe = OutputPipe(output);
    if (!pipe || pipe->InPipe() + 2 > static_cast<uint64_t>(pipe->Depth())) {
        ++mTriggersLeftOut;
        return;
    }
    const uint8_t trigger[16] = {0xFC, 0xFF, 0xFF, 0xFF};
    ruzMsg t;
    if (t.SetData(mSequence++, sizeof trigger, trigger) && pipe->Post(&t, 0) == 0) ++mTriggers;
    else ++mTriggersLeftOut;
}

// The local-tone-map and HR statistics go to their consumers here; AE, AWB
// and AF are the hardware generation's to read out and post.
void CFEStatZoro::StatProcess(uint32_t done) {
    mMachine.completed |= done;
    if ((done & kDoneLTM) && OutputPipe(kOutLSC)) CispTracePoint(ktrace::kCollectedLsc), PostStats(kOutLSC);
    if ((done & kDoneHR) && OutputPipe(kOutHDR)) CispTracePoint(ktrace::kCollectedHr), PostStats(kOutHDR);
}
void CFEStatZoro::AllCollected() {
    StatsDmaOff();
    mMachine.completed |= kDoneAll;
    SynchronisedDeliver();
}

// Channels 0 and 1 under multi-sensor synchronisation hand the frame's
// statistics to the pairing consumer when the sensor marks the frame for it.
void CFEStatZoro::SynchronisedDeliver() {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    const uint64_t ch = Channel();
    if (!sc || ch > 1 || !sc->MSSyncGet(static_cast<uint32_t>(ch))) return;
    const sMetaData* m = CurrentMeta();
    if (m && (m->sensorMode >> 24 & 0xF) == kSyncedFrame) PostStats(kOutFOD);
}

const sMetaData* CFEStatZoro::CurrentMeta() const {
    uint32_t size = 0;
    const uint8_t* m = Plane(EntryBuffer(mCurrent, kBufMeta), &size);
    return m && size >= sizeof(sMetaData) ? reinterpret_cast<const sMetaData*>(m) : nullptr;
}

void CFEStatZoro::ProcessCompleted(bool toNext) {
    if (CLSCDrv* lsc = mDrv ? mDrv->LSCGet() : nullptr) StatLscRelease(*lsc);
    StatsRelease();
    if (mCurrent) {
        Release(mCurrent);
        mInputPool->Return(mCurrent);
        ++mFramesCompleted;
    }
    mCurrent = mNext;
    mNext = nullptr;
    if (toNext && mCurrent) {
        mGroups = StatGroupsSelect(mHeader, mCmdState.bankOpMode == 1);
        mMachine.control = mGroups.control;
        mMachine.completed = 0;
        GroupsArmed(mGroups);
        StatsPlace(mCurrent);
    }
}

void CFEStatZoro::Release(sEntry* entry) {
    if (!entry || entry->kind != eCListMsgBuffRef) return;
    for (uint64_t i = 0; i < entry->count && i < CMsgQueue::kBuffers; ++i)
        if (entry->ref.buffers[i]) entry->ref.buffers[i]->Release(false, false);
    entry->count = 0;
}

void CFEStatZoro::TimerFired(void* self) {
    ruzPooledSemaphoreSignal(static_cast<CFEStatZoro*>(self)->mSems[kSemTimeout]);
}

void CFEStatZoro::StopTimerArm() {
    mTimerArmed = true;
    mTimerRanOut = false;
    ZIV_timer_call_after(&mTimer, kStopTimeoutUs);
    CmdDeferringRequest();
}

// A stop the time-out completed had its timer started: only a timer never
// started is worth the warning.
void CFEStatZoro::StopTimerCancel() {
    if (!mTimerArmed) {
        if (!mTimerRanOut) CLogger::Print("WRN: ruzTimerStop() called without start from %s\n", Name());
        mTimerRanOut = false;
        return;
    }
    ZIV_timer_cancel(&mTimer);
    mTimerArmed = false;
    ZIV_semaphore_try(ruzSemaphore(mSems[kSemTimeout]));  // a time-out that came as the frame ended
}

void CFEStatZoro::StopFinish() {
    StatsRelease();
    if (mCurrent) {
        Release(mCurrent);
        mInputPool->Return(mCurrent);
        mCurrent = nullptr;
    }
    CmdAcknowledge();
}

void CFEStatZoro::InputsFlush() {
    while (sEntry* e = mInput->Get(nullptr)) {
        Release(e);
        mInputPool->Return(e);
    }
}

namespace {
void WindowLine(const char* what, uint32_t i, uint32_t size, bool on, const char* tail) {
    if (size)
        CLogger::Print("  %s window [%zu]: w(%d), h(%d), enable (%s)%s\n", what, static_cast<size_t>(i),
                       static_cast<int>(size >> 16), static_cast<int>(size & 0xFFFF), on ? "YES" : "NO", tail);
}
void BufferLine(const char* lead, CBuffer* b) {
    CBufferPool* pool = b->Pool();
    CLogger::Print("%s%p, BP = %s [%p]\n", lead, static_cast<void*>(b), pool ? pool->Name() : "NONE",
                   static_cast<void*>(pool));
}
}  // namespace

void CFEStatZoro::Info() const {
    CFEStat::Info();
    using namespace stathdr;
    if (const sMetaData* m = CurrentMeta())
        CLogger::Print("  Frame %d, Mode = %d\n", static_cast<int>(m->frameNumber), static_cast<int>(mInfoMode));
    CLogger::Print("  inputMode %d\n", static_cast<int>(mCmdState.inputMode));
    CLogger::Print("  3A frame triggers %u, left out %u\n", static_cast<unsigned>(mTriggers),
                   static_cast<unsigned>(mTriggersLeftOut));
    CLogger::Print("  completedControl 0x%x, control 0x%x \n", mMachine.completed, mMachine.control);
    static constexpr const char* kNames[] = {"AE", "AF", "AWB", "LTM", "HR"};
    static constexpr uint32_t kGroups[] = {sStatCollect::kAE, sStatCollect::kAF, sStatCollect::kAWB, sStatCollect::kLTM,
                                           sStatCollect::kHR};
    const uint64_t expected[] = {mGroups.ae, mGroups.af, mGroups.awb, mGroups.ltm, mGroups.hr};
    for (uint32_t i = 0; i < 5; ++i) {
        const uint64_t got = Collected(kGroups[i]);
        CLogger::Print("  Collected %s: %#08x%08x, expected %#08x%08x\n", kNames[i], static_cast<uint32_t>(got >> 32),
                       static_cast<uint32_t>(got), static_cast<uint32_t>(expected[i] >> 32),
                       static_cast<uint32_t>(expected[i]));
    }
    const _FE_3A_Stats_Ridez& h = mHeader;
    for (uint32_t i = 0; i < 8; ++i) {
        WindowLine("AE", i, h.u32(kAEWindowSize + 4 * i), h.u8(kAEWindowEnable + i), "");
        WindowLine("AWB", i, h.u32(kAWBWindowSize + 4 * i), h.u8(kAWBWindowEnable + i), " ");
    }
    for (uint32_t i = 0; i < 16; ++i) WindowLine("AF", i, h.u32(kAFWindowSize + 4 * i), h.u8(kAFWindowEnable + i), " ");
    CLogger::Print("  Tile window: w(%d), h(%d), [%d x %d] \n", h.u16(kTileWidth), h.u16(kTileHeight),
                   h.u16(kTilesAcross), h.u16(kTilesDown));
    CLogger::Print("  In use Buffers:\n");
    if (mStatsBuffer) BufferLine("    stats: ", mStatsBuffer);
    else CLogger::Print("    stats: NONE\n");
    size_t present = 0;
    for (uint32_t i = 0; i < CMsgQueue::kBuffers; ++i) present += EntryBuffer(mCurrent, i) != nullptr;
    if (!present) {
        CLogger::Print("    Input buffers: NONE\n");
        return;
    }
    CLogger::Print("    Input buffers: %zu\n", present);
    char lead[32];
    for (uint32_t i = 0; i < CMsgQueue::kBuffers; ++i)
        if (CBuffer* b = EntryBuffer(mCurrent, i)) {
            snprintf(lead, sizeof lead, "      [%zu]: ", static_cast<size_t>(i));
            BufferLine(lead, b);
        }
}

void CFEStatZoro::DMAInfo() const {
    using namespace stathdr;
    if (mDrv) {
        mDrv->DMAInfo();
        if (CLSCDrv* lsc = mDrv->LSCGet()) lsc->DMAInfo();
    }
    const _FE_3A_Stats_Ridez& h = mHeader;
    CLogger::Print(" %s: misc %d tile %d, thumbnail %d, localhist %d, fpns %d\n", Name(),
                   static_cast<int>(h.u32(kMiscSize)), static_cast<int>(h.u32(kTileSize)),
                   static_cast<int>(h.u32(kThumbnailBytes)), static_cast<int>(h.u32(kLocalHistBytes)),
                   static_cast<int>(h.u32(kFPNSBytes)));
}
