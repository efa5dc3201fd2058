// The LTM53 input steps under the fuzzing engine: an input is a series of
// statistics records (every size, cell, bin count from 0 to 70, pixel size,
// window and shift the bytes give) with thumbnails and histograms of
// those bytes, each frame's LTM gain, gain ratio and exposure scale. A
// record CheckStats accepts is read by every step through buffers exactly
// as large as it says (the rows it names, 34 pixels apart), so a read past
// them is caught; the zone weights and lumas stay within 0 to 1, the
// gamut boundary ratio within 0 to 9.
#include <cstring>
#include <memory>
#include <vector>

#include "camera/ltm/ltm53_input.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/fuzz_reader.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using camera_fuzz::Reader;
using namespace ltm;

float Gain(Reader& in) { return static_cast<float>(in.u16()) / 16384.0f; }

void Frame(Reader& in, sLtmComputeInput& out) {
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
    if (!CheckStats(s)) return;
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
}

void run_one(const uint8_t* data, size_t size) {
    Reader in{data, size};
    auto out = std::make_unique<sLtmComputeInput>();
    std::memset(out.get(), 0, sizeof *out);
    for (int frames = 0; in.more() && frames < 8; ++frames) Frame(in, *out);
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's frames did not end within their time");
}
