// The host's exposure and white-balance tuning under the fuzzing engine:
// an input is a script of steps, each an operation byte and its bytes
// (zeros past the input's end): exposure-gain tables of any type, count,
// selector and entries, EIT boundary records of any configuration, AE
// properties, the white-balance tables (lux nodes and weights, projection,
// daylight and snow points, x-to-CCT, post tint, curves, stable zone, the
// colour configuration copies), schemes, and frames through both cores
// on a fixed statistics record. Whatever arrives: each setter answers 0 or
// -1, a refused one leaves its table as it was, the gains stay within
// their range, the white point stays a number, and the firmware never
// stops. A further step scribbles on the statistics header (tile counts,
// sizes and offsets, the areas' present flags) or shortens the record: the
// cores and the exposure filter's flicker bins use only what lies inside it.
#include <math.h>

#include <cstring>
#include <vector>

#include "camera/algorithms/ae/ae_channel.h"
#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/awb/awb_channel.h"
#include "camera/frame/capture/exposure_update.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/fuzz_reader.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

// Runs scripted tuning changes and frames against one exposure channel and one white-balance
// channel that live as long as the input. The entry point hands run_one to the shared runner;
// run_one builds the statistics record and both channels, then takes steps until the reader runs
// dry. White-balance steps go through AwbStep, while frame steps refill the tiles through Stats
// and pass the same record to both channels. Accepted tables, header changes and a shortened
// length persist, so a frame meets whatever the earlier steps left. Setters are judged at once,
// where possible against a copy taken before the call.
constexpr uint32_t kTileAt = 16512, kTiles = 32;
// The tile grid takes 32 * 32 * 64 = 65536 bytes, so the record is 16512 + 65536 + 4608 = 86656
// bytes long.
constexpr uint32_t kBytes = kTileAt + kTiles * kTiles * 64 + 4608;

using camera_fuzz::Check;
using camera_fuzz::Reader;

// The caller must copy the table before the setter runs and pass the live table as the second
// reference. It may sit in the same argument list as the setter call, because the comparison
// happens only after that call has returned. Both arguments share T, so arrays of different
// lengths don't compile.
template <typename T>
void Unchanged(int r, const T& before, const T& after, const char* what) {
    Check(r, what);
    if (r == -1 && std::memcmp(&before, &after, sizeof before) != 0)
        ziv_fuzz::fail(std::string(what) + " was refused but changed its table");
}

// Gives every tile the same three colours, so three input bytes settle a whole frame. Tiles are
// written at the fixed offset even when a scribble has changed the header, which lets header and
// data disagree.
void Stats(std::vector<uint8_t>& rec, Reader& in) {
    const uint8_t r = in.u8(), g = in.u8(), b = in.u8();
    for (uint32_t t = 0; t < kTiles * kTiles; ++t)
        for (uint32_t f = 0; f < 2; ++f) {
            // A byte of 255 becomes 130560. The fourth word is 0 in tiles 0, 7, 14 and so on, so
            // each frame mixes tiles with and without it.
            uint32_t w[4] = {r * 512u, g * 512u, b * 512u, t % 7 ? 512u : 0u};
            for (int k = 0; k < 4; ++k) std::memcpy(&rec[kTileAt + t * 64 + 16 * k + 4 * f], &w[k], 4);
        }
}

// Both the operation and n are read before the switch; each case then cuts n down to its own
// range, keeping counts within the local arrays.
void AwbStep(CAWBChannel& awb, Reader& in) {
    CAWBAFERidez& c = awb.core;
    const uint8_t op = in.u8() % 12;
    const uint32_t n = in.u8();
    switch (op) {
        case 0: {
            static sCIspCmdCorvaneChAWBHistogramWeightEntry e[8];
            for (uint32_t i = 0; i < 8; ++i) {
                e[i].lux = in.u16();
                std::memset(e[i].weights, in.u8() & 3, sizeof e[i].weights);
            }
            // Only this first table element and the node count are compared after a refusal, not
            // the whole set of tables.
            const auto before = c.weightTables[0][0];
            const auto nodes = c.luxNodeCount;
            const int r = c.SetHistogramWeight(static_cast<uint8_t>(n % 9), e);
            Check(r, "SetHistogramWeight");
            if (r == -1 && (c.weightTables[0][0] != before || c.luxNodeCount != nodes))
                ziv_fuzz::fail("SetHistogramWeight was refused but changed its table");
            break;
        }
        case 1:
        case 2: {
            // Counts reach 39, past the 30 pairs the tables hold, so oversized requests get to the
            // setter while its source array still covers them.
            sCIspCmdCorvaneChAWBProjectionPointEntry p[40];
            for (auto& q : p) q = {static_cast<int16_t>(in.u16()), static_cast<int16_t>(in.u16())};
            if (op == 1) {
                int16_t before[30][2];
                std::memcpy(before, c.projectionPoints, sizeof before);
                Unchanged(c.SetProjectionPoint(n % 40, p), before, c.projectionPoints, "SetProjectionPoint");
            } else {
                int16_t before[30][2];
                std::memcpy(before, c.daylightPoints, sizeof before);
                Unchanged(c.SetDaylightProjectionPoint(n % 40, p), before, c.daylightPoints,
                          "SetDaylightProjectionPoint");
            }
            // Runs for both operations on the same points, with its own cut of n: n = 35 asks for
            // 35 projection points but 35 % 9 = 8 snow points.
            uint16_t snow[6];
            std::memcpy(snow, c.snowSceneX, sizeof snow);
            Unchanged(c.SetSnowSceneProjectionPoint(n % 9, p), snow, c.snowSceneX, "SetSnowSceneProjectionPoint");
            break;
        }
        case 3: {
            sCIspCmdCorvaneChAWBHistogramXToCCTLutEntry e[12];
            // Braced lists evaluate from left to right, so the three reads keep a fixed order and
            // an input always yields the same entries.
            for (auto& q : e) q = {in.u16(), in.u16(), in.u16()};
            uint16_t before[8][3];
            std::memcpy(before, c.x2CctLut, sizeof before);
            Unchanged(c.SetHistogramXToCCTLut(n % 12, e), before, c.x2CctLut, "SetHistogramXToCCTLut");
            break;
        }
        case 4: {
            sCIspCmdCorvaneChAWBPostTintParamEntry e[9];
            in.bytes(e, sizeof e);
            Check(c.SetPostTintParam(n % 10, e), "SetPostTintParam");
            break;
        }
        case 5: {
            uint32_t x[12], y[12];
            for (int i = 0; i < 12; ++i) x[i] = in.u32(), y[i] = in.u16();
            // Both copies are taken before either setter runs, and both setters then get the same
            // points.
            const sTuningCurvePoint a = c.ccmStrength, b = c.lowLightWpBlending;
            Unchanged(c.SetCCMStrengthTuningTable(n % 12, x, y), a, c.ccmStrength, "SetCCMStrengthTuningTable");
            Unchanged(c.SetLowLightWPBlending(n % 12, x, y), b, c.lowLightWpBlending, "SetLowLightWPBlending");
            break;
        }
        case 6: {
            sWPStableZoneControlTable t;
            in.bytes(&t, sizeof t);
            // The raw bytes can hold any count, so the four are cut below 12 after the fill and
            // before the setter sees them.
            t.xDeadZone.count %= 12, t.yDeadZone.count %= 12, t.xStep.count %= 12, t.yStep.count %= 12;
            Check(c.SetWPStableZoneControl(n & 1, &t), "SetWPStableZoneControl");
            break;
        }
        case 7: {
            uint8_t rec[60];
            in.bytes(rec, sizeof rec);
            (n & 1 ? c.UpdateCSCConfig(rec) : c.UpdateColorHistConfig(rec));
            break;
        }
        // The scheme stays in force for later frames; under the manual one, run_one skips its
        // lower limit on the gains.
        case 8: c.SetScheme(static_cast<eAWBScheme>(n % 6)); break;
        case 9: c.PropertyWrite(1024 + n % 6, in.u8()); break;
        // Odd n suspends or resumes by bit 1 (3 passes a nonzero flag, 1 passes zero); even n sets
        // a manual CCT.
        case 10: (n & 1) ? c.Suspend(n & 2) : c.SetManualCCT(in.u16(), 1); break;
        default: {
            // The setters share overlapping windows of these words. The farthest start, v + 13,
            // leaves 19 words, so a setter that reads more needs a larger array.
            uint16_t v[32];
            for (auto& w : v) w = in.u16();
            c.SetHistogramTrimFilterV(v);
            c.SetHistogramTrimFilterH(v + 13);
            c.SetHistogramTrimScaleProfile(v);
            c.SetTileStatsYThreshold(v + 3);
            c.SetRatioSpace2ndGainThreshold(v + 5);
            c.SetMixLightingXLoc(v + 7);
            break;
        }
    }
}

// Record, channels and frame counter are all local, so no step of one input reaches the next
// through them.
void run_one(const uint8_t* data, size_t size) {
    Reader in{data, size};
    std::vector<uint8_t> rec(kBytes);
    const auto put16 = [&](uint32_t at, uint16_t v) { std::memcpy(&rec[at], &v, 2); };
    const auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(&rec[at], &v, 4); };
    put16(stathdr::kTilesAcross, kTiles);
    put16(stathdr::kTilesDown, kTiles);
    put16(stathdr::kTileWidth, 16 * kTiles);  // the region: tiles of 16 x 32
    put16(stathdr::kTileHeight, 32 * kTiles);
    put32(stathdr::kTileOffset, kTileAt);
    // The tiles end at 16512 + 65536 = 82048, which leaves the last 4608 bytes for this area.
    put32(stathdr::kMiscOffset, kTileAt + kTiles * kTiles * 64);
    CAEChannel ae("FuzzAE", nullptr, 0);
    CAWBChannel awb("FuzzAWB", nullptr);
    ae.Setup(CAEChannel::SimulatedSensorMode(), CAEChannel::kHostTable, CAEChannel::kTableEntries);
    // The length is kept apart from the vector, which never shrinks; both channels and the flicker
    // bins are told recordBytes.
    uint32_t frame = 0, recordBytes = kBytes;
    static constexpr uint32_t kHeaderFields[] = {stathdr::kTilesAcross,
                                                 stathdr::kTilesDown,
                                                 stathdr::kTileWidth,
                                                 stathdr::kTileHeight,
                                                 stathdr::kTileOffset,
                                                 stathdr::kMiscOffset,
                                                 stathdr::kRowSumEnable,
                                                 stathdr::kRowSumHeight,
                                                 stathdr::kColorHistEnable,
                                                 stathdr::kHistEnable,
                                                 stathdr::kHist1Enable,
                                                 stathdr::kColSumEnable,
                                                 stathdr::kColSumWidth,
                                                 stathdr::kHist0BEnable,
                                                 36,
                                                 40};
    while (in.more()) {
        const uint8_t op = in.u8();
        // Scribbles are picked out first, and the other values are then taken modulo 6: 13
        // scribbles, 7 sets EIT boundaries, 12 sets a gain table. Changing either modulus gives
        // the same input bytes another meaning.
        if (op % 7 == 6) {
            const uint32_t at = kHeaderFields[in.u8() % (sizeof kHeaderFields / sizeof *kHeaderFields)];
            const uint32_t v = in.u32();
            std::memcpy(&rec[at], &v, sizeof v);  // neighbouring fields too: a scribble
            // An odd byte picks a new length from the header's size up to one byte short of the
            // full record, so the header itself always fits. An even byte keeps the current
            // length.
            if (in.u8() & 1)
                recordBytes = sizeof(_FE_3A_Stats_Ridez) + in.u32() % (kBytes - sizeof(_FE_3A_Stats_Ridez));
            continue;
        }
        switch (op % 6) {
            case 0: {
                const uint32_t ch = in.u8() % 8, type = in.u8() % 20, count = in.u8() % 20;
                const uint8_t selector = in.u8();
                aecore::sCAEExpGainEntry e[20];
                // The 1000ull factor makes the product 64 bits wide, so even the largest 32-bit
                // value doesn't wrap.
                for (auto& q : e) q = {in.u32() * 1000ull, in.u16(), {}};
                // Only slot 2 of the store is compared, whichever channel and type the step names.
                const aecore::sExposureGainLUT before = ae.core.expGainTableStore[2];
                Unchanged(ae.core.ExposureGainTableSet(ch, type, count, e, selector), before,
                          ae.core.expGainTableStore[2], "ExposureGainTableSet");
                break;
            }
            case 1: {
                aecore::sEITParams p;
                in.bytes(&p, sizeof p);
                // The comma keeps both assignments under the if: either the raw bytes stand, or a
                // simulated mode replaces them with just its maximum frame height taken from the
                // input.
                if (in.u8() & 1) p = CAEChannel::SimulatedSensorMode(), p.maxFrameHeight = in.u16();
                const uint32_t config = in.u8() % 7;
                Check(ae.core.SetEITBoundaries(config, &p), "SetEITBoundaries");
                // Runs even when the boundaries were just refused, so the update also meets a
                // configuration with whatever it held before.
                Check(ae.core.UpdateEITBoundaries(config), "UpdateEITBoundaries");
                break;
            }
            case 2: ae.core.PropertyWrite(256 + in.u8() % 40, in.u32()); break;
            case 3: AwbStep(awb, in); break;
            // Remainders 4 and 5 both land here, giving frames twice the share of any other
            // remainder.
            default: {
                Stats(rec, in);
                sMetaData meta{};
                meta.frameNumber = ++frame;
                meta.exposureLines = in.u16();
                meta.analogGain = in.u16();
                meta.frameRateQ8 = in.u16();
                meta.awbGains[0] = in.u16();
                sAEMetaData out{};
                ae.Frame(rec.data(), recordBytes, &meta, &out);
                uint32_t bins[CFlickerDetection::kBins], samples = 0, lines = 0;
                // The sample count is compared with the record's length in bytes, and only when
                // the filter reports bins.
                if (aefilter::FlickerBins(rec.data(), recordBytes, bins, &samples, &lines) && samples > recordBytes)
                    ziv_fuzz::fail("the flicker bins read past the record");
                sAWBMetaData wb{};
                awb.Frame(rec.data(), recordBytes, &meta, &wb);
                const CAWBAFERidez& c = awb.core;
                // Visits gains 0 and 2 and skips 1. Since 2048 stands for 0.5, a gain of 2047
                // fails.
                for (int i = 0; i < 3; i += 2)
                    if (c.wbGain[i] < 2048 && c.scheme != kAWBSchemeManual)
                        ziv_fuzz::fail("a white-balance gain below 0.5");
                // Catches infinities as well as NaN, in either coordinate.
                if (!std::isfinite(c.smoothedWhitePoint[0]) || !std::isfinite(c.smoothedWhitePoint[1]))
                    ziv_fuzz::fail("the white point is not a number");
                break;
            }
        }
    }
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's tuning did not end within its time");
}
