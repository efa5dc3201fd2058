// The tensor estimators' choice among their confident windows, over each
// estimator's own ranked candidates (a window, a peak): the best window's
// peak, or the percentile of the confident peaks, else every window's.
#pragma once
#include <stdint.h>

#include "camera/algorithms/af/af_estimators.h"

namespace af {

template <typename Candidate>
void ListWindows(AFEstimatorState& st, const Candidate* c, unsigned n) {
    st.matrixModeWindowID = static_cast<int32_t>(c[0].window);
    for (unsigned i = 0; i < n && i < kWindows; ++i) st.matrixModeWindowList[i] = static_cast<uint32_t>(c[i].window);
}

// `percentile(ranked, count, percent)` answers -1 on failure; `allWindows()`
// is the fallback over every window.
template <typename Candidate, typename Percentile, typename AllWindows>
long ConfidentPosition(AFEstimatorState& st, const Candidate* ranked, unsigned k, const MatrixFocusParameters& prm,
                       bool& confident, Percentile percentile, AllWindows allWindows) {
    st.matrixModeUsedOverrideDefaultPosition = false;
    const uint32_t mode = prm.bestPosSelectMode;
    if (mode != TopWindowsPercentile && mode != TopWindowsMedian) {
        st.matrixModeWindowID = static_cast<int32_t>(ranked[0].window);
        st.matrixModeWindowList[0] = static_cast<uint32_t>(ranked[0].window);
        return static_cast<long>(ranked[0].peak);
    }
    const long pos = percentile(ranked, k, mode == TopWindowsMedian ? 50 : prm.positionPercentile);
    if (pos == -1) {
        confident = false;
        return allWindows();
    }
    ListWindows(st, ranked, k);
    return pos;
}

}  // namespace af
