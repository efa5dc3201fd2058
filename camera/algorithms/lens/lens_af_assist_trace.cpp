// The AF assist's trace lines: each runs only with the verbose switch
// (lens property 1359) and says on its channel what the frame's depth,
// the histories and the learning did.
#include <stdint.h>

#include "camera/algorithms/lens/lens_af_assist.h"
#include "framework/log/logger.h"

namespace {

// Widens to the double that %f takes, so the traces below can pass float members as they are.
double D(float v) { return static_cast<double>(v); }

}  // namespace

void CLensCtrlAFAssist::TraceSearch(float shift, int32_t hi, int32_t lo) const {
    if (!mVerbose) return;
    const int ch = static_cast<int>(mChannel);
    const float span = static_cast<float>(hi - lo);
    // Rescales shift from the span between hi and lo onto 0 to 255: with hi 610, lo 100 and shift
    // 4 it gives 4 * 255 / 510 = 2.0. An empty or reversed span prints 0 instead of being divided
    // by.
    const float deltaLog = span > 0 ? shift * 255.0f / span : 0.0f;
    CLogger::Print("%s ch %d: deltaPos %f [%f %f], deltaLog %f search %f\n", Name(), ch, D(shift),
                   static_cast<double>(hi), static_cast<double>(lo), D(deltaLog), D(mSearch));
}

// The temperature kept in mTempAtCorrection is printed first and the present one second, as c, so
// their difference can be set against deltaPos.
void CLensCtrlAFAssist::TraceTemperature(float shift) const {
    if (!mVerbose) return;
    CLogger::Print("%s ch %d: TempLastSettled %f (c %f) deltaPos %f search %f\n", Name(), static_cast<int>(mChannel),
                   D(mTempAtCorrection), D(mLensTemperature), D(shift), D(mSearch));
}

// p goes in the parentheses behind the entry's own lensPosition, so that the two can be compared.
void CLensCtrlAFAssist::TraceRegion(const sLCAfAssistDepthEntry& e, float p) const {
    if (!mVerbose) return;
    const int ch = static_cast<int>(mChannel);
    CLogger::Print("%s ch %d: zRelativePeakOffsetINF %.2f zRelativePeakOffsetMAC %.2f \n", Name(), ch,
                   D(e.peakOffsetInf), D(e.peakOffsetMac));
    CLogger::Print("%s ch %d: Received new VavevoDepth: (TYPE %d) %f --> %d (%f)\n", Name(), ch,
                   static_cast<int>(e.depthType), D(e.depthMm), static_cast<int>(e.lensPosition), D(p));
    CLogger::Print("%s ch %d: planar depthB %.2f depthF %.2f depthO %.2f \n", Name(), ch, D(e.regionData[0]),
                   D(e.regionData[1]), D(e.regionData[2]));
}

// large is printed as motion; the tracking error and window flags come from the members and show
// their state at the call.
void CLensCtrlAFAssist::TraceMotion(float shift, bool large) const {
    if (!mVerbose) return;
    CLogger::Print("%s ch %d: trkErr %d motion %d shift %f WINDOW %d\n", Name(), static_cast<int>(mChannel),
                   mTrackingError ? 1 : 0, large ? 1 : 0, D(shift), mWindowDetected ? 1 : 0);
}

// at indexes mDepthHist.depth directly, so it must be a slot within the history. The pair in
// parentheses belongs to the history as a whole, not to that slot.
void CLensCtrlAFAssist::TraceDepthHistory(uint16_t at) const {
    if (!mVerbose) return;
    CLogger::Print("%s ch %d: depth[%d] %f (%f, %f) \n", Name(), static_cast<int>(mChannel), static_cast<int>(at),
                   D(mDepthHist.depth[at]), D(mDepthHist.minDepth), D(mDepthHist.maxDepth));
}

// Laid out like TraceDepthHistory, but the parentheses hold mPdafDefocusMax and
// mPdafPositionSpread, not a minimum and a maximum.
void CLensCtrlAFAssist::TracePdafHistory(uint16_t at) const {
    if (!mVerbose) return;
    CLogger::Print("%s ch %d: pdafTgtPos[%d] %d (%f, %f) \n", Name(), static_cast<int>(mChannel), static_cast<int>(at),
                   static_cast<int>(mPdafHist.position[at]), D(mPdafDefocusMax), D(mPdafPositionSpread));
}

// The measurement of the frame: when (s after the first focus start), the
// measured lens position, the depth, the position the error was taken at,
// the error, whether it was used, an outlier, at low error, converged; the
// temperatures and the search half-width.
void CLensCtrlAFAssist::TraceEstimator(float p, float e, bool use, bool outlier) const {
    if (!mVerbose) return;
    const int ch = static_cast<int>(mChannel);
    CLogger::Print("%s ch %d: PFL Estimator: %f : error %f (low %d) \n", Name(), ch, static_cast<double>(mCorrection),
                   D(mPflError), mLowError ? 1 : 0);
    // Before the first focus start there is no time to measure from, so 0 is printed; afterwards
    // 2500 ms shows as 2.50. A cPos of 0 can likewise mean that mFrame is null.
    const float seconds = mFocusInitDone ? MsSince(mFocusInitTime) / 1000.0f : 0.0f;
    CLogger::Print("APE ch %d: %.2f cPos %d, d0 %.2f, tgtpos %f, PFLerr %.2f (%d,%d,%d,%d) t:%.2f %.2f %.2f\n", ch,
                   D(seconds), mFrame ? static_cast<int>(mFrame->measuredLensPosition) : 0, D(mEntry[1].depthMm), D(p),
                   D(e), use ? 1 : 0, outlier ? 1 : 0, mLowError ? 1 : 0, mConverged ? 1 : 0, D(mLensTemperature),
                   D(mTempAtCorrection), D(mSearch));
}

void CLensCtrlAFAssist::TraceTestEnd() const {
    if (!mVerbose) return;
    const int ch = static_cast<int>(mChannel);
    // The lines print mTestingStats as it stands, so the call belongs after the test's results
    // have been stored there.
    const sLCAPETestingStats& s = mTestingStats;
    CLogger::Print("%s ch %d: APE TESTING ENDED: Training needed %d  \n", Name(), ch, mTrain.needed ? 1 : 0);
    CLogger::Print("%s: ch%d pflerrstart %d, luxLevel %d mot %d \n", Name(), ch, s.pflErrStart, s.luxLevel, s.motion);
    CLogger::Print("%s: ch%d: timeMsec %d, deltaC %d minD %d maxD %d defocR %d \n", Name(), ch, s.timeMsec, s.deltaC,
                   s.minD, s.maxD, s.defocR);
    CLogger::Print("%s: ch%d status %d testing %d  %d\n", Name(), ch, static_cast<int>(s.status),
                   static_cast<int>(s.done), static_cast<int>(s.valid));
}

// d fills both depth_mm and do, r is shown as EFL and T as its difference from the start
// temperature. Dividing o by -256.0 turns 1/256 steps into whole units and flips the sign, keeping
// the fraction: -384 prints as di 1.5.
void CLensCtrlAFAssist::TraceTrainingData(float d, int32_t o, float r, float z, float T) const {
    if (!mVerbose) return;
    const int ch = static_cast<int>(mChannel);
    const float seconds = mFocusInitDone ? MsSince(mFocusInitTime) / 1000.0f : 0.0f;
    CLogger::Print("%s ch %d: %.2f TDATA depth_mm: %.2f, di %f, do %f, EFL %f, delT %.2f z %f\n", Name(), ch,
                   D(seconds), D(d), static_cast<double>(o) / -256.0, D(d), D(r), D(T - mTrain.startTemperature), D(z));
    CLogger::Print("%s ch %d: TDATA2 dBFLdTDelta %f OffsetDelta %f \n", Name(), ch, D(mDBFLdTDelta), D(mOffsetDelta));
}

// The training record's three lines; `mark` opens the first at low error.
void CLensCtrlAFAssist::TraceTrainingStats(const char* mark) const {
    // There is no test of mVerbose here: the caller has to make it, as TraceTrainingLow does.
    const int ch = static_cast<int>(mChannel);
    const sLCAPETrainingStats& s = mTrainingStats;
    CLogger::Print("%s%s: ch%d: pflerrstart %d, pflErrUmEnd %d luxLevel %d mot %d \n", mark, Name(), ch, s.pflErrStart,
                   s.pflErrUmEnd, s.luxLevel, s.motion);
    CLogger::Print("%s: ch%d: timeMsec %d, deltaC %d minD %d maxD %d defocR %d \n", Name(), ch, s.timeMsec, s.deltaC,
                   s.minD, s.maxD, s.defocR);
    CLogger::Print("%s: ch%d: offsetCorrectionUm %d, time %d status %d training %d converged %d %d\n", Name(), ch,
                   s.offsetCorrectionUm, s.time, static_cast<int>(s.status), static_cast<int>(s.training),
                   static_cast<int>(s.converged), static_cast<int>(s.valid));
}

void CLensCtrlAFAssist::TraceTrainingLow() const {
    if (!mVerbose) return;
    const int ch = static_cast<int>(mChannel);
    // The two tests are independent, so both deltas can be printed. Each is the present correction
    // less the one from that source: mCorrection 900 with a loaded 640 prints 260.
    if (mTrainingStats.status & kStatusFromFdr)
        CLogger::Print("%s ch %d: delta from FDR %f \n", Name(), ch,
                       static_cast<double>(mCorrection - static_cast<int32_t>(mFdrDelta)));
    if (mRecord.Applied())
        CLogger::Print("%s ch %d: delta from blob %f \n", Name(), ch,
                       static_cast<double>(mCorrection - mRecord.LoadedCorrection()));
    TraceTrainingStats("****** ");
}
