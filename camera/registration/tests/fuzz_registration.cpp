// Registration and finger occlusion under the fuzzing engine: an input is
// a script of steps, each an operation byte and its bytes (zeros past the
// input's end): point-pair lists of any count (past the 200 the estimator
// holds too) and any coordinates for the RANSAC estimator and the three
// fits, coverage scores of any sizes, and finger-occlusion frames of any
// statistics geometry (tile sizes, counts, region size) and kind. Whatever
// arrives: the estimator answers a status 1 to 4 with the identity for
// 2 to 4, a fit answers 0 or -1, and the firmware never stops.
#include <memory>
#include <vector>

#include "camera/occlusion/fod.h"
#include "camera/registration/geom_transform.h"
#include "camera/registration/ransac.h"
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
        p.tx[i] = kind & 4 ? static_cast<int32_t>(in.u32()) : static_cast<int32_t>(static_cast<uint32_t>(p.sx[i]) + static_cast<uint32_t>(dx));
        p.ty[i] = kind & 8 ? static_cast<int32_t>(in.u32()) : static_cast<int32_t>(static_cast<uint32_t>(p.sy[i]) + static_cast<uint32_t>(dy));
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
    fr.width = in.u16();
    fr.height = in.u16();
    fr.tileWidth = in.u16();
    fr.tileHeight = in.u16();
    fr.valuesPerTile = in.u8();
    fr.tileBytes = in.u32() % sizeof tiles;
    in.bytes(tiles, in.u8());
    fr.tiles = tiles;
    f.Frame(fr.channelIndex, fr);
}

void run_one(const uint8_t* data, size_t size) {
    Reader in{data, size};
    auto r = std::make_unique<CRANSAC>("RANSAC", nullptr, 400, AFFINE);
    FOD f("FOD", nullptr, 40, 6);
    GeomTransformShared* shared = GeomTransformShared_constructor();
    auto p = std::make_unique<Pairs>();
    for (int steps = 0; in.more() && steps < 60; ++steps) {
        const uint8_t op = in.u8();
        if (op < 100) RansacStep(*r, *p, in);
        else if (op < 160) FitStep(shared, *p, in);
        else FodStep(f, in);
    }
    GeomTransformShared_destructor(shared);
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's steps did not end within their time");
}
