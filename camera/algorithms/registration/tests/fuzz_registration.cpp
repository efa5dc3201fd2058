// Registration and finger occlusion under the fuzzing engine: an input is
// a script of steps, each an operation byte and its bytes (zeros past the
// input's end): point-pair lists of any count (past the 200 the estimator
// holds too) and any coordinates for the RANSAC estimator and the three
// fits, coverage scores of any sizes, and finger-occlusion frames of any
// statistics geometry (window, binning, scales, tile sizes, counts, region
// size) and kind, their window mapped by the window service, and
// keypoint records of any length, key count and key offset. Whatever
// arrives: the estimator answers a status 1 to 4 with the identity for
// 2 to 4, a fit answers 0 or -1, a record is taken only when its keys lie
// inside it, a statistics window always has a size, and the firmware
// never stops.
#include <string.h>

#include <memory>
#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/algorithms/keypoint/keypoint_filter.h"
#include "camera/algorithms/occlusion/fod.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/algorithms/registration/geom_transform.h"
#include "camera/algorithms/registration/ransac.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/fuzz_reader.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using camera_fuzz::Check;
using camera_fuzz::Reader;

constexpr uint32_t kMaxPairs = 260;

struct Pairs {
    int32_t sx[kMaxPairs], sy[kMaxPairs], tx[kMaxPairs], ty[kMaxPairs];
};

// A list: a count, a motion and per pair either a point on a grid moved by
// it or a point of its own.
uint32_t PairsRead(Reader& in, Pairs& p) {
    const uint32_t n = in.u16() % kMaxPairs;
    const int32_t dx = static_cast<int16_t>(in.u16()), dy = static_cast<int16_t>(in.u16());
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t kind = in.u8();
        p.sx[i] = kind & 1 ? static_cast<int32_t>(in.u32()) : static_cast<int32_t>((i * 137) % 1920);
        p.sy[i] = kind & 2 ? static_cast<int32_t>(in.u32()) : static_cast<int32_t>((i * 71) % 1080);
        // Moved with wrap-around: any 32-bit coordinate is input the estimator takes.
        p.tx[i] = kind & 4 ? static_cast<int32_t>(in.u32())
                           : static_cast<int32_t>(static_cast<uint32_t>(p.sx[i]) + static_cast<uint32_t>(dx));
        p.ty[i] = kind & 8 ? static_cast<int32_t>(in.u32())
                           : static_cast<int32_t>(static_cast<uint32_t>(p.sy[i]) + static_cast<uint32_t>(dy));
    }
    return n;
}

bool IsEye(const GeomTransform* t) {
    const float eye[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        if (t->forward[i] != eye[i]) return false;
    return true;
}

void RansacStep(CRANSAC& r, Pairs& p, Reader& in) {
    const uint32_t n = PairsRead(in, p);
    const int status = r.Estimation(p.sx, p.sy, p.tx, p.ty, n, static_cast<float>(in.u16()),
                                    static_cast<float>(in.u16()), in.u8() & 1);
    if (status < 1 || status > 4) ziv_fuzz::fail("RANSAC answered a status outside 1..4");
    if (status != 1 && !IsEye(r.getTransform())) ziv_fuzz::fail("a failed estimation left a transform");
    if (r.getNumInliersFound() > n) ziv_fuzz::fail("more inliers than pairs");
    r.getInlierBias(in.u16(), in.u16(), in.u16());
    r.compuateBias(p.sx, p.sy, static_cast<int>(n), in.u16(), in.u16(), in.u16(), in.u8() & 1);
}

void FitStep(GeomTransformShared* shared, Pairs& p, Reader& in) {
    const uint32_t n = PairsRead(in, p);
    if (n == 0) return;
    std::vector<float> sx(n), sy(n), tx(n), ty(n);
    std::vector<uint16_t> index(n);
    for (uint32_t i = 0; i < n; ++i) {
        sx[i] = static_cast<float>(p.sx[i]), sy[i] = static_cast<float>(p.sy[i]);
        tx[i] = static_cast<float>(p.tx[i]), ty[i] = static_cast<float>(p.ty[i]);
        index[i] = static_cast<uint16_t>(i);
    }
    GeomTransform* t = GeomTransform_constructor(in.u8() % 3, in.u8() & 1 ? shared : nullptr);
    if (!t) ziv_fuzz::fail("no transform for a known model");
    Check(GeomTransform_estimate(t, tx.data(), ty.data(), sx.data(), sy.data(), index.data(), static_cast<int>(n)),
          "GeomTransform_estimate");
    GeomTransform_numTestsToDo(t, in.u16(), in.u16());
    GeomTransform_destructor(t);
}

void FodStep(FOD& f, Reader& in) {
    static uint8_t tiles[FOD::kMaxTiles * 64 + 64];
    sFodFrame fr{};
    fr.frameWord = in.u32();
    fr.channelIndex = in.u8() & 1 ? 2 : 0;
    fr.cameraId = fr.channelIndex;
    fr.fovScale = static_cast<float>(in.u16()) / 4096.0f;
    for (uint16_t& g : fr.gains) g = in.u16();
    fr.exposureFactor = in.u32();
    fr.x = in.u16();
    fr.y = in.u16();
    fr.width = in.u16();
    fr.height = in.u16();
    fr.binShiftX = in.u8();
    fr.binShiftY = in.u8();
    fr.scaledStats = in.u8() & 1;
    fr.scaleX = in.u32();
    fr.scaleY = in.u32();
    fr.frameId = in.u8();
    fr.tileWidth = in.u16();
    fr.tileHeight = in.u16();
    fr.valuesPerTile = in.u8();
    fr.tileBytes = in.u32() % sizeof tiles;
    in.bytes(tiles, in.u8());
    fr.tiles = tiles;
    f.Frame(fr.channelIndex, fr);
    const sFloatRect& w = f.Window(fr.channelIndex);
    if (!(w.w > 0) || !(w.h > 0)) ziv_fuzz::fail("a statistics window of no size: the corners divide by it");
}

// A record of its own length (the buffer ends where it does, so a read
// past it is the sanitizer's to see): the header's counts mostly near the
// detector's ends, then the adaptation under any channel state and the
// display node both ways.
void KeypointStep(Reader& in) {
    using namespace keypoint;
    const uint32_t size = in.u16() % (rec::kKeys + kMaxKeyOffset + 4 * kMaxKeys + 64);
    std::vector<uint8_t> b(size ? size : 1);
    in.bytes(b.data(), size < rec::kKeys ? size : rec::kKeys);
    const uint32_t keys = in.u8() & 1 ? in.u32() : in.u16() % (kMaxKeys + 8);
    const uint32_t offset = in.u8() & 1 ? in.u32() : in.u16() % (kMaxKeyOffset + 8);
    if (size >= rec::kKeys) {
        memcpy(&b[rec::kKeyCount], &keys, 4);
        memcpy(&b[rec::kKeyOffset], &offset, 4);
        for (uint32_t i = rec::kKeys; i + 4 <= size; i += 4) {
            const uint32_t w = (i * 2654435761u) ^ in.u8();
            memcpy(&b[i], &w, 4);
        }
    }
    sRecord r{};
    if (!RecordRead(b.data(), size, &r)) return;
    if (r.keyCount > kMaxKeys || r.keyOffset > kMaxKeyOffset ||
        uint64_t{rec::kKeys} + r.keyOffset + uint64_t{r.keyCount} * 4 > size)
        ziv_fuzz::fail("a keypoint record was taken whose keys lie past it");
    sChannelState st;
    st.adaptiveThreshold = in.u8() & 1;
    st.adaptiveShift = in.u8() & 1;
    st.manual = in.u8() & 1;
    st.manualThreshold = static_cast<int32_t>(in.u32());
    st.magLow = in.u16();
    st.magHigh = in.u16();
    uint32_t maxMag = 0;
    const sKeypointConfig c = Adapt(r, st, &maxMag);
    // A shift moves by one at most, and never past 15 (response) or 7 (key output) of its own doing.
    const int dp = c.responseShift - r.responseShift, dO = c.keyOutShift - r.keyOutShift;
    if (maxMag > 511 || dp < -1 || dp > 1 || dO < -1 || dO > 1 || (dp == 1 && c.responseShift > 15) ||
        (dO == 1 && c.keyOutShift > 7))
        ziv_fuzz::fail("the adaptation left the detector's ranges");
    sMetaData meta{};
    sROIDisplayNode node;
    DisplayNode(meta, r, in.u8() & 1, &node);
    uint64_t entries = 0;
    memcpy(&entries, node.bytes + sROIDisplayNode::kCountAt, 8);
    if (entries > kDisplayEntries || entries > r.keyCount) ziv_fuzz::fail("the display node holds more than its keys");
}

void run_one(const uint8_t* data, size_t size) {
    Reader in{data, size};
    auto r = std::make_unique<CRANSAC>("RANSAC", nullptr, 400, AFFINE);
    // The window service knows the channels' frames 0-15 as a 4000 x 3000
    // sensor read whole, its front end at half size.
    CProcWindowService pw("ProcWin", nullptr, 6);
    CProcWindowService::sRect rects[CProcWindowService::kRects] = {};
    CProcWindowService::sSize sizes[CProcWindowService::kSizes] = {};
    rects[0] = rects[1] = rects[2] = {0, 0, 4000, 3000};
    sizes[0] = {4000, 3000};
    sizes[1] = {2000, 1500};
    for (uint32_t ch : {0u, 2u})
        for (uint32_t frame = 0; frame < 16; ++frame)
            pw.ProcWindowSet(ch, frame, rects, sizes, true, 0x7, 0x3, 1, 1, false, false, true, true);
    FOD f("FOD", nullptr, 40, 6);
    GeomTransformShared* shared = GeomTransformShared_constructor();
    auto p = std::make_unique<Pairs>();
    for (int steps = 0; in.more() && steps < 60; ++steps) {
        const uint8_t op = in.u8();
        if (op < 100) RansacStep(*r, *p, in);
        else if (op < 160) FitStep(shared, *p, in);
        else if (op < 210) FodStep(f, in);
        else KeypointStep(in);
    }
    GeomTransformShared_destructor(shared);
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's steps did not end within their time");
}
