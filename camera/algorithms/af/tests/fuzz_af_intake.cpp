// The auto-focus core's intake under the fuzzing engine: an input is a
// script of steps, each an operation byte and its bytes (zeros past the
// input's end): frames of any window count and scores at any lens
// position and AF tiles of any counts, corners, sizes and table places,
// scan and tracking requests with any flags, search positions of any
// count, the modes, weights and parameters, the getters and the history
// reply; phase-detection results of any status, floats (not finite too),
// moves, curves and range counts, and manual and follow positions.
// Whatever arrives, the core refuses or takes it and never stops.
#include <cstring>
#include <memory>

#include "camera/algorithms/af/af_ridez.h"
#include "camera/algorithms/af/tests/af_stats_rig.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/hardware/phase_layouts/pdaf_result.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/fuzz_reader.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using camera_fuzz::Reader;

// Drives one AF core with a byte script: run_one builds the core and a Records, and Step picks an
// operation by a byte until the script ends or 60 steps are done. Frame fills one frame's
// statistics and has the core score them, and the scan, tracking and position steps call it before
// each processing call. Records outlives the steps, so a field that a step does not write keeps
// what an earlier one left there. Besides crashes and overlong runs, the script catches lens
// positions and counts past their limits.
struct Records {
    aftest::StatsRig stats;
    sBlurMOutput blur;
    af::sAFMetaData md;
    af::sCIspMetaDataSharedAF host;
    af::sCIspAFScoreHistory history[16];
    uint16_t positions[256];
    uint8_t search[300];
    CPDAFResult pdaf;
};

// The AF tiles: a grid of any size and stride words, sub-windows of any
// count, corners and sizes, the tables anywhere (past the buffer too).
void Tiles(aftest::StatsRig& s, Reader& in) {
    constexpr uint64_t kPlain = aftest::StatsRig::kMisc + aftest::StatsRig::kRecords + 16 * aftest::StatsRig::kRecord;
    // The first Grid call changes the size, so later frames skip this block and take fewer bytes
    // from the script. Columns and rows come out as 1 to 17: byte 16 gives 17, byte 17 gives 1.
    if (s.buf.size() == kPlain) {  // one grid a run: it grows the buffer
        const unsigned cols = in.u8() % 17 + 1, rows = in.u8() % 17 + 1;
        const uint32_t tw = in.u8(), th = in.u8();
        s.Grid(cols, rows, tw, th, [&](unsigned, unsigned, uint64_t* luma, uint64_t* colour) {
            for (unsigned k = 0; k < 4; ++k) luma[k] = in.u16(), colour[k] = in.u16();
        });
    }
    // These writes come after Grid, so a chosen word replaces what the grid left there. Each
    // offset costs one byte even when it is skipped.
    for (uint32_t at : {0x22Cu, 0x234u, 0x23Cu, 0x240u, 0x3FE0u, 0x3FE4u, 0x3FF0u, 0x3FF4u})
        if (in.u8() & 1) s.U32(at, in.u32());
    for (unsigned o = 0; o < 4; ++o) {
        s.U32(0x21C + 4 * o, in.u8() % 3);
        // Half the time any 32-bit count, otherwise 0 to 19, because plain random words would
        // hardly ever give a small, plausible count.
        s.U32(0x2EC + 4 * o, in.u8() & 1 ? in.u32() : in.u8() % 20);
        for (unsigned k = 0; k < 4; ++k) {
            // Columns step 256 bytes per o and rows 512, both 4 per k. For c = 1, o = 2, k = 3 the
            // column goes to 0xEFC + 0x200 + 0xC = 0x1108 and the row to 0x12FC + 0x400 + 0xC =
            // 0x1708.
            const uint32_t col[4] = {0x2FC, 0xEFC, 0x1AFC, 0x26FC}, row[4] = {0x6FC, 0x12FC, 0x1EFC, 0x2AFC};
            for (unsigned c = 0; c < 4; ++c)
                s.U32(col[c] + 256 * o + 4 * k, in.u8()), s.U32(row[c] + 512 * o + 4 * k, in.u8());
            s.U32(0x32FC + 256 * o + 4 * k, in.u16()), s.U32(0x36FC + 512 * o + 4 * k, in.u16());
        }
    }
}

// A statistics buffer of any window sizes, sums, counts and header words
// (the blocks in front may push the records past its end), any length.
void Frame(af::CAFAFERidez& core, Records& r, Reader& in) {
    aftest::StatsRig& s = r.stats;
    // One bit per window: 0x0005 fills windows 0 and 2. The others are switched off explicitly,
    // since the buffer still holds the previous frame, and they take no further input.
    const uint16_t windows = in.u16();
    for (unsigned w = 0; w < af::kWindows; ++w) {
        if (!(windows >> w & 1)) {
            s.Off(w);
            continue;
        }
        s.Window(w, in.u16(), in.u16());
        // Held in 64 bits so that base times a byte keeps all its 40 bits. The squared product
        // below can wrap, which is well defined for unsigned values.
        const uint64_t base = in.u32();
        for (unsigned f = 0; f < 8; ++f) s.Filter(w, f, base * in.u8());
        for (unsigned c = 0; c < 5; ++c) s.Sum(w, c, base * in.u8(), base * base * in.u8());
        s.Counts(w, in.u32(), in.u32());
        s.FocusValue(w, 0, in.u32());
    }
    // The zero is written too, so a word set by an earlier frame does not linger in the reused
    // buffer.
    for (uint32_t at : {250u, 256u, 280u, 292u, 298u, 0xA8u, 0xAAu, 0xACu, 0xB4u})
        s.U16(at, in.u8() & 1 ? in.u16() : 0);
    uint8_t w[16];
    for (uint8_t& b : w) b = in.u8();
    core.SetWindowWeight(w);
    if (in.u8() & 1) Tiles(s, in);
    // Read after Tiles, which can grow the buffer and so change both its length and its address.
    // The subtraction alters just the length told to the core, not the buffer.
    const uint64_t bytes = s.Bytes() - (in.u8() & 1 ? in.u16() : 0);
    if (in.u8() & 1) core.SetSlaveWindowID(in.u8() % 18);
    else core.ResetSlaveWindowID();
    core.SetStats(s.Stats(), bytes);
    af::sAFMetaData frame{};
    frame.lensPosition = in.u16();
    for (int16_t& step : frame.tuningSteps) step = static_cast<int16_t>(in.u16());
    frame.predictedPosition = static_cast<int32_t>(in.u32());
    // Fixed point with 6 fraction bits: 96 gives 1.5, and zero is possible.
    frame.lensStepMicrons = static_cast<float>(in.u16()) / 64;
    sMetaData meta{};
    meta.frameRateQ8 = in.u16();
    meta.lux = static_cast<float>(in.u16());
    core.SetFrame(frame, meta);
    // A blur output of any level, grids, enables and lens position.
    sBlurMOutput& b = r.blur;
    // The level runs 0 to 4, but the enables and tiles below go to level % 3, so level 4 fills the
    // entries of level 1 and leaves none of its own.
    b.SetLevelUsed(in.u8() % 5);
    // Half the time this repeats the frame's lens position, as two independent 16-bit values would
    // almost never match.
    b.SetLensPosition(in.u8() & 1 ? frame.lensPosition : in.u16());
    for (unsigned w = 0; w < 4; ++w) {
        b.SetWanted(w, in.u8() & 1);
        b.SetEnabled(b.LevelUsed() % 3, w, in.u8() % 3);
        b.SetTiles(b.LevelUsed() % 3, w, static_cast<int32_t>(in.u32()), static_cast<int8_t>(in.u8()));
        for (unsigned t = 0; t < 16; ++t) b.SetScore(t, w, w, static_cast<float>(in.u16()) / 16);
    }
    core.SetBlurMStats(in.u8() & 1 ? &b : nullptr);
    const uint8_t bits = in.u8();
    // Scoring comes last because it works on the weights, statistics, frame and blur output set
    // above.
    core.ComputeWeightedAFScore(bits & 1 ? &r.host : nullptr, nullptr, bits & 2, bits & 4, bits & 8, bits & 16);
}

// The flags are read once and hold for the whole run of up to 79 frames, while statistics, frame
// rate and lens position change with each. The start is optional, so tracking is also processed
// with no start in this step.
void Track(af::CAFAFERidez& core, Records& r, Reader& in) {
    if (in.u8() & 1) core.PeakTrackingAFStart(in.u8());
    const uint16_t bits = in.u16();
    af::PeakTrackingFlags f;
    f.slowSpeed = bits & 1, f.newStats = bits & 2, f.newPeakTracking = bits & 4, f.tiles = bits & 8;
    f.blurM = bits & 16, f.usePdafRegion = bits & 32, f.returnToLast = bits & 64;
    f.directionHint = bits >> 7 & 3;
    f.lux = in.u16();
    // Either any 32-bit index or one of 0 to 11, to reach both far-off and small values.
    f.speedIndex = in.u8() & 1 ? in.u32() : in.u8() % 12;
    for (unsigned n = in.u8() % 80; n; --n) {
        Frame(core, r, in);
        sMetaData meta{};
        meta.frameRateQ8 = in.u16();
        // This frame rate is read separately from the one Frame passed to SetFrame, so the two may
        // disagree, and the pointer may be null.
        core.ProcessPeakTrackingAF(f, in.u8() & 1 ? &meta : nullptr, in.u16());
        core.GetPeakTrackingMetaData(&r.md, in.u8() & 1 ? &r.host : nullptr, in.u8() & 1, in.u8());
    }
}

// Copies raw bits, so infinities, NaNs and denormals occur: 0x3F800000 is 1.0 and 0x7F800000 is
// infinity. memcpy avoids the aliasing violation of a pointer cast.
float AnyFloat(Reader& in) {
    const uint32_t bits = in.u32();
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// Frames of phase-detection results and lens-controller words, each
// filtered and followed; then a manual or a follow position and its frames.
void Positions(af::CAFAFERidez& core, Records& r, Reader& in) {
    CPDAFResult& p = r.pdaf;
    for (unsigned n = in.u8() % 20; n; --n) {
        Frame(core, r, in);
        // Half the statuses are any 32-bit word, the others 0 to 5.
        p.Set<uint32_t>(CPDAFResult::kStatus, in.u8() & 1 ? in.u32() : in.u8() % 6);
        p.Set<float>(CPDAFResult::kTargetSmoothing, in.u8() & 1 ? AnyFloat(in) : static_cast<float>(in.u8() % 6) - 1);
        p.Set<float>(CPDAFResult::kFocusPosTarget, in.u8() & 1 ? AnyFloat(in) : static_cast<float>(in.u16()) / 64);
        p.Set<uint16_t>(CPDAFResult::kFocusPos, in.u16());
        p.Set<uint16_t>(CPDAFResult::kMinStep, in.u16());
        p.Set<uint16_t>(CPDAFResult::kMaxStep, in.u16());
        for (unsigned i = 0; i < 2 * CPDAFResult::kCurvePoints; ++i)
            p.Set<float>(CPDAFResult::kSpeedCurve + 4 * i,
                         in.u8() & 1 ? AnyFloat(in) : static_cast<float>(in.u8()) / 32);
        // The cast makes negative counts possible: 0xFFFF becomes -1. The check on searchPositions
        // below must hold for these too.
        p.Set<int16_t>(CPDAFResult::kSearchCount, static_cast<int16_t>(in.u16()));
        p.bytes[CPDAFResult::kRunFlag] = in.u8();
        af::sLCStatus lc{};
        lc.lensPosition[0] = in.u16(), lc.lensPosition[1] = in.u16();
        core.UpdatePDAF(lc, p);
        // Skipped half the time, so several updates can pile up before a result is processed; the
        // position limit is checked either way.
        if (in.u8() & 1) core.ProcessPDAF(lc, p);
        uint8_t range[CPDAFResult::kSearchPositionsMax];
        if (p.searchPositions(range) > CPDAFResult::kSearchPositionsMax) ziv_fuzz::fail("past the 32 range positions");
        if (core.BestScanPos() > 255) ziv_fuzz::fail("a lens position past 255");
    }
    // Bit 0 picks manual over follow and stays fixed for the frames below. For example, 0x19 is a
    // manual position with the host reply, followed by EnableContinuousFocus with a zero argument.
    const uint8_t how = in.u8();
    if (how & 1) core.ManualPositionSet(in.u32(), in.u16(), how & 2);
    else core.FollowPositionSet(in.u16(), how & 2);
    for (unsigned n = in.u8() % 4; n; --n) {
        Frame(core, r, in);
        if (how & 1) core.ProcessManualPosition(how & 4);
        else core.ProcessFollowPosition(how & 4);
        core.GetManualPositionMetaData(&r.md, how & 8 ? &r.host : nullptr);
        if (core.BestScanPos() > 255) ziv_fuzz::fail("a lens position past 255");
    }
    if (how & 16) core.EnableContinuousFocus(how & 32);
}

// The 256 byte values divide evenly by 8, so each operation is equally likely. The last one spends
// another byte to choose between abort, initial position and the position frames.
void Step(af::CAFAFERidez& core, Records& r, Reader& in, uint8_t op) {
    switch (op % 8) {
        case 0: Frame(core, r, in); break;
        case 1: {
            const uint16_t bits = in.u16();
            af::ScanFlags f;
            f.newStats = bits & 1, f.vorlex = bits & 2, f.curveStep = bits & 4, f.jitterAF = bits & 8;
            f.tiles = bits & 16, f.blurM = bits & 32, f.narrow = bits & 64, f.restricted = bits & 128;
            f.instant = bits & 256;
            f.directionHint = static_cast<uint8_t>(bits >> 9 & 3);
            for (unsigned n = in.u8() % 40; n; --n) {
                Frame(core, r, in);
                // The request, SingleAF, is a separate operation, so scans are also processed
                // without one before them, or with a mode change in between.
                core.ProcessSingleAF(f);
                core.GetMetaData(&r.md, &r.host);
            }
            break;
        }
        case 2:
            core.SingleAF(in.u8() & 1);
            if (in.u8() & 1) {
                // Zero, negative and huge weights stand among the plain ones, and the same array
                // serves both arguments. The count runs 0 to 19, so it can exceed the 16 entries.
                const float a[16] = {1, 2, 0, -1, 1e30f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
                core.SetOneShotJitterWinWeights(a, a, in.u8() % 20);
            }
            break;
        case 3: {
            // At most 299, which fits the 300 bytes of search; raising the modulus needs a larger
            // array.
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
            // positions has 256 entries, so a larger count would claim more than the caller can
            // hold. It starts at 0 in case the call leaves it unset.
            core.ScanHistoryGet(&count, r.positions, r.history);
            if (count > 256) ziv_fuzz::fail("a scan history past 256 entries");
            break;
        }
        case 6: Track(core, r, in); break;
        default:
            switch (in.u8() % 3) {
                case 0: core.AbortFocus(); break;
                case 1: core.SetInitialPosition(in.u16()); break;
                default: Positions(core, r, in); break;
            }
            break;
    }
}

// Everything is built here for one input, so no state passes to the next and a failing input can
// be replayed alone.
void run_one(const uint8_t* data, size_t size) {
    Reader in{data, size};
    std::unique_ptr<af::CAFAFERidez> core{new af::CAFAFERidez("Dev0", nullptr)};
    if (!core) ziv_fuzz::fail("no room for the AF core");
    // Half the runs go without history buffers, so scans and history replies are tried in both
    // states.
    if (in.u8() & 1) core->AllocateAFHistoryBuffers(af::kHistoryBytes);
    // make_unique value-initialises the struct, so its plain arrays start as zeros and a replay
    // sees the same contents.
    auto r = std::make_unique<Records>();
    // The cap bounds the work: a tracking step alone can run 79 frames, so 60 of them make 4740. A
    // step begun near the end of the input finishes on zeros.
    for (int steps = 0; in.more() && steps < 60; ++steps) Step(*core, *r, in, in.u8());
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's steps did not end within their time");
}
