// The second generation of adaptive lens shading under the fuzzing
// engine: an input is a script of steps, each an operation byte and its
// bytes (zeros past the input's end): the host's profile sets (whole
// records of any content and length), lens-shading grids, thumbnail
// geometries, searches and the automatic, manual and base-profile
// applications on profiles of any grid. Whatever arrives: a set is taken
// (0) or refused (-1), and the firmware never stops.
#include <cstring>
#include <memory>

#include "camera/frame/lsc/adaptive_ls2.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/fuzz_reader.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using camera_fuzz::Check;
using camera_fuzz::Reader;

constexpr unsigned long kRecord = lsc::kAls2HeaderBytes + lsc::kAls2SetBytes;
uint8_t gSet[kRecord];
float gRatio[2][lsc::kAls2ThumbCells];
uint8_t gValid[2][lsc::kAls2ThumbCells];

void Step(lsc::CAdaptiveLS2& a, lsc::sLensShadingProfile& p, Reader& in, uint8_t op) {
    switch (op % 5) {
        case 0: {
            // The header fields and the counts, grids and lists at the end.
            in.bytes(gSet, 300);
            in.bytes(gSet + 26532, kRecord - 26532);
            Check(a.ProfileSet(gSet, in.u8() & 1 ? kRecord : kRecord - 1), "ProfileSet");
            break;
        }
        case 1: a.SetCameraChannel(in.u8(), in.u16(), in.u16(), in.u16(), in.u16(), in.u16(), in.u16()); break;
        case 2:
            a.prepareThumbnailGainMaps(in.u16(), in.u16(), in.u16(), in.u16(), in.u8(), in.u8(), in.u32(), in.u32());
            a.getInvThumbMap();
            break;
        case 3: {
            for (auto& v : gValid) memset(v, in.u8() & 1, sizeof v);
            for (auto& r : gRatio)
                for (float& v : r) v = 1.0f + (in.u8() & 7) / 100.0f;
            a.SetEnable(true, lsc::kAls2Method);
            if (in.u8() & 1) a.RequestSearch(nullptr);
            const int16_t profile = static_cast<int16_t>(in.u16());
            a.ApplyALS2(in.u32(), in.u32(), profile, &p, gRatio[0], gRatio[1], gValid[0], gValid[1], in.u8() & 1,
                        in.u8() & 1);
            break;
        }
        default: {
            p.countX = in.u8();
            p.countY = in.u8();
            a.ApplyALS2BaseProfile(static_cast<int16_t>(in.u16()), &p, in.u8() & 1, in.u8() & 1, in.u8() & 1);
            lsc::sALS2state s{};
            a.getALS2state(&s);
            break;
        }
    }
}

void run_one(const uint8_t* data, size_t size) {
    Reader in{data, size};
    std::unique_ptr<lsc::CAdaptiveLS2> a{new lsc::CAdaptiveLS2};
    if (!a) ziv_fuzz::fail("no room for the adaptive shading");
    auto p = std::make_unique<lsc::sLensShadingProfile>();
    *p = {};
    p->countX = 17;
    p->countY = 13;
    memset(gSet, 0, sizeof gSet);
    for (int steps = 0; in.more() && steps < 60; ++steps) Step(*a, *p, in, in.u8());
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's steps did not end within their time");
}
