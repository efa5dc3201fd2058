// The best-position analysis over the windows' maximum values: per step the
// average leaving the brightest window out, and that curve's peak.
#include "camera/algorithms/af/af_curve.h"
#include "camera/algorithms/af/af_estimators.h"
#include "framework/log/logger.h"

namespace af {

uint16_t vorlexFocusLensPosition(const sFilterBankMatrixAFScores& scores, unsigned long stride,
                                 unsigned long windowCount, const uint16_t* positions, unsigned long positionCount) {
    CLogger::Print("VORLEX-AFSCORE: BEST SCAN POSITION ANALYSIS!\n");
    CLogger::Print("VORLEX-AFSCORE: lensPositionCount=[%zu], windowCount=[%zu] [setafwin should be 3x5=15 windows!]\n",
                   static_cast<size_t>(positionCount), static_cast<size_t>(windowCount));
    // The histories hold 16 windows of 256 steps; counts past them are cut.
    const unsigned long steps = positionCount < kScanEntries ? positionCount : kScanEntries;
    unsigned long windows = windowCount < kWindows ? windowCount : kWindows;
    if (stride > kWindows) stride = kWindows;
    if (windows > stride) windows = stride;
    const uint32_t* maxval = scores.perWindow[0];
    if (!maxval || !positions) windows = 0;
    uint64_t average[kScanEntries];
    for (unsigned long p = 0; p < steps; ++p) {
        uint64_t sum = 0;
        uint32_t max = 0;
        int id = 0;
        for (unsigned long w = 0; w < windows; ++w) {
            const uint32_t v = maxval[p * stride + w];
            sum += v;
            if (w == 0 || v > max) max = v, id = static_cast<int>(w);
        }
        average[p] = windows > 1 ? (sum - max) / (windows - 1) : 0;
        CLogger::Print(
            "VORLEX-AFSCORE: lensPos[%3d]=[%3d], max_win_id=[%2d], sum_maxval=[%6llu], max_maxval=[%6d], "
            "avg_maxval=[%6llu]\n",
            static_cast<int>(p), positions ? positions[p] : 0, id, static_cast<unsigned long long>(sum),
            static_cast<int>(max), static_cast<unsigned long long>(average[p]));
    }
    const int r = windows > 1 && steps > 0 ? PeakPredictGauss(average, positions, static_cast<int>(steps)) : 0;
    CLogger::Print("VORLEX-AFSCORE: bestScanPos=[%d] [interpolated from avg_maxval vs lensPos curve]\n", r);
    // A flat or falling curve has no peak in the lens range: no estimate.
    return r >= 1 && r <= 255 ? static_cast<uint16_t>(r) : 0;
}

}  // namespace af
