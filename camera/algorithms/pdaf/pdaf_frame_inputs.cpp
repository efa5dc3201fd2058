// What the filter brings up to date before a channel processes a frame:
// suspension by the multi-camera behaviour and the master's flash, the
// host's visible and focus rectangles, the tracked objects and saliency
// map of the ROI service mapped into the sensor, and the scene overrides.
#include <math.h>
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/algorithms/pdaf/pdaf_filter.h"
#include "framework/log/logger.h"

using namespace PDAF;

namespace {

using camera_bytes::Arg;

// Where the fields the filter reads lie in the ROI service's records.
constexpr uint32_t kNodeWindowTypeAt = 52, kFaceScoreAt = 52, kFaceTrackedAt = 50, kObjectKindAt = 0, kObjectBoxAt = 8,
                   kObjectScoreAt = 44;
// Both stale limits are half a second, in milliseconds for the ROI node and in microseconds for
// the saliency record. kMapFramesMax counts frames, not time.
constexpr uint32_t kSalTimeAt = 0, kSalFrameAt = 8, kSalWindowTypeAt = 12, kSalMapWindowTypeAt = 16,
                   kSalBoxScoreAt = 16, kStaleMs = 500, kStaleSaliencyUs = 500000, kMapFramesMax = 60;

// Turns the window type found in a record into the window number that ProcWindowOutputSizeGet is
// asked for; MapAbsoluteRect gets the raw type instead. A type without a case falls back to window
// 0.
uint32_t windowKind(uint32_t t) {
    switch (t) {
        case 6: return 2;
        case 11: return 8;
        case 12: return 9;
        case 13: return 10;
        case 14: return 11;
        default: return 0;
    }
}

int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }

// Keeps the later conversion to an integer defined: a fraction that is not finite becomes 0, and a
// wild one stops at 4 times the source size either way.
float unit(float v) { return isfinite(v) ? (v < -4 ? -4 : v > 4 ? 4 : v) : 0.0f; }

// Where a box lands: the channel, its sensor window and binning, its
// window-0 output size and the scale from the box's camera to it.
struct sMapTarget {
    unsigned long ch;
    Rect window;
    int32_t binX, binY;
    uint32_t width, height;
    float scale;
};

// Saturates instead of wrapping, so a box far outside stays on its own side of the window and
// clipTo then finds it empty.
int32_t i32(int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

// A box in fractions of its source into the channel's sensor pixels; a
// box of another camera through its normalised frame and the scale.
Rect mapObjectBox(uint32_t windowType, uint32_t nodeFrame, uint32_t camera, uint32_t srcW, uint32_t srcH,
                  const float box[4], const sMapTarget& t) {
    CProcWindowService* pw = CProcWindowService::instance;
    const Rect& window = t.window;
    // Each failure here returns an empty rectangle at the window's origin. The caller still adds
    // the object, so a box that can't be mapped keeps its slot and score but has no area.
    if (!pw) return {window.x, window.y, 0, 0};
    const CProcWindowService::sRect p = {
        static_cast<uint32_t>(imax(static_cast<int32_t>(unit(box[0]) * srcW + 0.5f), 0)),
        static_cast<uint32_t>(imax(static_cast<int32_t>(unit(box[1]) * srcH + 0.5f), 0)),
        static_cast<uint32_t>(imax(static_cast<int32_t>(unit(box[2]) * srcW + 0.5f), 0)),
        static_cast<uint32_t>(imax(static_cast<int32_t>(unit(box[3]) * srcH + 0.5f), 0))};
    CProcWindowService::sRect m = {};
    if (pw->MapAbsoluteRect(camera, windowType, 0, &p, &m, nodeFrame, false, true, true) != 0)
        return {window.x, window.y, 0, 0};
    // For the channel's own camera the mapped box only needs its binning undone and the window's
    // origin added. With a window at x 16 and binning 2, x 100 and width 50 become 216 and 100.
    if (camera == t.ch)
        return {i32(int64_t{window.x} + int64_t{m.x} * t.binX), i32(int64_t{window.y} + int64_t{m.y} * t.binY),
                i32(int64_t{m.width} * t.binX), i32(int64_t{m.height} * t.binY)};
    CProcWindowService::sFloatRect n = {};
    if (pw->NormalizeRawRect(camera, &m, &n, nodeFrame) != 0) return {window.x, window.y, 0, 0};
    // Normalised values travel as thousandths in 16 bits: 0.25 becomes 250. The comparisons also
    // send a value that is not a number to 0 and cap large ones at 65535, so the cast stays in
    // range.
    const auto q16 = [](float v) {
        const float k = v * 1000.0f;
        return static_cast<uint16_t>(k > 0.0f ? (k < 65535.0f ? k : 65535.0f) : 0.0f);
    };
    const CProcWindowService::sNormRect q = {q16(n.x), q16(n.y), q16(n.width), q16(n.height)};
    CProcWindowService::sNormRect r = {};
    CProcWindowService::MapRawNormalizedRect(t.scale, &q, &r);
    // Thousandths back to output pixels, with 500 added to round to the nearest: 250 of a 2000
    // pixel width gives 500. The product is 64 bits wide, and binning is applied afterwards.
    const auto px = [](uint32_t size, uint16_t v) { return (uint64_t{size} * v + 500) / 1000; };
    return {i32(int64_t{window.x} + static_cast<int64_t>(px(t.width, r.x)) * t.binX),
            i32(int64_t{window.y} + static_cast<int64_t>(px(t.height, r.y)) * t.binY),
            i32(static_cast<int64_t>(px(t.width, r.width)) * t.binX),
            i32(static_cast<int64_t>(px(t.height, r.height)) * t.binY)};
}

// Edges are summed in 64 bits because a saturated origin plus a width can pass the 32-bit range. A
// box at x 90 and 20 wide, in a window from 0 to 100, comes back 10 wide; without overlap the size
// is 0 by 0.
Rect clipTo(const Rect& r, const Rect& w) {
    const int32_t left = imax(w.x, r.x), top = imax(w.y, r.y);
    const int64_t rr = int64_t{r.x} + r.w, wr = int64_t{w.x} + w.w, rb = int64_t{r.y} + r.h, wb = int64_t{w.y} + w.h;
    const int64_t right = rr < wr ? rr : wr, bottom = rb < wb ? rb : wb;
    if (right <= left || bottom <= top) return {left, top, 0, 0};
    return {left, top, static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
}

void boxAt(const uint8_t* p, float out[4]) {
    for (int k = 0; k < 4; ++k) out[k] = Arg<float>(p, 4 * k);
}

}  // namespace

void CPDAF::applyMultiCamBehavior(unsigned long ch, const sMetaData& md) {
    // Only the AE master's frames change the flash state. It is a member, so frames of the other
    // channels act on what the master last reported.
    if (md.aeMaster) {
        mLastFlashState = FlashStateOf(md.aeFrameType);
    }
    if (mLastFlashState == FLASH_PREFLASH || mLastFlashState == FLASH_STROBE) {
        // A flash frame suspends every channel, not just ch, and skips the behaviour switch. Each
        // channel is resumed by the switch on a later frame of its own, once the master has
        // reported another state.
        for (PDAF::Channel* c : mChannels)
            if (c) c->suspend(false);
        return;
    }
    PDAF::Channel* c = mChannels[ch];
    if (!c) return;
    // An override of 0 means none is set, and the configured behaviour applies.
    const int32_t m = mMultiCamOverride != 0 ? mMultiCamOverride : mMultiCamBehavior;
    switch (m) {
        case MASTER_ONLY:
            if (md.aeMaster) c->resume();
            else c->suspend(true);
            break;
        case WIDE_ONLY:
            if (ch == 0) c->resume();
            else c->suspend(true);
            break;
        case TELE_ONLY:
            if (ch == 1) c->resume();
            else c->suspend(true);
            break;
        case PDAF_MULTICAM_NONE: c->suspend(true); break;
        case ANY:
        case ALL:
        case WIDE_MASTER: c->resume(); break;
        // An unlisted value changes nothing, so a channel suspended for the flash above isn't
        // resumed here.
        default: break;
    }
}

void CPDAF::prepareChannel(const sMetaData& md, PDAF::Channel* c) {
    if (!c) return;
    const unsigned long ch = c->index();
    PDAF::ROIManager& M = mRoi[ch];
    applyMultiCamBehavior(ch, md);
    const PDAF::Sensor& s = c->sensor();
    M.visible = s.normalizedConfigToAbsoluteSensor(mVisibleRect[ch], 1000);
    Rect af = s.normalizedConfigToAbsoluteSensor(mAfRect[ch], 1000);
    // A focus rectangle without area is cleared whole, so no stray origin reaches the ROIs below.
    if (af.w == 0 || af.h == 0) af = {};
    const uint8_t t = mAfRectType[ch];
    if (mLogging & (1u << 3))
        CLogger::Print("PDAF:CH%d AFRECT     [ %4d x %4d @ (%+5d, %+5d) ] TYPE = %s\n", static_cast<int>(ch), af.w,
                       af.h, af.x, af.y, t == ROI_TAP ? "TAP" : "DEFAULT");
    // Types 16 to 31 fill the user ROI and lower ones the default ROI; the other of the two is
    // emptied, so one rectangle never sits in both. A type above 31 leaves both as the previous
    // frame set them.
    if (t >= 16 && t <= 31) {
        M.userRoi = {ROI_TAP, af, 1.0f, 1};
        M.defaultRoi = {ROI_DEFAULT, {}, 1.0f, 1};
    } else if (t < 16) {
        M.defaultRoi = {ROI_DEFAULT, af, 1.0f, 1};
        M.userRoi = {ROI_TAP, {}, 1.0f, 1};
    }
    // A synchronised set lends its other cameras' objects, most alike
    // first; a scale the record does not give counts as 1.
    const float* k = md.pdaf.cameraScale;
    const auto given = [](float v) { return v > 0.0f && isfinite(v) ? v : 1.0f; };
    // The digits name source and target camera: s40 takes a box from camera 4 to camera 0.
    const float s10 = given(k[0]), s01 = given(k[1]), s04 = given(k[2]), s40 = given(k[3]);
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    const bool synced = sc && sc->MSSyncGet(static_cast<uint32_t>(ch)) != 0;
    // Without synchronisation, or on a channel other than 0, 1 and 4, the list holds just the
    // channel's own camera at scale 1.
    int cameras[3] = {static_cast<int>(ch)};
    float scales[3] = {1.0f};
    unsigned long count = 1;
    if (synced && (ch == 0 || ch == 1 || ch == 4)) {
        const int lists[3][3] = {{0, 4, 1}, {1, 0, 4}, {4, 0, 1}};
        // Entries pair up with lists. Cameras 1 and 4 have no direct scale between them, so the
        // factor goes through camera 0: with s40 at 0.5 and s01 at 3, a box from camera 4 reaches
        // channel 1 at 1.5.
        const float factors[3][3] = {{1.0f, s40, s10}, {1.0f, s01, s40 * s01}, {1.0f, s04, s10 * s04}};
        const int row = ch == 0 ? 0 : ch == 1 ? 1 : 2;
        for (int i = 0; i < 3; ++i) cameras[i] = lists[row][i], scales[i] = factors[row][i];
        count = 3;
    }
    fetchObjects(md.frameNumber, static_cast<int>(ch), cameras, scales, count, s.window, {s.binX, s.binY}, M);
    // Has to come after fetchObjects, which replaces the objects held in M.
    if (s.descr) M.applyObjectSizeConstraint(c->tuning());
    c->scene().overrideWeight = mHistoIIROverride;
    c->scene().location = mLocationOverride;
}

// Tries the cameras in the order given and takes everything from the first one with a fresh ROI
// node; results of several cameras are never merged. M's objects are replaced on every path, with
// an empty list if no camera qualifies.
void CPDAF::fetchObjects(unsigned frame, int ch, const int* cameras, const float* scales, unsigned long count,
                         const Rect& window, const Vector2& bin, PDAF::ROIManager& M) {
    CROIService* roi = CROIService::instance;
    CProcWindowService* pw = CProcWindowService::instance;
    // Binning multiplies every mapped coordinate, so a value below 1 counts as 1 to keep boxes
    // from collapsing.
    const int32_t bx = bin.x > 0 ? bin.x : 1, by = bin.y > 0 ? bin.y : 1;
    if (!roi || !pw) {
        M.setObjects(0, nullptr);
        M.map.clear(true);
        return;
    }
    const uint64_t now = IspTimeCodeGet();
    const uint32_t f = IspTimestampFrequency();
    CProcWindowService::sSize own = {};
    pw->ProcWindowOutputSizeGet(static_cast<uint32_t>(ch), 0, &own, frame);
    for (unsigned long i = 0; i < count; ++i) {
        const uint32_t cam = static_cast<uint32_t>(cameras[i]);
        const sMapTarget to = {static_cast<unsigned long>(ch), window, bx, by, own.width, own.height, scales[i]};
        uint64_t lo = 0, hi = 0;
        bool extrapolate = false;
        if (roi->GetIndexByTs(1, 0, lo, hi, extrapolate, cam) != 0) continue;
        if (roi->GetByIndex(1, lo, &mNode, cam, false) != 0) continue;
        // hi serves as the frame number for the window lookups; one too large for 32 bits becomes
        // 0 rather than being cut to its low bits.
        const uint32_t nodeFrame = hi > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(hi);
        const uint64_t nodeTime = Arg<uint64_t>(mNode.bytes, _sROIInfoNode::kTimestampAt);
        const uint64_t nodeMs = f ? nodeTime * 1000 / f : 0, nowMs = f ? now * 1000 / f : 0;
        // The first comparison guards the unsigned subtraction against a node stamped later than
        // now. At 24 MHz, a node 18000000 ticks old is 750 ms old and is skipped. With a frequency
        // of 0 both times are 0 and no node counts as stale.
        if (nowMs > nodeMs && nowMs - nodeMs > kStaleMs) continue;
        roi->SaliencyGetNode(cam, &mSaliency);
        const uint64_t salTime = Arg<uint64_t>(mSaliency.bytes, kSalTimeAt);
        const uint32_t age = ClockToMicroSecondConvert(static_cast<uint32_t>(now)) -
                             ClockToMicroSecondConvert(static_cast<uint32_t>(salTime));
        // A saliency time of 0 counts as no record, and one later than now is refused. Stale
        // saliency doesn't reject the camera: its faces and other objects are still used.
        const bool salValid = salTime != 0 && salTime <= now && age < kStaleSaliencyUs;
        if (!salValid) M.map.clear(false);
        CProcWindowService::sSize src = {};
        pw->ProcWindowOutputSizeGet(cam, windowKind(Arg<uint32_t>(mNode.bytes, kNodeWindowTypeAt)), &src, nodeFrame);
        const uint32_t windowType = Arg<uint32_t>(mNode.bytes, kNodeWindowTypeAt);
        memset(mObjects, 0, sizeof mObjects);
        // n runs on through all three lists, so when the kObjects slots run out, faces win over
        // the other objects and those over the saliency boxes.
        int n = 0;
        // Host-written counts are clamped to the records' room.
        const uint32_t faces = Arg<uint32_t>(mNode.bytes, _sROIInfoNode::kList1CountAt);
        const uint32_t faceCount = faces < 10 ? faces : 10;
        for (uint32_t k = 0; k < faceCount && n < ROIManager::kObjects; ++k) {
            const uint8_t* e = mNode.bytes + _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * k;
            float box[4];
            boxAt(e, box);
            const float score = Arg<float>(e, kFaceScoreAt);
            mObjects[n++] = {ROI_HUMAN_FACE, mapObjectBox(windowType, nodeFrame, cam, src.width, src.height, box, to),
                             isfinite(score) ? score : 0.0f, static_cast<uint8_t>(e[kFaceTrackedAt] != 0)};
        }
        const uint32_t others = Arg<uint32_t>(mNode.bytes, _sROIInfoNode::kList2CountAt);
        const uint32_t otherCount = others < _sROIInfoNode::kList2Max ? others : _sROIInfoNode::kList2Max;
        for (uint32_t k = 0; k < otherCount && n < ROIManager::kObjects; ++k) {
            const uint8_t* e = mNode.bytes + _sROIInfoNode::kList2At + _sROIInfoNode::kList2Bytes * k;
            const uint32_t kind = Arg<uint32_t>(e, kObjectKindAt);
            const uint8_t type = kind == 1                ? ROI_HUMAN
                                 : kind == 2 || kind == 4 ? ROI_PET
                                 : kind == 6              ? ROI_SALIENCY
                                                          : 0;
            // Skipped before n advances, so an unlisted kind uses up no slot.
            if (!type) continue;
            float box[4];
            boxAt(e + kObjectBoxAt, box);
            const float score = Arg<float>(e, kObjectScoreAt);
            mObjects[n++] = {type, mapObjectBox(windowType, nodeFrame, cam, src.width, src.height, box, to),
                             isfinite(score) ? score : 0.0f, 1};
        }
        if (salValid) {
            const uint32_t salFrame = Arg<uint32_t>(mSaliency.bytes, kSalFrameAt);
            const uint32_t salType = Arg<uint32_t>(mSaliency.bytes, kSalWindowTypeAt);
            CProcWindowService::sSize ss = {};
            // The saliency record has its own frame number and window type, so its boxes are
            // scaled by a size looked up for these and not by the node's src.
            pw->ProcWindowOutputSizeGet(cam, windowKind(salType), &ss, salFrame);
            const uint32_t boxes = Arg<uint32_t>(mSaliency.bytes, sROISaliencyNode::kCountAt);
            const uint32_t boxCount = boxes < sROISaliencyNode::kMaxRects ? boxes : sROISaliencyNode::kMaxRects;
            for (uint32_t k = 0; k < boxCount && n < ROIManager::kObjects; ++k) {
                const uint8_t* e = mSaliency.bytes + sROISaliencyNode::kRectsAt + sROISaliencyNode::kRectBytes * k;
                float box[4];
                boxAt(e, box);
                const float score = Arg<float>(e, kSalBoxScoreAt);
                mObjects[n++] = {ROI_SALIENCY, mapObjectBox(salType, salFrame, cam, ss.width, ss.height, box, to),
                                 isfinite(score) ? score : 0.0f, 1};
            }
            const bool hasMap = mSaliency.bytes[sROISaliencyNode::kValidAt] != 0;
            if (hasMap) {
                const uint32_t mapType = Arg<uint32_t>(mSaliency.bytes, kSalMapWindowTypeAt);
                CProcWindowService::sSize ms = {};
                pw->ProcWindowOutputSizeGet(cam, windowKind(mapType), &ms, salFrame);
                // Mapping the full unit square yields the sensor area the map covers. Unlike the
                // object boxes, this rectangle isn't clipped to the window.
                const float full[4] = {0, 0, 1, 1};
                const Rect r = mapObjectBox(mapType, salFrame, cam, ms.width, ms.height, full, to);
                const Vector2 size = {Arg<uint16_t>(mSaliency.bytes, sROISaliencyNode::kMapWidthAt),
                                      Arg<uint16_t>(mSaliency.bytes, sROISaliencyNode::kMapHeightAt)};
                const uint16_t stride = Arg<uint16_t>(mSaliency.bytes, sROISaliencyNode::kMapStrideAt);
                const uint32_t room = sROISaliencyNode::kBytes - sROISaliencyNode::kMapAt;
                // A map larger than the node holds is cut to the rows it holds.
                Vector2 held = size;
                // With room for 10000 bytes and a stride of 160, a map of 90 rows is cut to 62.
                // The stride test comes first to keep the division away from 0.
                if (stride && static_cast<uint64_t>(stride) * static_cast<uint64_t>(imax(size.y, 0)) > room)
                    held.y = static_cast<int32_t>(room / stride);
                M.map.set(static_cast<uint64_t>(cam), salFrame, held, stride, r, 0, 255,
                          mSaliency.bytes + sROISaliencyNode::kMapAt);
            } else if (M.map.frame > salFrame || (M.map.frame != 0 && salFrame - M.map.frame > kMapFramesMax)) {
                M.map.clear(true);
            }
        } else {
            M.map.clear(true);
        }
        for (int k = 0; k < n; ++k) mObjects[k].rect = clipTo(mObjects[k].rect, window);
        M.setObjects(n, mObjects);
        // Ends the search even if this camera had no objects: a fresh but empty node means nothing
        // was found, and the remaining cameras aren't asked.
        return;
    }
    M.setObjects(0, nullptr);
    M.map.clear(true);
}
