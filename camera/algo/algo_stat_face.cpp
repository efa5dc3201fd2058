/*
 * Turns a detection record into a statistics unit's face AF state. FaceAFSourceChannel picks whose
 * detections count, FaceFrameOf copies the main face and the output size out of the services, and
 * UpdateAFFD scales the face to pixels, decides whether it is active and sets the applied window.
 * The unit carries faceAfActive from frame to frame, so the result depends on the previous call as
 * well as on the face.
 */
#include "camera/algo/algo_stat_face.h"

#include <math.h>
#include <string.h>

#include "camera/device/system_configurator.h"
#include "camera/flow/services/roi_service.h"
#include "camera/procwin/proc_window_service.h"
#include "camera/stats/stat_windows.h"

namespace statwin {
namespace {

// The detection record's main face (i32) after its face count, as the
// detection filter lays it.
constexpr uint32_t kPrimaryAt = 24, kDetections = 1;

// Truncates, so 0.0019 gives 1. The value must not be negative and must stay below 65.536 to fit
// the result.
uint16_t PerMille(float v) { return static_cast<uint16_t>(v * 1000.0f); }

// A per-mille value of `size` pixels, aligned down to 4.
uint32_t Pixels(uint32_t size, uint16_t permille) { return static_cast<uint32_t>(uint64_t{size} * permille / 1000) & 0x7FFFFC; }
// Pixels yields multiples of 4, so only 0 changes here: 2 per mille of 1920 is 3, aligned down to
// 0, and becomes 4.
uint32_t AtLeast4(uint32_t v) { return v < 5 ? 4 : v; }

// The face's AF window overlaps the AF tile region (statistics coordinates).
bool OverTiles(const sAlgoControlStatUnit& u, const sBTRect& face) {
    const sBTRect w = AfWindowRule(u, face);
    if (!w.width || !w.height) return false;
    sBTRect t{};
    if (!AdjustedPreISPCropInput(u, t)) return false;
    // Strict comparisons: a window that ends exactly where the tiles begin does not overlap them.
    return w.y < t.y + t.height && w.y + w.height > t.y && w.x + w.width > t.x && w.x < t.x + t.width;
}

}  // namespace

uint64_t FaceAFSourceChannel(const sAlgoControlStatUnit& u, uint64_t channel) {
    if (u.faceAfSource) return u.faceAfSourceChannel;
    const CSystemConfigurator* s = CSystemConfigurator::instance;
    const auto c = static_cast<uint32_t>(channel);
    if (s && s->MSSyncGet(c)) {
        const int32_t master = s->MasterChannelGet(c);
        // A negative master falls through to the channel itself.
        if (master >= 0) return static_cast<uint64_t>(master);
    }
    return channel;
}

// The two switches, highFrameRate and tileCheck, stay false here. With found false primary is 0,
// not -1, so found has to be tested first.
sFaceFrame FaceFrameOf(uint64_t source, uint64_t channel, uint32_t frame) {
    sFaceFrame f{};
    CROIService* roi = CROIService::instance;
    if (!roi || source >= CROIService::kChannels) return f;
    uint64_t lo = 0, hi = 0;
    bool extrapolate = false;
    static _sROIInfoNode node;  // one caller: algorithm control's task
    const auto src = static_cast<uint32_t>(source);
    if (roi->GetIndexByTs(kDetections, 0, lo, hi, extrapolate, src) != 0 ||
        roi->GetByIndex(kDetections, lo, &node, src, false) != 0)
        return f;
    f.found = true;
    memcpy(&f.primary, node.bytes + kPrimaryAt, sizeof f.primary);
    memcpy(&f.faces, node.bytes + _sROIInfoNode::kList1CountAt, sizeof f.faces);
    if (f.primary >= 0 && static_cast<uint32_t>(f.primary) < _sROIInfoNode::kList1Max)
        memcpy(f.face, node.bytes + _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * static_cast<uint32_t>(f.primary),
               sizeof f.face);
    if (const CProcWindowService* w = CProcWindowService::instance) {
        CProcWindowService::sSize size{};
        if (w->ProcWindowOutputSizeGet(static_cast<uint32_t>(channel), 0, &size, frame) == 0)
            f.outWidth = size.width, f.outHeight = size.height;
    }
    return f;
}

// A main face past the record's list is taken as no face: the record's
// bytes beyond the list are not a face.
void UpdateAFFD(sUnit& t, const sFaceFrame& f) {
    sAlgoControlStatUnit& u = t.u;
    // Without a record the unit keeps its last face state, whereas a record with primary -1 clears
    // it.
    if (!f.found) return;
    if (f.primary == -1) {
        memset(u.faceRect, 0, sizeof u.faceRect);
        u.faceAfApplied = u.faceAfReadBack;
        u.faceSize = 0, u.faceAfActive = 0, u.faceAfEnableChanged = 0;
        return;
    }
    const bool faces = f.faces && f.primary >= 0 && static_cast<uint32_t>(f.primary) < _sROIInfoNode::kList1Max;
    uint16_t n[4] = {};
    sBTRect px{};
    if (faces) {
        for (uint32_t k = 0; k < 4; ++k) n[k] = PerMille(f.face[k]);
        // On a 1920x1080 output a face of 0.25, 0.5, 0.125, 0.25 gives 250, 500, 125, 250 per
        // mille and the pixels 480, 540, 240, 268; the height of 270 is aligned down.
        px = {Pixels(f.outWidth, n[0]), Pixels(f.outHeight, n[1]), AtLeast4(Pixels(f.outWidth, n[2])),
              AtLeast4(Pixels(f.outHeight, n[3]))};
    }
    u.faceSize = sqrtf(static_cast<float>(px.width) * static_cast<float>(px.width) +
                       static_cast<float>(px.height) * static_cast<float>(px.height));
    // The size is the face's diagonal in pixels, 0 without a face. The previous state goes in as
    // well, for the hysteresis.
    u.faceAfActive = festat::FaceAFState(u.faceAfActive != 0, u.faceSize, f.highFrameRate) ? 1 : 0;
    // Comes after the size decision and overrides it, so the next frame starts from inactive.
    if (px.width && px.height && f.tileCheck && !OverTiles(u, px)) u.faceAfActive = 0;
    u.faceAfEnableChanged = 0;
    if (faces && u.faceAfIndex != 0xFFFF && u.cropScaleUpdated && u.faceAfEnable && u.faceAfActive) {
        // faceRect keeps per mille while faceAfApplied holds pixels.
        for (uint32_t k = 0; k < 4; ++k) u.faceRect[k] = n[k];
        u.faceAfApplied = px;
    } else {
        memset(u.faceRect, 0, sizeof u.faceRect);
        u.faceAfApplied = u.faceAfReadBack;
    }
}

}  // namespace statwin
