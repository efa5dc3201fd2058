// The projector's pulse history and per-frame configuration check (see the
// header).
#include "camera/frame/capture/projector_config_check.h"
#include "framework/log/logger.h"

namespace {
using ull = unsigned long long;
}  // namespace

CProjectorConfigCheck::CProjectorConfigCheck(IPort& port) : mPort(port) { UsageClear(); }

void CProjectorConfigCheck::UsageClear() {
    mUsage = {};
    mUsage.tempMinC = -1.0f;  // none read yet
}

// The usage outlives a stream; the history and runs do not.
void CProjectorConfigCheck::Clear() {
    for (sEntry& e : mRing) e = {};
    mWrite = mCount = 0;
    mPulseStartUs = mFirstStartUs = mLastSyncUs = mLatchUs = mIdleUs = mFloodRunUs = 0;
    mFloodRun = mOtherRun = 0;
    mErrors = 0;
    mDumped = false;
}

void CProjectorConfigCheck::ProjectorConfigCheck(int mode, const sPulse& p, const sLimits& limits) {
    if (mode == 0) Record(p);
    else if (mode == 1) Check(p, limits);
    else if (mode == 2 || mode == 3) Dump(mode == 2);
}

bool CProjectorConfigCheck::Flood(uint16_t mode, uint32_t periodUs) {
    return mode == kFloodWord && periodUs < kFloodPeriodUs;
}

void CProjectorConfigCheck::Record(const sPulse& p) {
    const sEntry& last = Newest();
    if (p.pulseUs > kMinComparedUs && mCount != 0 && last.expectedUs != 0 &&
        Diff(p.pulseUs, last.expectedUs) > kMatchUs)
        CLogger::Print("PW & Exp not the same! frm #%d - %d vs %d\n", p.frame - 1, static_cast<int>(p.pulseUs),
                       static_cast<int>(last.expectedUs));
    mPulseStartUs = p.syncUs > p.pulseUs ? p.syncUs - p.pulseUs : 0;
    if (mFirstStartUs == 0) mFirstStartUs = mPulseStartUs;
    sEntry& e = mRing[mWrite];
    e.startUs = mPulseStartUs;
    e.syncUs = mLastSyncUs;
    e.pulseUs = p.pulseUs;
    e.periodUs = p.periodUs;
    e.expectedUs = p.expectedUs;
    for (unsigned i = 0; i < kChannels; ++i) e.currents[i] = p.currents[i];
    e.frame = p.frame;
    e.mode = p.mode;
    mLastSyncUs = p.syncUs;
    mWrite = (mWrite + 1) % kEntries;
    if (mCount < kEntries) ++mCount;
    if (mDebug & kDbgFloodChecks) {
        if (Flood(p.mode, p.periodUs)) {
            if (mFloodRun == 0) mFloodRunUs = mLatchUs;
            if (mFloodRun < 0xFF) ++mFloodRun;
            mOtherRun = 0;
        } else {
            if (mOtherRun < 0xFF) ++mOtherRun;
            mFloodRun = 0;
        }
    }
    Account(p);
    if (mDumped) {
        CLogger::Print("pr %d, fr %d - %d %llu %d %llu\n", static_cast<int>(p.periodUs), p.frame, mFloodRun,
                       static_cast<ull>(mFloodRunUs), mOtherRun, static_cast<ull>(mFirstStartUs));
        mDumped = false;
    }
    if (p.run == kPowerOffAsked) mPort.CheckPowerOff();
    else if (p.run == kStopAsked) mPort.CheckStop();
}

// A channel's on-time counts the frames it fired with a current; the
// flood temperature only readings a working sensor can give.
void CProjectorConfigCheck::Account(const sPulse& p) {
    if (p.firing && p.pulseUs != 0)
        for (unsigned c = 0; c < kChannels; ++c) {
            if (p.currents[c] == 0) continue;
            ++mUsage.pulses[c];
            mUsage.onUs[c] += p.pulseUs;
            if (c < 2) (p.pulseUs > kLongPulseUs ? mUsage.longUs[c] : mUsage.shortUs[c]) += p.pulseUs;
        }
    if (!p.tempValid || !(p.floodTempC >= kTempLowC && p.floodTempC <= kTempHighC)) return;
    if (mUsage.tempCount == 0 || p.floodTempC < mUsage.tempMinC) mUsage.tempMinC = p.floodTempC;
    mUsage.tempSumC += p.floodTempC;
    ++mUsage.tempCount;
}

void CProjectorConfigCheck::Check(const sPulse& p, const sLimits& limits) {
    if (p.run != kStopped && p.nowUs > p.syncUs + kJitterUs && mLevel >= kJitterLevel)
        CLogger::Print("A big jitter detected frm %d @%llu, %llu\n", p.frame, static_cast<ull>(p.syncUs),
                       static_cast<ull>(p.nowUs));
    if (mDebug & kDbgLog)
        CLogger::Print("ProjectorConfig: expo %d {%d, %d, %d, %d, %d} - @ %llu uS\n", static_cast<int>(p.pulseUs),
                       p.currents[0], p.currents[1], p.currents[2], p.currents[3], p.currents[4],
                       static_cast<ull>(p.nowUs));
    const uint64_t prevLatch = mLatchUs;
    mLatchUs = mPulseStartUs + p.periodUs;
    // The latch is when the next pulse starts: its configuration, handed
    // over now, must be in at least 100 us before.
    if (mLatchUs && p.nowUs + kLatchMarginUs > mLatchUs)
        CLogger::Print("Strobe Latch Time too close to next pulse start! %llu vs %llu}\n", static_cast<ull>(mLatchUs),
                       static_cast<ull>(p.nowUs));
    if ((mDebug & kDbgLog) && mLatchUs)
        CLogger::Print("frm %d: ld %d, fr %x exp %d @%llu\n", p.frame, static_cast<int>(mLatchUs - mPulseStartUs),
                       p.periodUs, static_cast<int>(p.pulseUs), static_cast<ull>(p.syncUs));
    if (!(mDebug & kDbgNoMode3)) mPort.CheckDriverMode(3);
    if (!p.firing) {
        if (mIdleUs == 0) mIdleUs = p.nowUs;
        return;
    }
    if (mIdleUs && p.nowUs > mIdleUs) mUsage.idleUs += p.nowUs - mIdleUs;
    mIdleUs = 0;
    const sEntry& last = Newest();
    if (p.pulseUs != 0 && Diff(p.pulseUs, last.expectedUs) > kMatchUs)
        CLogger::Print("frm %d: Proj config may missed! PW & exp not match! {%u vs %u} @ %llu %llu\n", p.frame,
                       p.pulseUs, last.expectedUs, static_cast<ull>(p.syncUs), static_cast<ull>(p.nowUs));
    if (!(mDebug & kDbgFloodChecks) || !Flood(last.mode, last.periodUs)) return;
    bool error = false;
    if (limits.minFloodIntervalUs && prevLatch && mLatchUs - prevLatch < limits.minFloodIntervalUs) {
        CLogger::Print("Potential DC error on flood: %llu - %llu vs %d\n", static_cast<ull>(mLatchUs),
                       static_cast<ull>(prevLatch), static_cast<int>(limits.minFloodIntervalUs));
        mErrors |= kFlagDcError;
        error = true;
    }
    if (limits.maxFloodRun && mFloodRun >= limits.maxFloodRun) {
        CLogger::Print("Potential flood PC error: {%llu %llu} {%d, %d}\n", static_cast<ull>(mFloodRunUs),
                       static_cast<ull>(mLatchUs), mFloodRun, static_cast<int>(limits.maxFloodRun));
        mErrors |= kFlagPcError;
        error = true;
    }
    if (!error) return;
    mPort.CheckForceOff(p.pulseUs);
    Dump(false);  // in the frame's path: no waiting for the log
}

// Newest first; a gap of more than a period and 8 ms between two pulse
// starts means strobes went untracked. Paced, the log gets 8 ms after
// every fourth entry to drain.
void CProjectorConfigCheck::Dump(bool paced) {
    const sEntry& n = Newest();
    const uint32_t expected = mPort.CheckExpectedUs();
    CLogger::Print("Frm(%d): st %llu, pw %d, fl %d, nexp %d, {%d, %d, %d}, prj @ %llu rv @ %llu err @ %llu\n", n.frame,
                   static_cast<ull>(mPulseStartUs), static_cast<int>(n.pulseUs), mFloodRun, static_cast<int>(expected),
                   n.currents[0], n.currents[1], n.currents[2], static_cast<ull>(mFirstStartUs),
                   static_cast<ull>(mLastSyncUs), static_cast<ull>(mLatchUs));
    for (unsigned i = 0; i < mCount; ++i) {
        const sEntry& e = mRing[(mWrite + kEntries - 1 - i) % kEntries];
        CLogger::Print("    -%02d: st %llu, pw %d, fl %d, nexp %d, {%d, %d, %d}, fc %d, rv %llu\n", i,
                       static_cast<ull>(e.startUs), static_cast<int>(e.pulseUs), e.mode, static_cast<int>(e.expectedUs),
                       e.currents[0], e.currents[1], e.currents[2], e.frame, static_cast<ull>(e.syncUs));
        if (i + 1 < mCount) {
            const sEntry& older = mRing[(mWrite + kEntries - 2 - i) % kEntries];
            if (e.startUs > older.startUs + e.periodUs + kMissingUs)
                CLogger::Print("missing track of strobes! %llu - %llu\n", static_cast<ull>(e.startUs),
                               static_cast<ull>(older.startUs));
        }
        if (e.pulseUs != 0 && Diff(e.pulseUs, e.expectedUs) > kMatchUs)
            CLogger::Print("pulse width unexpected! %d vs %d\n", static_cast<int>(e.pulseUs),
                           static_cast<int>(e.expectedUs));
        if (paced && (i + 1) % kDumpLinesPerPause == 0) mPort.CheckPause(kDumpPauseMs);
    }
    mDumped = true;
}
