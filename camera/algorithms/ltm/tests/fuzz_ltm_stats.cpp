// The LTM53 input steps under the fuzzing engine: an input is a series of
// statistics records (every size, cell, bin count from 0 to 70, pixel size,
// window and shift the bytes give) with thumbnails and histograms of
// those bytes, each frame's LTM gain, gain ratio and exposure scale. A
// record CheckStats accepts is read by every step through buffers exactly
// as large as it says (the rows it names, 34 pixels apart), so a read past
// them is caught; the zone weights and lumas stay within 0 to 1, the
// gamut boundary ratio within 0 to 9. Each accepted frame then goes
// through the computation with scalars in the ranges the driver gives and
// every encoding and flag: the zone curves stay within 0 to 1, the global
// LUT and the RGB curve finite.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/algorithms/ltm/ltm53_compute.h"
#include "camera/algorithms/ltm/ltm53_input.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/fuzz_reader.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using camera_fuzz::Reader;
using namespace ltm;

float Gain(Reader& in) { return static_cast<float>(in.u16()) / 16384.0f; }

// The scalars as the driver fills them: a positive exposure ratio, a lux
// of at least 0.0001, weights and flash ratios of at least 1.
void Compute(Reader& in, sLtmComputeInput& x, CLTMComputeLTM53& comp, sLtmComputeOutput& out) {
    x.exposureRatio = (static_cast<float>(in.u16()) + 1.0f) / 2048.0f;
    x.colourGain = static_cast<float>(in.u16()) / 16384.0f;
    x.netExposureRatio = x.exposureRatio / (x.colourGain > 1.0f ? x.colourGain : 1.0f);
    x.sceneLux = static_cast<float>(in.u16()) * 0.5f + 0.0001f;
    x.exposureWeight = 1.0f + static_cast<float>(in.u8()) / 32.0f;
    x.totalGain = static_cast<float>(in.u16()) / 256.0f;
    x.digitalFlashRatio = 1.0f + x.totalGain * 0.5f;
    x.flareMix = static_cast<float>(in.u8()) / 255.0f;
    x.keyValue = static_cast<float>(in.u8()) / 255.0f;
    x.redGain = Gain(in);
    x.blueGain = Gain(in);
    for (float& c : x.ccm) c = (static_cast<float>(in.u16()) - 32768.0f) / 4096.0f;
    const uint8_t f = in.u8();
    sLtmComputeMeta m{};
    m.bypass = (f & 1) && (f & 2);
    m.spatialCcmOn = (f >> 2) & 1;
    m.desaturate = (f >> 3) & 1;
    m.digitalFlash = (f >> 4) & 1;
    m.auxCurveOn = (f >> 5) & 1;
    m.encoding = (f >> 6) % 3;
    m.smoothIterations = 1;
    m.smoothWeight = 2.0f;
    std::memset(&out, 0, sizeof out);
    comp.Process(&x, &m, &out);
    for (const auto& c : out.localCurves)
        for (float v : c)
            if (!(v >= 0.0f && v <= 1.0f)) ziv_fuzz::fail("a zone curve left 0 to 1");
    for (uint32_t i = 0; i < kCurvePoints; ++i)
        if (!std::isfinite(out.globalLut[i]) || !std::isfinite(out.rgbToneCurve[i]))
            ziv_fuzz::fail("a global or RGB curve entry that is not finite");
}

bool Frame(Reader& in, sLtmComputeInput& out) {
    sCLRProcHITHStat s{};
    s.imageSize = in.u32();
    s.cellHeight = in.u8();
    s.cellWidth = in.u8();
    s.pixelWords = in.u8() % 10;
    s.lumaBins = in.u8() % 71;
    s.windowWidth = in.u16();
    s.windowHeight = in.u16();
    s.windowShift = in.u8() % 40;
    s.globalSize = in.u32();
    const size_t rows = ThumbRows(s) < kThumbMaxRows ? ThumbRows(s) : kThumbMaxRows;
    std::vector<uint16_t> thumb(rows * kThumbStride * (s.pixelWords ? s.pixelWords : 1));
    std::vector<uint16_t> local(kZones * kLocalBins);
    std::vector<uint32_t> glob(kGlobalHists * kGlobalBins);
    for (uint16_t& v : thumb) v = in.u16();
    for (size_t i = 0; i < local.size() && in.more(); ++i) local[i] = in.u16();
    for (size_t i = 0; i < glob.size() && in.more(); i += 7) glob[i] = in.u32();
    s.thumbnail = thumb.data();
    s.localHist = local.data();
    s.globalHist = glob.data();
    const float g = Gain(in), q = Gain(in), scale = Gain(in);
    if (!CheckStats(s)) return false;
    if (ThumbRows(s) > rows) ziv_fuzz::fail("a thumbnail past its rows was accepted");
    ComputeLocalHistograms(s, g, out);
    ComputeGlobalHistogram(s, out);
    ComputeLumaFromThumbnail(s, in.u8() & 1, scale, g, out);
    ComputeThumbnailHistogram(s, g, q, out);
    if (GamutBoundaryRatio(s, in.u8() & 1) > 9) ziv_fuzz::fail("a gamut boundary ratio past 9");
    for (uint32_t z = 0; z < kZones; ++z)
        if (!(out.zoneWeight[z] >= 0.0f && out.zoneWeight[z] <= 1.0f && out.zoneLuma[z] >= 0.0f &&
              out.zoneLuma[z] <= 1.0f))
            ziv_fuzz::fail("a zone weight or luma left 0 to 1");
    return true;
}

void run_one(const uint8_t* data, size_t size) {
    Reader in{data, size};
    auto x = std::make_unique<sLtmComputeInput>();
    auto out = std::make_unique<sLtmComputeOutput>();
    std::memset(x.get(), 0, sizeof *x);
    CLTMComputeLTM53 comp(in.u8() % 6, "fuzz");
    for (int frames = 0; in.more() && frames < 8; ++frames)
        if (Frame(in, *x)) Compute(in, *x, comp, *out);
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's frames did not end within their time");
}
