/*
 * Keeps a statistics unit's face state in step with the face frames it is given. UpdateAFFD
 * decides whether the face AF window applies and stores its rectangles, or falls back to the
 * window last read back. ProcessAWBFDInput has AwbFaceBox work on the AWB face box, clears the box
 * when told to and logs a refused one. Both leave their result in the unit's state.
 */
#include <math.h>
#include <string.h>

#include "camera/frame/blocksetup/algo_stat_windows.h"
#include "camera/frame/stats/stat_windows.h"
#include "framework/log/logger.h"

namespace statwin {
namespace {

// The face's AF window overlaps the AF tile region (statistics coordinates).
bool OverTiles(const sAlgoControlStatUnit& u, const sBTRect& face) {
    const sBTRect w = AfWindowRule(u, face);
    if (!w.width || !w.height) return false;
    sBTRect t{};
    if (!AdjustedPreISPCropInput(u, t)) return false;
    // Strict comparisons: windows that merely share an edge do not overlap.
    return w.y < t.y + t.height && w.y + w.height > t.y && w.x + w.width > t.x && w.x < t.x + t.width;
}

}  // namespace

void UpdateAFFD(sUnit& t, const festat::sFaceFrame& f) {
    sAlgoControlStatUnit& u = t.u;
    // With found unset, the earlier face state stays in force untouched.
    if (!f.found) return;
    if (f.primary == -1) {
        memset(u.faceRect, 0, sizeof u.faceRect);
        u.faceAfApplied = u.faceAfReadBack;
        u.faceSize = 0, u.faceAfActive = 0, u.faceAfEnableChanged = 0;
        return;
    }
    uint16_t n[4];
    sBTRect px;
    const bool faces = festat::FaceOf(f, n, px);
    // The window's diagonal: 30 by 40 gives 50.
    u.faceSize = sqrtf(static_cast<float>(px.width) * static_cast<float>(px.width) +
                       static_cast<float>(px.height) * static_cast<float>(px.height));
    u.faceAfActive = festat::FaceAFState(u.faceAfActive != 0, u.faceSize, f.highFrameRate) ? 1 : 0;
    if (px.width && px.height && f.tileCheck && !OverTiles(u, px)) u.faceAfActive = 0;
    u.faceAfEnableChanged = 0;
    if (faces && u.faceAfIndex != 0xFFFF && u.cropScaleUpdated && u.faceAfEnable && u.faceAfActive) {
        for (uint32_t k = 0; k < 4; ++k) u.faceRect[k] = n[k];
        u.faceAfApplied = px;
    } else {
        memset(u.faceRect, 0, sizeof u.faceRect);
        // Making the applied window equal to the read-back is also what lets FaceWindow read the
        // hardware again.
        u.faceAfApplied = u.faceAfReadBack;
    }
}

namespace {
constexpr int kFaceErrorLevel = 10;
}  // namespace

void ProcessAWBFDInput(sUnit& t, const festat::sFaceFrame& f, int debugLevel) {
    sAlgoControlStatUnit& u = t.u;
    bool refused;
    const festat::eAwbFace r = festat::AwbFaceBox(f, u.cropScaleUpdated != 0, u.faceAfValue, u.awbFace, &refused);
    if (r == festat::eAwbFace::Clear) memset(u.awbFace, 0, sizeof u.awbFace);
    if (refused && debugLevel >= kFaceErrorLevel)
        CLogger::Print("ALGO ERR: Invalid face window from ROI service x %f y %f w %f h %f\n",
                       static_cast<double>(f.face[0]), static_cast<double>(f.face[1]), static_cast<double>(f.face[2]),
                       static_cast<double>(f.face[3]));
}

}  // namespace statwin
