// The projector's pulse history and per-frame configuration check (see the
// header).
#include "camera/capture/projector_config_check.h"
#include "framework/log/logger.h"

namespace {
using ull = unsigned long long;
}  // namespace

// Forgets the history, the runs and the error flags, which nothing else resets. The debug word and
// the port are kept.
void CProjectorConfigCheck::Clear() {
    for (sEntry& e : mRing) e = {};
    mWrite = mCount = 0;
    mPulseStartUs = mFirstStartUs = mLastSyncUs = mLatchUs = mIdleUs = mFloodRunUs = 0;
    mFloodRun = mOtherRun = 0;
    mErrors = 0;
    mDumped = false;
}

// A frame needs mode 0 before mode 1: Check works from the pulse start and the newest entry that
// Record has just stored. Modes 2 and 3 ignore p and limits, and other modes do nothing.
void CProjectorConfigCheck::ProjectorConfigCheck(int mode, const sPulse& p, const sLimits& limits) {
    if (mode == 0) Record(p);
    else if (mode == 1) Check(p, limits);
    else if (mode == 2 || mode == 3) Dump();
}

// The period bound is exclusive: with the flood word, 17649 us counts as flood and 17650 us does
// not.
bool CProjectorConfigCheck::Flood(uint16_t mode, uint32_t periodUs) { return mode == kFloodWord && periodUs < kFloodPeriodUs; }

void CProjectorConfigCheck::Record(const sPulse& p) {
    // Taken before the write below moves on, so this is the previous frame's entry, hence frame -
    // 1 in the message. A pulse of 1000 us against an expected 951 differs by 49 and is silent;
    // against 950 it is logged.
    const sEntry& last = Newest();
    if (p.pulseUs > kMinComparedUs && mCount != 0 && last.expectedUs != 0 && Diff(p.pulseUs, last.expectedUs) > kMatchUs)
        CLogger::Print("PW & Exp not the same! frm #%d - %d vs %d\n", p.frame - 1, static_cast<int>(p.pulseUs),
                       static_cast<int>(last.expectedUs));
    // The pulse is taken to end at the sync: a sync at 10000 us with a 2000 us pulse starts at
    // 8000. The unsigned difference is held at 0 when the pulse is longer than the sync time.
    mPulseStartUs = p.syncUs > p.pulseUs ? p.syncUs - p.pulseUs : 0;
    if (mFirstStartUs == 0) mFirstStartUs = mPulseStartUs;
    sEntry& e = mRing[mWrite];
    e.startUs = mPulseStartUs;
    // The entry gets the sync of the frame before, 0 for the first one, because mLastSyncUs moves
    // on further down. Swapping the two would change what the dump shows as rv.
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
            // Record runs ahead of this frame's Check, so mLatchUs is still the previous latch.
            // The counters stop at 255, since a wrap to 0 would look like the start of a new run.
            if (mFloodRun == 0) mFloodRunUs = mLatchUs;
            if (mFloodRun < 0xFF) ++mFloodRun;
            mOtherRun = 0;
        } else {
            if (mOtherRun < 0xFF) ++mOtherRun;
            mFloodRun = 0;
        }
    }
    if (mDumped) {
        CLogger::Print("pr %d, fr %d - %d %llu %d %llu\n", static_cast<int>(p.periodUs), p.frame, mFloodRun,
                       static_cast<ull>(mFloodRunUs), mOtherRun, static_cast<ull>(mFirstStartUs));
        mDumped = false;
    }
}

void CProjectorConfigCheck::Check(const sPulse& p, const sLimits& limits) {
    if (mDebug & kDbgLog)
        CLogger::Print("ProjectorConfig: expo %d {%d, %d, %d, %d, %d} - @ %llu uS\n", static_cast<int>(p.pulseUs),
                       p.currents[0], p.currents[1], p.currents[2], p.currents[3], p.currents[4],
                       static_cast<ull>(p.nowUs));
    // Saved before the next line replaces it, as the interval test below needs both latches. A
    // start of 8000 us and a period of 16000 give a latch at 24000, and frames that don't fire
    // move it too.
    const uint64_t prevLatch = mLatchUs;
    mLatchUs = mPulseStartUs + p.periodUs;
    if ((mDebug & kDbgLog) && mLatchUs)
        CLogger::Print("frm %d: ld %d, fr %x exp %d @%llu\n", p.frame, static_cast<int>(mLatchUs - mPulseStartUs),
                       p.periodUs, static_cast<int>(p.pulseUs), static_cast<ull>(p.syncUs));
    if (!p.firing) {
        if (mIdleUs == 0) mIdleUs = p.nowUs;
        return;
    }
    mIdleUs = 0;
    const sEntry& last = Newest();
    if (p.pulseUs != 0 && Diff(p.pulseUs, last.expectedUs) > kMatchUs)
        CLogger::Print("frm %d: Proj config may missed! PW & exp not match! {%u vs %u} @ %llu %llu\n", p.frame,
                       p.pulseUs, last.expectedUs, static_cast<ull>(p.syncUs), static_cast<ull>(p.nowUs));
    if (!(mDebug & kDbgFloodChecks) || !Flood(last.mode, last.periodUs)) return;
    bool error = false;
    // A previous latch of 0 means there is none to compare with. Latches at 24000 and 32000 us are
    // 8000 apart, so a minimum of 10000 raises the error and a minimum of 8000 does not.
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
    // Called once even if both tests failed, and ahead of the dump so that the projector does not
    // wait for the prints.
    mPort.CheckForceOff(p.pulseUs);
    Dump();
}

// Newest first; a gap of more than a period and 8 ms between two pulse
// starts means strobes went untracked.
void CProjectorConfigCheck::Dump() {
    const sEntry& n = Newest();
    const uint32_t expected = mPort.CheckExpectedUs();
    CLogger::Print("Frm(%d): st %llu, pw %d, fl %d, nexp %d, {%d, %d, %d}, prj @ %llu rv @ %llu err @ %llu\n", n.frame,
                   static_cast<ull>(mPulseStartUs), static_cast<int>(n.pulseUs), mFloodRun, static_cast<int>(expected),
                   n.currents[0], n.currents[1], n.currents[2], static_cast<ull>(mFirstStartUs),
                   static_cast<ull>(mLastSyncUs), static_cast<ull>(mLatchUs));
    for (unsigned i = 0; i < mCount; ++i) {
        // kEntries is added so the unsigned index can't go below 0. With mWrite at 2, i = 0 gives
        // 17 % 16 = 1, the newest, and i = 2 gives slot 15.
        const sEntry& e = mRing[(mWrite + kEntries - 1 - i) % kEntries];
        CLogger::Print("    -%02d: st %llu, pw %d, fl %d, nexp %d, {%d, %d, %d}, fc %d, rv %llu\n", i,
                       static_cast<ull>(e.startUs), static_cast<int>(e.pulseUs), e.mode, static_cast<int>(e.expectedUs),
                       e.currents[0], e.currents[1], e.currents[2], e.frame, static_cast<ull>(e.syncUs));
        if (i + 1 < mCount) {
            const sEntry& older = mRing[(mWrite + kEntries - 2 - i) % kEntries];
            // With an older start of 10000 us and a period of 16000, a start up to 34000 passes
            // and 34001 is reported.
            if (e.startUs > older.startUs + e.periodUs + kMissingUs)
                CLogger::Print("missing track of strobes! %llu - %llu\n", static_cast<ull>(e.startUs),
                               static_cast<ull>(older.startUs));
        }
        if (e.pulseUs != 0 && Diff(e.pulseUs, e.expectedUs) > kMatchUs)
            CLogger::Print("pulse width unexpected! %d vs %d\n", static_cast<int>(e.pulseUs),
                           static_cast<int>(e.expectedUs));
    }
    mDumped = true;
}
