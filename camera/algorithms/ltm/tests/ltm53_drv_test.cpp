// The LTM53 driver's frame: the packed buffer of the three recorded scenes
// against the numpy reference, the filters over time and space, the lock on
// slot B, mode 2's mean curve, the frames it refuses, the colour
// information and the buffer's encodings.
#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/algorithms/ltm/ltm53_drv.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

#include "ltm_vectors.inc"
#include "ltm_scene_record.h"

using namespace ltm;
using namespace ltm::ltmbuf;

// Replaces the orientation lookup, so a test decides whether the driver gets a rotation and which
// one, with no motion service involved.
class ProbeDrv : public CLTMDrvLTM53 {
public:
    explicit ProbeDrv(unsigned long ch) : CLTMDrvLTM53(ch, "LTMProbe", nullptr) {}
    // Doubles as the lookup's return value: 0 hands out q, and anything else leaves *out
    // untouched. The default of -1 means a test has to set it to 0 to get spatial filtering from
    // the frame's own orientation.
    int found = -1;
    _sQuaternion q{1, 0, 0, 0};

protected:
    int GetQuaternionByTs(uint64_t, _sQuaternion* out) override {
        if (found == 0) *out = q;
        return found;
    }
};

// Scene k's frame as the reference pass takes it.
sLtmFrameMeta Frame(int k, uint32_t number) {
    const sLtmScene& sc = kLtmScenes[k];
    const sPassRef& r = kPassRefs[k];
    sLtmFrameMeta m{};
    m.frameNumber = number;
    // The time stamp follows the frame number, so two frames built with the same number also ask
    // for the same orientation.
    m.timeStamp = 1000u * number;
    m.channel = r.channel;
    // Eight fractional bits: 30 frames a second is stored as 7680.
    m.frameRate = 30u << 8;
    m.temporalFilterEnable = 1;
    m.spatialCcm = 1;
    m.tenBit = sc.ten;
    m.gamutCheck = 1;
    m.ledFlash = 1;
    m.tileRegionUpdated = 1;
    // x and y are the centre of zone 0, not its corner. Eight columns of 240 and six rows of 180
    // cover 1920 x 1080, and the first centre is half a zone in, at (120, 90).
    m.zoneGrid = {120, 90, 240, 180};
    // Sixteen columns of 120 and twelve rows of 90 cover the same 1920 x 1080 as the zone grid.
    m.colourGrid = {0, 0, 120, 90};
    // Tiles of 1935 / 16 and 1091 / 12 pixels, whole: 120 x 90.
    m.awbTileRegion = {0, 0, 1935, 1091};
    // Runs the recorded mix backwards into a gain: flareMix 1 gives 12, 0.5 gives 22 and 0 gives
    // 32.
    m.softGain = 12.0f + 20.0f * (1.0f - r.flareMix);
    m.hardGain = sc.s;
    m.ltmGain = sc.g;
    m.forwardExposureFactor = -1.0f;
    m.integrationUs = 10000;
    // 256 stands for a gain of one here: the packed exposure product is expected to be just
    // hardGain times the integration time.
    m.sensorGainA = m.sensorGainB = m.sensorGainC = m.sensorGainD = 256;
    m.totalGainDown = 1.0f;
    // The scene's gain s is multiplied in because the driver has to divide it out again: the
    // packed scene test expects r.ratio / 4 as the table gain, with no trace of s.
    m.exposureRatio = r.ratio * sc.s;
    m.lux = r.lux;
    // Eight fractional bits, truncated: a gain of 1.5 becomes 384.
    m.colourGainA = m.colourGainB = static_cast<uint16_t>(r.colourGain * 256.0f);
    m.exposureWeight = r.weight;
    // Twelve fractional bits, truncated towards zero: -0.375 becomes -1536. That value is exact,
    // which is why the colour test can compare the matrix entry it reads back with EXPECT_EQ.
    for (int i = 0; i < 9; ++i) m.ccm[i] = static_cast<int16_t>(kPassCcm[i] * 4096.0f);
    // Full strength. The driver turns 256 into 1.0 and 128 into 0.5.
    m.ccmStrength = 256;
    // With references of one, the flash values below reach the computation unchanged as the red
    // and blue gains.
    m.redReference = m.blueReference = 1.0f;
    m.flashRed = 1.2f;
    m.flashBlue = 0.8f;
    memcpy(m.flashGrid, kFlashGrid, sizeof m.flashGrid);
    m.flashWeight = 0.75f;
    m.focalPx = 1500.0f;
    m.centreX = 960.0f;
    m.centreY = 540.0f;
    return m;
}

// Fields are copied out by memcpy because they sit at byte offsets in a byte array, where reading
// through a cast pointer would break the aliasing rules and might be misaligned.
uint16_t U16(const sLTMMetaDataBuffer& b, uint32_t at) {
    uint16_t v;
    memcpy(&v, b.bytes + at, sizeof v);
    return v;
}
uint32_t U32(const sLTMMetaDataBuffer& b, uint32_t at) {
    uint32_t v;
    memcpy(&v, b.bytes + at, sizeof v);
    return v;
}
float F32(const sLTMMetaDataBuffer& b, uint32_t at) {
    float v;
    memcpy(&v, b.bytes + at, sizeof v);
    return v;
}
// Zones are stored in rows of eight, 130 bytes each (65 points of two bytes), with rows 1088 bytes
// apart. Zone 20, point 32 is in row 2, column 4: 2 * 1088 + 4 * 130 + 64 = 2760.
uint16_t ZoneCode(const sLTMMetaDataBuffer& b, uint32_t z, uint32_t i) {
    return U16(b, (z / 8) * 1088 + (z % 8) * 130 + 2 * i);
}
// The packed form of a curve value: scaled by 65535, rounded down and held to 16 bits. 0.75 gives
// 49151, and 1.5 is held at 65535.
double Code(double v) { return fmin(65535.0, fmax(0.0, floor(v * 65535.0))); }

// Gives the body a fresh driver and buffer while a local AlgoMisc stands in as the global
// instance. A failed ASSERT inside the body returns from the body alone, so the previous instance
// is still put back afterwards.
template <typename Body>
void WithDriver(unsigned long ch, Body body) {
    Camera cam;
    cam.run([&] {
        // Declared before the driver, so it is destroyed after it.
        AlgoMiscRidez misc;
        AlgoMisc* before = AlgoMisc::mpInstance;
        AlgoMisc::mpInstance = &misc;
        std::unique_ptr<ProbeDrv> d{new ProbeDrv(ch)};
        ASSERT_NE(d.get(), nullptr);
        auto buf = std::make_unique<sLTMMetaDataBuffer>();
        // A known fill makes bytes that the driver leaves alone recognisable. The packed scene
        // test relies on it for the tail of a zone row.
        memset(buf.get(), 0xAB, sizeof *buf);
        body(*d, *buf);
        AlgoMisc::mpInstance = before;
    });
}

// Each scene is processed twice with the same statistics. The first frame bypasses the filter bank
// and the second goes through it at strength 0, so the packed values must still be those of the
// frame itself.
TEST(Ltm53Drv, PackedScenesMatchTheReferenceWithinOneCode) {
    for (int k = 0; k < 3; ++k) {
        const sPassRef& r = kPassRefs[k];
        WithDriver(r.channel, [&](ProbeDrv& d, sLTMMetaDataBuffer& b) {
            d.SetGamma(static_cast<eLTMRGBGamma>(r.encoding));
            d.PropertyWrite(kPropIIRStrength, 0);  // the second frame passes through
            const sCLRProcHITHStat s = Record(kLtmScenes[k]);
            sLtmFrameMeta m = Frame(k, 7);
            ASSERT_EQ(d.Process(&s, &m, &b), 0);
            EXPECT_FALSE(d.BankInUse());  // the first frame after a start: unfiltered
            m.frameNumber = 8;
            ASSERT_EQ(d.Process(&s, &m, &b), 0);
            EXPECT_TRUE(d.BankInUse());
            // The worst deviation is collected over all 48 * 65 points, so a bad scene reports one
            // number instead of thousands of failures.
            int worst = 0;
            for (uint32_t z = 0; z < kZones; ++z)
                for (uint32_t i = 0; i < kZonePoints; ++i)
                    worst = std::max(worst, abs(ZoneCode(b, z, i) - static_cast<int>(Code(r.local[z * 65 + i]))));
            // One code of slack is needed because codes are rounded down: a tiny float difference
            // next to a whole number moves the result by one.
            EXPECT_LE(worst, 1) << "zone curves, scene " << k;
            for (uint32_t i = 0; i < kZonePoints; ++i)
                EXPECT_NEAR(U16(b, kMeanCurve + 2 * i), Code(r.mean[i]), 1.0) << k << " mean " << i;
            for (uint32_t i = 0; i < kCurvePoints; ++i) {
                EXPECT_NEAR(U16(b, kGlobalLut + 2 * i), Code(r.lut[i]), 1.0) << k << " lut " << i;
                EXPECT_NEAR(U16(b, kRgbCurve + 2 * i), Code(r.rgb[i]), 1.0) << k << " rgb " << i;
            }
            for (uint32_t cell = 0; cell < kCcmCells; ++cell)
                for (uint32_t i = 0; i < 9; ++i) {
                    // Matrix entries have twelve fractional bits and are cut towards zero.
                    // Negative ones are then raised by 65535, not 65536, so -1 / 4096 is stored as
                    // 65534.
                    const double t = trunc(r.ccm[cell * 9 + i] * 4096.0);
                    const double want = t < 0 ? t + 65535.0 : t;
                    // Twelve rows of sixteen cells, 896 bytes apart. A cell takes 54 bytes: three
                    // matrices of nine entries, interleaved entry by entry, so entry i of all
                    // three lies together at 6 * i.
                    const uint32_t at = kCcm + (cell / 16) * 896 + (cell % 16) * 54 + 6 * i;
                    // All three matrices of a cell are expected to carry the same reference values
                    // in these scenes.
                    for (uint32_t mtx = 0; mtx < 3; ++mtx)
                        EXPECT_NEAR(U16(b, at + 2 * mtx), want, 1.0) << k << " cell " << cell << " " << i;
                }
            EXPECT_EQ(U32(b, kZoneStride), 1088u);
            EXPECT_EQ(U32(b, kCcmStride), 896u);
            EXPECT_EQ(U32(b, kCcmKind), 2u);
            EXPECT_EQ(U16(b, kZoneColsAt), 8);
            EXPECT_EQ(U16(b, kZoneRowsAt), 6);
            EXPECT_EQ(U16(b, kCcmColsAt), 16);
            EXPECT_EQ(U16(b, kCcmRowsAt), 12);
            EXPECT_EQ(b.bytes[kPresent], 1);
            EXPECT_EQ(b.bytes[kAnyValid], 1);
            EXPECT_EQ(b.bytes[kAuxWritten], 0);
            EXPECT_EQ(b.bytes[kChannel], r.channel);
            EXPECT_EQ(U32(b, kGamma), static_cast<uint32_t>(r.encoding));
            EXPECT_EQ(U32(b, kMode), 1u);
            EXPECT_EQ(U32(b, kCaptureFrame), 8u);
            EXPECT_EQ(U32(b, kFrameNumber), 8u);
            // A grid is packed as four 32-bit words, x, y, width and height, so + 8 is the width
            // and + 12 in the next check the height.
            EXPECT_EQ(U32(b, kZoneGrid + 8), 240u);
            EXPECT_EQ(U32(b, kColourGrid + 12), 90u);
            // The gain is stored divided by the scale checked next; multiplied together they give
            // the exposure ratio back.
            EXPECT_FLOAT_EQ(F32(b, kLutGain), r.ratio / 4.0f);
            EXPECT_EQ(F32(b, kLutScale), 4.0f);
            // The product is a 64-bit field and is copied out whole. It is gain times integration
            // time, cut to an integer: s = 2 would give 20000.
            uint64_t product;
            memcpy(&product, b.bytes + kExposureProduct, sizeof product);
            EXPECT_EQ(product, static_cast<uint64_t>(kLtmScenes[k].s * 10000.0f));
            EXPECT_EQ(static_cast<int16_t>(U16(b, kLux)), static_cast<int16_t>(r.lux));
            // The offset works out to 1040 = 8 * 130, the first byte after the eighth zone of row
            // 0. The row stride is 1088, so 48 bytes follow the curves.
            EXPECT_EQ(U32(b, 0x3FFF0 / 4 * 0 + 1040), 0xABABABABu);  // a zone row's tail is not written
        });
    }
}

// Two frames of the flat scene's exposure with different statistics:
// strength 256 keeps the history, 0 takes the frame, 128 the mean.
TEST(Ltm53Drv, TemporalFilterFollowsItsStrength) {
    for (uint16_t strength : {256, 0, 128}) {
        WithDriver(0, [&](ProbeDrv& d, sLTMMetaDataBuffer& b) {
            d.PropertyWrite(kPropIIRStrength, strength);
            // Both calls use this one metadata, so the exposure does not change between them and
            // the history curves are blended point for point, without being read at other
            // positions.
            const sLtmFrameMeta m = Frame(0, 1);
            const sCLRProcHITHStat s0 = Record(kLtmScenes[0]), s1 = Record(kLtmScenes[1]);
            ASSERT_EQ(d.Process(&s0, &m, &b), 0);
            // Taken as a copy because the next frame rewrites slot 0. The two references below are
            // meant to show the state after that frame.
            const sLtmComputeOutput first = d.HistoryOutput(0);
            ASSERT_EQ(d.Process(&s1, &m, &b), 0);
            const sLtmComputeOutput& cur = d.CurrentOutput();
            const sLtmComputeOutput& h = d.HistoryOutput(0);
            // Guards the test itself: if both scenes gave the same curve, every strength would
            // pass the blend checks.
            EXPECT_NE(cur.localCurves[20][32], first.localCurves[20][32]);
            // The share of the history. At strength 128 it is 0.5, so a history value of 0.2 and a
            // frame value of 0.6 must blend to 0.4.
            const float a = strength / 256.0f;
            float mean = 0.0f;
            for (uint32_t z = 0; z < kZones; ++z) {
                // The first point of a zone curve stays at exactly zero whatever the strength, so
                // the blend is checked from point 1.
                EXPECT_EQ(h.localCurves[z][0], 0.0f);
                for (uint32_t i = 1; i < kZonePoints; ++i)
                    ASSERT_NEAR(h.localCurves[z][i], a * first.localCurves[z][i] + (1 - a) * cur.localCurves[z][i],
                                1e-6)
                        << strength << " " << z << " " << i;
                mean += h.localCurves[z][40];
            }
            // The stored mean curve has to agree with the filtered zone curves: it is their
            // average over the 48 zones.
            EXPECT_NEAR(h.meanCurve[40], mean / 48.0f, 1e-6);
            for (uint32_t i = 0; i < kCurvePoints; ++i) {
                EXPECT_NEAR(h.rgbToneCurve[i], a * first.rgbToneCurve[i] + (1 - a) * cur.rgbToneCurve[i], 1e-6);
                EXPECT_NEAR(h.globalLut[i], a * first.globalLut[i] + (1 - a) * cur.globalLut[i], 1e-6);
            }
            // What gets packed is the filtered result in the history, not the frame's own output.
            EXPECT_EQ(ZoneCode(b, 20, 32), static_cast<uint16_t>(Code(h.localCurves[20][32])));
            EXPECT_EQ(static_cast<int16_t>(U16(b, kOutputStrength)), strength);
            // The inputs: weights, lumas and the colour weights blended, the
            // histograms the frame's, the exposure weight by its fixed shares.
            const sLtmComputeInput& hi = d.HistoryInput(0);
            const sLtmComputeInput& ci = d.CurrentInput();
            for (uint32_t z = 0; z < kZones; ++z) {
                EXPECT_FLOAT_EQ(hi.zoneWeight[z], a * kLtmScenes[0].weight[z] + (1 - a) * ci.zoneWeight[z]) << z;
                EXPECT_NEAR(hi.zoneLuma[z], a * kLtmScenes[0].luma[z] + (1 - a) * ci.zoneLuma[z], 1e-6) << z;
                EXPECT_EQ(hi.localHist[z][10], ci.localHist[z][10]) << z;
            }
            EXPECT_EQ(hi.thumbHistB[3], ci.thumbHistB[3]);
            EXPECT_EQ(hi.fullHist[3][100], ci.fullHist[3][100]);
            EXPECT_FLOAT_EQ(hi.exposureWeight, 1.0f);
            // The ratio is blended as a float and then cut to an integer: 5 and 8 at half strength
            // give 6.
            EXPECT_EQ(hi.gamutBoundaryRatio,
                      static_cast<uint32_t>(a * kLtmScenes[0].gamut + (1 - a) * kLtmScenes[1].gamut));
            EXPECT_EQ(d.Bank().strength[0], static_cast<float>(strength));
        });
    }
}

// At strength 256 the frame contributes nothing to the curves, so whatever changes in the history
// comes from rereading it for the new exposure.
TEST(Ltm53Drv, ChangedExposureRereadsTheHistoryCurves) {
    WithDriver(0, [](ProbeDrv& d, sLTMMetaDataBuffer& b) {
        d.SetIIRStrength(256);
        sLtmFrameMeta m = Frame(0, 1);
        const sCLRProcHITHStat s = Record(kLtmScenes[0]);
        ASSERT_EQ(d.Process(&s, &m, &b), 0);
        const sLtmComputeOutput first = d.HistoryOutput(0);
        m.integrationUs = 20000;  // twice the exposure: the history is read at x / 2
        ASSERT_EQ(d.Process(&s, &m, &b), 0);
        const sLtmComputeOutput& h = d.HistoryOutput(0);
        // Steps of seven give zones 0, 7, 14 and so on to 42, which touches all six rows and
        // several columns.
        for (uint32_t z = 0; z < kZones; z += 7) {
            EXPECT_FLOAT_EQ(h.localCurves[z][32], first.localCurves[z][16]) << z;
            // Point 33 is read at 16.5, halfway between two stored points, which checks the
            // interpolation.
            EXPECT_FLOAT_EQ(h.localCurves[z][33], 0.5f * (first.localCurves[z][16] + first.localCurves[z][17])) << z;
            // The last point is an exception: it keeps its value instead of taking the one at
            // point 32.
            EXPECT_EQ(h.localCurves[z][64], first.localCurves[z][64]) << z;
        }
        // The stored product is the new frame's even though the curves are all history, because
        // those curves now refer to the new exposure. The next comparison has to start from it.
        EXPECT_EQ(h.exposureProduct, 20000u);
    });
}

TEST(Ltm53Drv, ModeTwoPacksTheMeanCurveInEveryZone) {
    WithDriver(1, [](ProbeDrv& d, sLTMMetaDataBuffer& b) {
        d.SetMode(2);
        const sLtmFrameMeta m = Frame(1, 3);
        const sCLRProcHITHStat s = Record(kLtmScenes[1]);
        ASSERT_EQ(d.Process(&s, &m, &b), 0);
        EXPECT_EQ(U32(b, kMode), 2u);
        for (uint32_t z = 0; z < kZones; ++z)
            for (uint32_t i = 0; i < kZonePoints; ++i)
                ASSERT_EQ(ZoneCode(b, z, i), U16(b, kMeanCurve + 2 * i)) << z << " " << i;
        // Points 32 and 16 of the mean curve. A constant curve would make the comparison above
        // pass without proving anything.
        EXPECT_NE(U16(b, kMeanCurve + 64), U16(b, kMeanCurve + 32));
        // This field is the largest second point over the zones. With the same curve in each zone
        // it is simply the mean curve's point 1.
        EXPECT_FLOAT_EQ(F32(b, kSecondMax), d.HistoryOutput(0).meanCurve[1]);
    });
}

TEST(Ltm53Drv, CountdownRunsOnSlotBThenRepeatsTheLockedResult) {
    WithDriver(0, [](ProbeDrv& d, sLTMMetaDataBuffer& b) {
        // Two different scenes alternate through the test, so output that still followed the input
        // would show up.
        const sCLRProcHITHStat s[2] = {Record(kLtmScenes[0]), Record(kLtmScenes[2])};
        const sLtmFrameMeta m = Frame(0, 1);
        ASSERT_EQ(d.Process(&s[0], &m, &b), 0);
        const sLtmComputeOutput a = d.HistoryOutput(0);
        // Three more filtered frames are to run before the lock. The state reads 0 ahead of each
        // of them and turns to locked once the third is done.
        d.SetState(LTM_STATE_LOCK_AFTER, 3);
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(d.State(), 0u) << f;
            ASSERT_EQ(d.Process(&s[(f + 1) % 2], &m, &b), 0);
            EXPECT_EQ(memcmp(&d.HistoryOutput(0), &a, sizeof a), 0) << "slot A untouched, frame " << f;
        }
        EXPECT_EQ(d.State(), static_cast<uint32_t>(LTM_STATE_LOCKED));
        EXPECT_TRUE(d.CapturePending());
        std::vector<uint8_t> locked;
        for (int f = 0; f < 3; ++f) {
            ASSERT_EQ(d.Process(&s[f % 2], &m, &b), 0);
            EXPECT_EQ(b.bytes[kLocked], 1);
            EXPECT_EQ(b.bytes[kAnyValid], 0);  // the locked output's flags are cleared
            // The comparison covers the bytes ahead of the mean curve only. The first locked frame
            // sets the reference and the next two, fed with other statistics, must repeat it.
            std::vector<uint8_t> now(b.bytes, b.bytes + kMeanCurve);
            if (f == 0) locked = now;
            EXPECT_EQ(now, locked) << "frame " << f;
        }
        // Leaving the lock makes the output depend on the statistics again, so the next frame must
        // differ from the locked bytes.
        d.SetState(LTM_STATE_NORMAL, 0);
        ASSERT_EQ(d.Process(&s[1], &m, &b), 0);
        EXPECT_EQ(b.bytes[kLocked], 0);
        EXPECT_NE(std::vector<uint8_t>(b.bytes, b.bytes + kMeanCurve), locked);
    });
}

// Two kinds of frame go past the history: those with noHistory set and those of frame kind 6. Each
// is tried with the other condition off.
TEST(Ltm53Drv, FramesWithoutHistoryNeitherFilterNorCount) {
    WithDriver(0, [](ProbeDrv& d, sLTMMetaDataBuffer& b) {
        const sCLRProcHITHStat s0 = Record(kLtmScenes[0]), s1 = Record(kLtmScenes[1]);
        sLtmFrameMeta m = Frame(0, 1);
        ASSERT_EQ(d.Process(&s0, &m, &b), 0);
        const sLtmComputeOutput a = d.HistoryOutput(0);
        // With a countdown of one, a single counted frame would end it, so reading 1 afterwards
        // shows that neither frame counted.
        d.SetState(LTM_STATE_LOCK_AFTER, 1);
        for (uint32_t kind : {0u, 6u}) {
            m.noHistory = kind == 0;
            m.frameKind = kind;
            ASSERT_EQ(d.Process(&s1, &m, &b), 0);
            EXPECT_EQ(memcmp(&d.HistoryOutput(0), &a, sizeof a), 0) << kind;
            EXPECT_EQ(d.LockCountdown(), 1) << kind;
            // Without filtering, the frame's own output is what gets packed.
            EXPECT_EQ(ZoneCode(b, 20, 32), static_cast<uint16_t>(Code(d.CurrentOutput().localCurves[20][32])));
            // No gamut ratio on a frame without history.
            EXPECT_EQ(d.CurrentInput().gamutBoundaryRatio, kind == 0 ? 0u : kLtmScenes[1].gamut) << kind;
        }
        // A restart keeps slot A, clears B and takes the next frame unfiltered.
        d.ChannelStarted();
        EXPECT_EQ(memcmp(&d.HistoryOutput(0), &a, sizeof a), 0);
        EXPECT_EQ(d.HistoryOutput(1).exposureProduct, 0u);
        m.noHistory = 0;
        m.frameKind = 0;
        ASSERT_EQ(d.Process(&s1, &m, &b), 0);
        // Slot A still holds a result at this point, so it is the restart, not an empty history,
        // that keeps the filter off.
        EXPECT_FALSE(d.BankInUse());
    });
}

// Each case spoils one value and uses a fresh driver, first with nothing to fall back on and then
// after one good frame. The same bad input must fail with -1 in the first situation and return 0
// with the old output in the second.
TEST(Ltm53Drv, UnreadableFramesKeepThePreviousOutput) {
    struct Case {
        const char* what;
        void (*spoil)(sLtmFrameMeta&, sCLRProcHITHStat&);
    } cases[] = {
        {"no total gain down", [](sLtmFrameMeta& m, sCLRProcHITHStat&) { m.totalGainDown = 0.0f; }},
        {"no exposure", [](sLtmFrameMeta& m, sCLRProcHITHStat&) { m.integrationUs = 0; }},
        {"no exposure ratio", [](sLtmFrameMeta& m, sCLRProcHITHStat&) { m.exposureRatio = 0.0f; }},
        {"no hard gain", [](sLtmFrameMeta& m, sCLRProcHITHStat&) { m.hardGain = 0.0f; }},
        {"zones of no width", [](sLtmFrameMeta& m, sCLRProcHITHStat&) { m.zoneGrid.width = 0; }},
        {"zones of no height", [](sLtmFrameMeta& m, sCLRProcHITHStat&) { m.zoneGrid.height = 0; }},
        {"no luma bins", [](sLtmFrameMeta&, sCLRProcHITHStat& s) { s.lumaBins = 0; }},
        {"65 luma bins", [](sLtmFrameMeta&, sCLRProcHITHStat& s) { s.lumaBins = 65; }},
        {"a thumbnail past its rows", [](sLtmFrameMeta&, sCLRProcHITHStat& s) { s.cellHeight = 1; }},
        {"no thumbnail", [](sLtmFrameMeta&, sCLRProcHITHStat& s) { s.thumbnail = nullptr; }},
    };
    for (const Case& c : cases) {
        WithDriver(0, [&](ProbeDrv& d, sLTMMetaDataBuffer& b) {
            sLtmFrameMeta bad = Frame(0, 2);
            // The bad frame carries another scene's statistics, so if it were processed after all,
            // the buffer would change.
            sCLRProcHITHStat badStats = Record(kLtmScenes[1]);
            c.spoil(bad, badStats);
            std::vector<uint8_t> before(b.bytes, b.bytes + sizeof b.bytes);
            EXPECT_EQ(d.Process(&badStats, &bad, &b), -1) << c.what;  // nothing to repeat yet
            // A failed call must not write even part of the buffer, so the whole fill is compared.
            EXPECT_EQ(std::vector<uint8_t>(b.bytes, b.bytes + sizeof b.bytes), before) << c.what;
            EXPECT_EQ(d.RetrieveHistory(&b), -1);
            const sLtmFrameMeta good = Frame(0, 1);
            const sCLRProcHITHStat s = Record(kLtmScenes[0]);
            ASSERT_EQ(d.Process(&s, &good, &b), 0);
            before.assign(b.bytes, b.bytes + sizeof b.bytes);
            const sLtmComputeOutput a = d.HistoryOutput(0);
            EXPECT_EQ(d.Process(&badStats, &bad, &b), 0) << c.what;
            EXPECT_EQ(std::vector<uint8_t>(b.bytes, b.bytes + sizeof b.bytes), before) << c.what;
            // The refused frame must not reach the filter history either, or the next good frame
            // would be blended with it.
            EXPECT_EQ(memcmp(&d.HistoryOutput(0), &a, sizeof a), 0) << c.what;
        });
    }
    // Null statistics, metadata or buffer each give -1. No frame has been processed on this
    // driver, so there is no output to repeat.
    WithDriver(0, [](ProbeDrv& d, sLTMMetaDataBuffer& b) {
        const sLtmFrameMeta m = Frame(0, 1);
        const sCLRProcHITHStat s = Record(kLtmScenes[0]);
        EXPECT_EQ(d.Process(nullptr, &m, &b), -1);
        EXPECT_EQ(d.Process(&s, nullptr, &b), -1);
        EXPECT_EQ(d.Process(&s, &m, nullptr), -1);
    });
}

TEST(Ltm53Drv, SpatialFilterFollowsTheRotationAndPanoramaWeights) {
    WithDriver(0, [](ProbeDrv& d, sLTMMetaDataBuffer& b) {
        // Orientations are now found, and q is still the identity, so zones move only when the
        // test shifts the grid.
        d.found = 0;
        d.PropertyWrite(kPropIIRStrength, 128);
        // The room first: its zones' curves differ, so a zone read from the
        // wrong place shows.
        const sCLRProcHITHStat s0 = Record(kLtmScenes[0]), s1 = Record(kLtmScenes[1]);
        sLtmFrameMeta m = Frame(0, 1);
        ASSERT_EQ(d.Process(&s1, &m, &b), 0);
        // The first frame has no earlier grid to map onto, so the spatial filter starts with the
        // second.
        EXPECT_FALSE(d.SpatialOn());
        const sLtmComputeOutput first = d.HistoryOutput(0);
        ASSERT_EQ(d.Process(&s0, &m, &b), 0);
        // No rotation: every zone centre lands on its own grid point.
        ASSERT_TRUE(d.SpatialOn());
        // Indices 0, 4 and 8 are the diagonal, so this is the identity matrix.
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(d.Homography()[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6) << i;
        for (uint32_t z = 0; z < kZones; ++z) {
            EXPECT_NEAR(d.GridPoints()[z].row, static_cast<float>(z / 8), 1e-4) << z;
            EXPECT_NEAR(d.GridPoints()[z].col, static_cast<float>(z % 8), 1e-4) << z;
            // Strength 128 of 256, the same for all zones as long as the mode is not panorama.
            EXPECT_EQ(d.SpatialWeights()[z], 0.5f);
        }
        const sLtmComputeOutput& cur = d.CurrentOutput();
        for (uint32_t z = 0; z < kZones; ++z)
            EXPECT_NEAR(d.HistoryOutput(0).localCurves[z][30],
                        0.5f * (first.localCurves[z][30] + cur.localCurves[z][30]), 1e-5)
                << z;
        // Half a zone right and down: each history value is the mean of four
        // zones, the last row and column held.
        const sLtmComputeOutput second = d.HistoryOutput(0);
        // 120 and 90 are half of a 240 x 180 zone, so a zone centre lands midway between four
        // history zones, which then count a quarter each.
        m.zoneGrid.x += 120;
        m.zoneGrid.y += 90;
        ASSERT_EQ(d.Process(&s1, &m, &b), 0);
        for (uint32_t z = 0; z < kZones; ++z) {
            // Neighbours past row 5 or column 7 are replaced by the last one. For zone 47 all four
            // are zone 47 itself.
            const uint32_t r0 = z / 8, c0 = z % 8, r1 = r0 < 5 ? r0 + 1 : 5, c1 = c0 < 7 ? c0 + 1 : 7;
            const float hv = 0.25f * (second.localCurves[r0 * 8 + c0][30] + second.localCurves[r0 * 8 + c1][30] +
                                      second.localCurves[r1 * 8 + c0][30] + second.localCurves[r1 * 8 + c1][30]);
            EXPECT_NEAR(d.HistoryOutput(0).localCurves[z][30], 0.5f * hv + 0.5f * d.CurrentOutput().localCurves[z][30],
                        1e-5)
                << z;
        }
        m.zoneGrid.x -= 120;
        m.zoneGrid.y -= 90;
        // The history takes over the grid of each filtered frame, so moving the grid back needs
        // one frame of its own before the panorama step can start from a known place.
        ASSERT_EQ(d.Process(&s1, &m, &b), 0);  // the history's grid back where it was
        // Panorama: the frame's grid two zones right of the history's.
        d.SetMode(4);
        m.zoneGrid.x += 480;
        ASSERT_EQ(d.Process(&s0, &m, &b), 0);
        for (uint32_t z = 0; z < kZones; ++z) {
            const uint32_t row = z / 8, col = z % 8;
            // Shifted by two, column 5 lands on column 7 and is still inside. Column 6 lands one
            // past the edge, giving 1 - 0.02 = 0.98, and column 7 two past it, giving 1.98.
            const float out = col + 2 > 7 ? static_cast<float>(col + 2 - 7) - 0.02f : 0.0f;
            // The top and bottom rows are all or nothing: any overshoot gives 0. Inner rows fade
            // instead, so column 6 keeps 0.02 there and column 7 gets 0.
            const float want = row == 0 || row == 5 ? (out == 0.0f ? 1.0f : 0.0f) : 1.0f - fminf(1.0f, out);
            EXPECT_NEAR(d.SpatialWeights()[z], want, 1e-5) << z;
        }
        // Six columns of six rows at weight 1 make 36. Column 6 adds 0.02 in each of the four
        // inner rows, and the sum is divided by 48 zones, about 0.752.
        EXPECT_NEAR(d.MeanWeight(), (36.0f + 4.0f * 0.02f) / 48.0f, 1e-5);
        // No orientation: spatial filtering is off, time filtering runs.
        d.found = -1;
        d.SetMode(1);
        ASSERT_EQ(d.Process(&s0, &m, &b), 0);
        EXPECT_FALSE(d.SpatialOn());
        EXPECT_TRUE(d.BankInUse());
    });
}

TEST(Ltm53Drv, HomographyNeedsTheLensModel) {
    WithDriver(0, [](ProbeDrv& d, sLTMMetaDataBuffer&) {
        // A quaternion holds half the angle: cos and sin of 22.5 degrees.
        const _sQuaternion q{0.9238795, 0.0, 0.0, 0.3826834};  // 45 degrees about the optical axis
        sLtmFrameMeta m = Frame(0, 1);
        float h[9];
        EXPECT_EQ(d.ComputeHomography(q, m, h), 0);
        // A rotation about the axis keeps the principal point and turns the rest by 45 degrees.
        const float w = h[6] * 960 + h[7] * 540 + h[8];
        EXPECT_NEAR((h[0] * 960 + h[1] * 540 + h[2]) / w, 960.0f, 1e-2);
        EXPECT_NEAR((h[3] * 960 + h[4] * 540 + h[5]) / w, 540.0f, 1e-2);
        // A point 100 pixels right of the centre. After 45 degrees it is still 100 away, with 100
        // / sqrt(2) = 70.71 along each axis. The sign is left open by fabsf, so the direction of
        // the turn is not tested.
        const float x = (h[0] * 1060 + h[1] * 540 + h[2]) / w - 960, y = (h[3] * 1060 + h[4] * 540 + h[5]) / w - 540;
        EXPECT_NEAR(hypotf(x, y), 100.0f, 1e-2);
        EXPECT_NEAR(fabsf(x), 70.7107f, 1e-2);
        // Each lens value is zeroed in turn through a member pointer. The call must fail and still
        // write the identity, so a caller that goes on using h gets no rotation.
        for (auto spoil : {&sLtmFrameMeta::focalPx, &sLtmFrameMeta::centreX, &sLtmFrameMeta::centreY}) {
            sLtmFrameMeta bad = m;
            bad.*spoil = 0.0f;
            EXPECT_EQ(d.ComputeHomography(q, bad, h), -1);
            for (int i = 0; i < 9; ++i) EXPECT_EQ(h[i], i % 4 == 0 ? 1.0f : 0.0f);
        }
        // The warnings name the driver's source, not a build's file.
        EXPECT_EQ(Camera::count("WRN: CLTMDrvLTM53, 1726: pMetaData->distParams.pixEFL <= 0"), 1u);
        EXPECT_EQ(Camera::count("WRN: CLTMDrvLTM53, 1727: pMetaData->distParams.cxyX <= 0"), 1u);
        EXPECT_EQ(Camera::count(".cpp"), 0u);
    });
}

// The driver's own orientation is the motion service's at the frame's
// time stamp (interpolated between samples), none before the oldest
// sample, after the newest or without the service.
class OwnOrientationDrv : public CLTMDrvLTM53 {
public:
    OwnOrientationDrv() : CLTMDrvLTM53(0, "LTMOwn", nullptr) {}
    using CLTMDrvLTM53::GetQuaternionByTs;
};

// Unlike ProbeDrv, this driver keeps the real lookup and only makes it public. Results are
// gathered inside the run and checked after it, starting from values that would fail if the lookup
// never ran.
TEST(Ltm53Drv, OrientationComesFromTheMotionService) {
    Camera cam;
    int without = 0, before = 0, after = 0, at = -1, between = -1;
    // The sevens show whether a failed lookup writes to its output: the three failing calls all
    // share this one quaternion.
    _sQuaternion q{}, mid{}, untouched{7, 7, 7, 7};
    cam.run([&] {
        OwnOrientationDrv d;
        // Must come before the service is constructed, as this is the case without one.
        without = d.GetQuaternionByTs(1500, &untouched);
        CMotionService s("motion", nullptr, 0, 0);
        // Sample a is no rotation and b is 90 degrees about x, since 0.7071 is the cosine and sine
        // of 45 degrees.
        const double a[4] = {1, 0, 0, 0}, b[4] = {0.70710678, 0.70710678, 0, 0};
        for (uint64_t t : {1000u, 2000u}) {
            sMotionDataMeta m{};
            m.receivedTime = t;
            m.packetType = CMotionService::kValidKind;
            memcpy(m.quat, t == 1000 ? a : b, sizeof m.quat);
            s.AddMotionData(&m);
        }
        // One unit outside the samples at either end is already refused, while 2000 exactly, the
        // newest sample, is accepted.
        before = d.GetQuaternionByTs(999, &untouched);
        after = d.GetQuaternionByTs(2001, &untouched);
        at = d.GetQuaternionByTs(2000, &q);
        between = d.GetQuaternionByTs(1500, &mid);
    });
    EXPECT_EQ(without, -1);
    EXPECT_EQ(before, -1);
    EXPECT_EQ(after, -1);
    EXPECT_EQ(untouched.w, 7.0);
    EXPECT_EQ(at, 0);
    EXPECT_NEAR(q.w, 0.70710678, 1e-6);
    EXPECT_NEAR(q.x, 0.70710678, 1e-6);
    EXPECT_EQ(between, 0);
    // Half of the 90-degree turn about x.
    EXPECT_NEAR(mid.w, cos(M_PI / 8), 1e-4);
    EXPECT_NEAR(mid.x, sin(M_PI / 8), 1e-4);
}

TEST(Ltm53Drv, ColourInformationFromTheFrame) {
    WithDriver(0, [](ProbeDrv& d, sLTMMetaDataBuffer& b) {
        const sCLRProcHITHStat s = Record(kLtmScenes[1]);
        sLtmFrameMeta m = Frame(1, 1);
        ASSERT_EQ(d.Process(&s, &m, &b), 0);
        // A reference, so the checks further down see the input of the latest processed frame.
        const sLtmComputeInput& in = d.CurrentInput();
        for (uint32_t i = 0; i < kCcmCells; ++i) ASSERT_NEAR(in.ccmWeightMap[i], kFlashMap[i], 1e-6) << i;
        EXPECT_FLOAT_EQ(in.redGain, 1.2f);
        EXPECT_FLOAT_EQ(in.blueGain, 0.8f);
        EXPECT_EQ(in.ccmWeightStrength, 1.0f);
        EXPECT_EQ(in.ccm[3], -0.375f);
        // Scene 1 comes with its own tenBit setting here, hence gamut10. Tests that pair its
        // statistics with scene 0's metadata expect gamut instead.
        EXPECT_EQ(in.gamutBoundaryRatio, kLtmScenes[1].gamut10);
        // The faces' map on the tiles of the white balance's region, not on
        // the colour grid; the host's strength.
        sCIspFDProcDescr descr{};
        descr.word[kFDCountWord] = 3;
        sCIspFDProcFaceDescr faces[3] = {};
        for (int i = 0; i < 3; ++i)
            faces[i] = {kFaceBoxes[4 * i], kFaceBoxes[4 * i + 1], kFaceBoxes[4 * i + 2], kFaceBoxes[4 * i + 3], 0, {}};
        d.SetFaceData(&descr, faces);
        // With the flash off the map comes from the faces, and the gains come from the ambient
        // values: 2 / 4 gives a red gain of 0.5.
        m.ledFlash = 0;
        m.ccmStrength = 128;
        m.ambientRed = 2.0f;
        m.redReference = 4.0f;
        m.gamutCheck = 0;
        m.colourGrid = {0, 0, 1920, 1080};
        ASSERT_EQ(d.Process(&s, &m, &b), 0);
        for (uint32_t i = 0; i < kCcmCells; ++i) ASSERT_NEAR(in.ccmWeightMap[i], kFaceMap[i], 1e-5) << i;
        // A region too small for a tile gives no weights.
        m.awbTileRegion = {0, 0, 15, 1080};
        ASSERT_EQ(d.Process(&s, &m, &b), 0);
        for (float v : in.ccmWeightMap) ASSERT_EQ(v, 0.0f);
        // Takes effect with the next processed frame. The three checks that follow still read the
        // frame with the narrow region, which loses its weights but keeps its strength and gains.
        m.awbTileRegion = {0, 0, 1935, 1091};
        EXPECT_EQ(in.ccmWeightStrength, 0.5f);
        EXPECT_EQ(in.redGain, 0.5f);
        EXPECT_EQ(in.gamutBoundaryRatio, 0u);
        // Without the spatial correction: no map, no gains, no matrices packed.
        m.spatialCcm = 0;
        ASSERT_EQ(d.Process(&s, &m, &b), 0);
        for (float v : in.ccmWeightMap) ASSERT_EQ(v, 0.0f);
        EXPECT_EQ(in.redGain, 0.0f);
        EXPECT_EQ(in.blueGain, 0.0f);
        EXPECT_EQ(U32(b, kCcmKind), 0u);
        EXPECT_EQ(U16(b, kCcmColsAt), 0);
        // A tile region the frame did not refresh is warned of from debug
        // level 20, the map still built.
        m.spatialCcm = 1;
        m.tileRegionUpdated = 0;
        const char* warning = "WRN: CLTMDrvLTM53, 207: AWB Tile Region is not updated!";
        d.DbgLevelSet(19);
        ASSERT_EQ(d.Process(&s, &m, &b), 0);
        EXPECT_EQ(Camera::count(warning), 0u);
        d.DbgLevelSet(20);
        ASSERT_EQ(d.Process(&s, &m, &b), 0);
        EXPECT_EQ(Camera::count(warning), 1u);
        for (uint32_t i = 0; i < kCcmCells; ++i) ASSERT_NEAR(in.ccmWeightMap[i], kFaceMap[i], 1e-5) << i;
    });
}

// Calls the packing step directly with hand-made values, so rounding and limits can be checked
// without a computation in front.
TEST(Ltm53Drv, BufferEncodingsAtTheirEnds) {
    WithDriver(2, [](ProbeDrv& d, sLTMMetaDataBuffer& b) {
        // make_unique value-initialises both structures, so whatever is not set below is zero.
        auto out = std::make_unique<sLtmComputeOutput>();
        auto in = std::make_unique<sLtmComputeInput>();
        sLtmDriverMetaData md{};
        md.flags = kFlagSpatialCcm;
        md.captureFrameNumber = 0x1234;
        md.frameNumber = 0x1235;
        md.extraFlags = 0xA5;
        md.mode = 1;
        // Indexed by cell, matrix and entry. This one is packed at 2 * (3 * 2 + 1), as the
        // matrices are interleaved, and its code is -1 + 65535 = 65534.
        out->spatialCcm[0][1][2] = -1.0f / 4096.0f;
        // 20 * 4096 = 81920 does not fit in 16 bits. The negative counterpart below gives -81920 +
        // 65535, which is still under zero.
        out->spatialCcm[0][0][0] = 20.0f;   // past 4.12: held
        out->spatialCcm[0][2][0] = -20.0f;  // below: held at 0
        out->spatialCcm[191][2][8] = 1.0f;
        // Does two jobs: it packs as 49151, and as the largest second point of any zone it must
        // also come out in kSecondMax.
        out->localCurves[3][1] = 0.75f;
        out->localCurves[4][5] = 1.5f;   // held at 65535
        out->localCurves[5][5] = -0.1f;  // held at 0
        // 1.5 * 65535 cut to an integer is 98302, and its low 16 bits are 32766.
        out->keyLevel = 1.5f;            // truncated to 16 bits, not held
        // The auxiliary curve has a scale of its own: 0.5 gives 16384, so one is 32768, and 3.0
        // runs past 16 bits and is held.
        out->auxCurve[3] = 0.5f;
        out->auxCurve[4] = 3.0f;
        out->validFlags = kValidAux;
        // Above the largest signed 16-bit value, so the packed lux is held at 32767 rather than
        // turning negative.
        in->sceneLux = 50000.0f;
        in->gamutBoundaryRatio = 7;
        d.AssembleOutputBuffer(*out, *in, md, &b);
        EXPECT_EQ(U16(b, kCcm + 2 * (3 * 2 + 1)), 65534);
        EXPECT_EQ(U16(b, kCcm), 65535);
        EXPECT_EQ(U16(b, kCcm + 4), 0);
        // Cell 191 is row 11, column 15, the last one. Entry 8 of its third matrix ends the table.
        EXPECT_EQ(U16(b, kCcm + 11 * 896 + 15 * 54 + 2 * (3 * 8 + 2)), 4096);
        EXPECT_EQ(ZoneCode(b, 3, 1), 49151);
        EXPECT_EQ(ZoneCode(b, 4, 5), 65535);
        EXPECT_EQ(ZoneCode(b, 5, 5), 0);
        EXPECT_FLOAT_EQ(F32(b, kSecondMax), 0.75f);
        EXPECT_EQ(U16(b, kKey), static_cast<uint16_t>(98302));
        EXPECT_EQ(U16(b, kAuxCurve + 6), 16384);
        EXPECT_EQ(U16(b, kAuxCurve + 8), 65535);
        EXPECT_EQ(b.bytes[kAuxWritten], 1);
        // The low byte is that of the capture frame number, 0x34, and the high byte is extraFlags.
        // The two frame numbers differ by one so that a mix-up would show as 0x35.
        EXPECT_EQ(U16(b, kFrameFlags), 0xA534);
        EXPECT_EQ(U16(b, kFrameFlags + 2), 0);
        EXPECT_EQ(static_cast<int16_t>(U16(b, kLux)), 32767);
        EXPECT_EQ(U16(b, kGamut), 7);
        // The metadata built here names no channel, so the 2 is the one the driver was constructed
        // with.
        EXPECT_EQ(b.bytes[kChannel], 2);
        EXPECT_EQ(U32(b, kFrameNumber), 0x1235u);
        // Kind 1: one matrix, no strides or grid.
        md.flags = kFlagDesaturate;
        // A fresh fill, so leftovers of the first packing cannot pass for new output. The zero
        // strides below are therefore really written.
        memset(&b, 0xCD, sizeof b);
        d.AssembleOutputBuffer(*out, *in, md, &b);
        EXPECT_EQ(U32(b, kCcmKind), 1u);
        EXPECT_EQ(U32(b, kCcmStride), 0u);
        EXPECT_EQ(U16(b, kCcmRowsAt), 0);
        EXPECT_EQ(U16(b, kCcm), 65535);
        // Nine entries of two bytes end at byte 18. Only one plain matrix is stored for this kind,
        // without the interleaved copies.
        EXPECT_EQ(U16(b, kCcm + 18), 0xCDCD);  // only nine entries
        EXPECT_EQ(U16(b, kCcm + 896), 0xCDCD);
    });
}

TEST(Ltm53Drv, TuningAnswersAndTheSmoothedStrength) {
    WithDriver(0, [](ProbeDrv& d, sLTMMetaDataBuffer& b) {
        d.PropertyWrite(kPropSmoothing, 1);
        // The rate has 24 fractional bits: 0x1800000 / 0x1000000 = 1.5.
        d.PropertyWrite(kPropSmoothingRate, 0x1800000);
        uint32_t rate = 0;
        EXPECT_EQ(d.GetTuningParam(1, &rate), 0);
        EXPECT_EQ(rate, 0x1800000u);
        float v = 0.0f;
        EXPECT_EQ(d.GetTuningParam(0, &v), 0);
        EXPECT_EQ(v, 314.0f);
        EXPECT_EQ(d.GetTuningParam(7, &v), -1);
        EXPECT_STREQ(d.Computation() ? "made" : "none", "made");
        const sLtmFrameMeta m = Frame(0, 1);
        const sCLRProcHITHStat s = Record(kLtmScenes[0]);
        ASSERT_EQ(d.Process(&s, &m, &b), 0);
        // 30 frames a second sampled at 1.5 Hz.
        const float f = 1.0f / 30.0f;
        // Works out to about 254.59. The smoothed value is kept beside the plain strength of 192,
        // and it is the smoothed one that is packed, cut to 254.
        EXPECT_NEAR(d.Bank().strength[1], 256.0f * (1.0f - f / (6.0f + f)), 1e-3);
        EXPECT_EQ(d.Bank().strength[0], 192.0f);
        EXPECT_EQ(static_cast<int16_t>(U16(b, kOutputStrength)), 254);
    });
}

TEST(Ltm53Drv, TestStateRunsBothFiltersUnderFixedConditions) {
    WithDriver(0, [](ProbeDrv& d, sLTMMetaDataBuffer& b) {
        d.SetState(LTM_STATE_TEST, 0);
        const sCLRProcHITHStat s = Record(kLtmScenes[2]);
        const sLtmFrameMeta m = Frame(2, 1);
        for (int f = 0; f < 2; ++f) {
            ASSERT_EQ(d.Process(&s, &m, &b), 0);
            EXPECT_TRUE(d.BankInUse()) << f;  // even on the first frame
            EXPECT_TRUE(d.SpatialOn()) << f;  // the conditions give the history its grid
        }
        const sLtmComputeMeta& cm = d.ComputeMeta();
        EXPECT_TRUE(cm.spatialCcmOn && cm.desaturate && cm.digitalFlash && cm.auxCurveOn);
        EXPECT_EQ(cm.encoding, kEncodingHlg);
        EXPECT_EQ(d.CurrentInput().flareMix, 0.5f);
        EXPECT_EQ(U32(b, kZoneGrid), 100u);
        EXPECT_EQ(U32(b, kColourGrid + 8), 200u);
        EXPECT_EQ(b.bytes[kAuxWritten], 1);
        EXPECT_EQ(U16(b, kAuxCurve + 20), 16384);
        EXPECT_FALSE(d.CapturePending());  // captured into slot B
        EXPECT_EQ(d.HistoryMeta(1).zoneGrid.width, 200u);
        // Zone 0's centre (100, 100) in the history's grid from (300, 200) of
        // 150 x 150 zones would be (-2/3, -4/3) unrotated; the fixed
        // orientations move it.
        EXPECT_TRUE(isfinite(d.GridPoints()[0].row) && isfinite(d.GridPoints()[0].col));
        // Without rotation the row would be (100 - 200) / 150, about -0.67. Being clearly away
        // from it shows that the rotation was applied.
        EXPECT_GT(fabsf(d.GridPoints()[0].row + 100.0f / 150.0f), 0.01f);
    });
}

TEST(Ltm53Drv, ModeOverridesOfTheFrame) {
    // Override 0 leaves the mode set on the driver, 1 turns it into mode 3 and 2 into mode 2. Mode
    // 3 brings the flash and desaturation, but a frame without history gets the flash alone, as
    // the third case shows.
    struct Case {
        uint8_t override, noHistory;
        eLTMMode mode;
        int32_t packed;
        bool flash, desaturate;
    } cases[] = {{0, 0, 1, 1, false, false}, {1, 0, 1, 3, true, true}, {1, 1, 1, 3, true, false},
                 {2, 0, 1, 2, false, false}, {0, 0, 3, 3, true, true}, {0, 0, 0, 0, false, false}};
    for (const Case& c : cases) {
        WithDriver(1, [&](ProbeDrv& d, sLTMMetaDataBuffer& b) {
            d.SetMode(c.mode);
            const sCLRProcHITHStat s = Record(kLtmScenes[1]);
            sLtmFrameMeta m = Frame(1, 4);
            m.modeOverride = c.override;
            m.noHistory = c.noHistory;
            ASSERT_EQ(d.Process(&s, &m, &b), 0);
            const sLtmComputeMeta& cm = d.ComputeMeta();
            // The packed mode is the one after the override, not the one given to SetMode.
            EXPECT_EQ(static_cast<int32_t>(U32(b, kMode)), c.packed) << int(c.override) << " " << c.mode;
            EXPECT_EQ(cm.digitalFlash != 0, c.flash) << int(c.override) << " " << c.mode;
            EXPECT_EQ(cm.desaturate != 0, c.desaturate) << int(c.override) << " " << c.mode;
            EXPECT_EQ(cm.bypass != 0, c.packed == 0);
            // Mode 0 bypasses and drops the matrices; the others keep the spatial grid.
            EXPECT_EQ(U32(b, kCcmKind), c.packed == 0 ? (c.desaturate ? 1u : 0u) : 2u);
            // Mode 0 also packs a neutral soft gain of one in place of the frame's.
            EXPECT_EQ(F32(b, kSoftGain), c.packed == 0 ? 1.0f : m.softGain);
        });
    }
}

}  // namespace
}  // namespace camtest
