// The auto-focus core's intake under the fuzzing engine: an input is a
// script of steps, each an operation byte and its bytes (zeros past the
// input's end): frames of any window count and scores at any lens
// position, scan requests with any flags, search positions of any count,
// the modes, weights and parameters, the getters and the history reply.
// Whatever arrives, the core refuses or takes it and never stops.
#include <cstring>
#include <memory>

#include "camera/af/af_core.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/fuzz_reader.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using camera_fuzz::Reader;

struct Records {
    af::sAFMetaData md;
    af::sCIspMetaDataSharedAF host;
    af::sCIspAFScoreHistory history[16];
    uint16_t positions[256];
    uint8_t search[300];
};

void Frame(af::CAFAFE& core, Reader& in) {
    af::AFFrameStats s{};
    s.windowCount = in.u8() % 20;  // past 16 too
    s.lensPosition = in.u16();
    const uint64_t base = in.u32();
    for (unsigned f = 0; f <= af::kFilters; ++f) {
        s.score[f] = base * (in.u8() + 1);
        for (unsigned w = 0; w < af::kWindows; ++w) s.windowScore[f][w] = base * in.u8();
    }
    core.SetStats(s);
}

void Step(af::CAFAFE& core, Records& r, Reader& in, uint8_t op) {
    switch (op % 7) {
        case 0:
            Frame(core, in);
            break;
        case 1: {
            const uint16_t bits = in.u16();
            af::ScanFlags f;
            f.newStats = bits & 1, f.vorlex = bits & 2, f.curveStep = bits & 4, f.jitterAF = bits & 8;
            f.tiles = bits & 16, f.blurM = bits & 32, f.narrow = bits & 64, f.restricted = bits & 128;
            f.instant = bits & 256;
            for (unsigned n = in.u8() % 40; n; --n) {
                Frame(core, in);
                core.ProcessSingleAF(f);
                core.GetMetaData(&r.md, &r.host);
            }
            break;
        }
        case 2:
            core.SingleAF(in.u8() & 1);
            break;
        case 3: {
            const uint16_t n = in.u16() % 300;
            for (unsigned i = 0; i < n; ++i) r.search[i] = in.u8();
            core.SetSearchPosition(r.search, n);
            break;
        }
        case 4: {
            core.FocusModeSet(in.u16() % 3);
            core.PeakPredictionEnable(in.u8() & 1);
            core.SetEarlyOutParam(in.u8(), in.u8(), in.u8(), in.u8());
            core.MatrixModeConfigSet(in.u16(), in.u16(), in.u16(), in.u16(), in.u16());
            core.MatrixModeOverrideDefaultPosition(static_cast<int16_t>(in.u16()));
            core.FocusPosOverride(in.u16());
            uint8_t w[16];
            for (uint8_t& b : w) b = in.u8();
            core.SetWindowWeight(w);
            break;
        }
        case 5: {
            core.GetMetaData(&r.md, &r.host);
            core.GetScanHistoryMetaData(&r.host);
            uint32_t count = 0;
            core.ScanHistoryGet(&count, r.positions, r.history);
            if (count > 256) ziv_fuzz::fail("a scan history past 256 entries");
            break;
        }
        default:
            if (in.u8() & 1) core.AbortFocus();
            else core.SetInitialPosition(in.u16());
            break;
    }
}

void run_one(const uint8_t* data, size_t size) {
    Reader in{data, size};
    std::unique_ptr<af::CAFAFE> core{new af::CAFAFE("AFCore0", nullptr)};
    if (!core) ziv_fuzz::fail("no room for the AF core");
    if (in.u8() & 1) core->AllocateAFHistoryBuffers(af::kHistoryBytes);
    auto r = std::make_unique<Records>();
    memset(r.get(), 0, sizeof *r);
    for (int steps = 0; in.more() && steps < 60; ++steps) Step(*core, *r, in, in.u8());
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's steps did not end within their time");
}
