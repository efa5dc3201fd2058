// The sensor tuning base: the black-level curve upload and its offsets,
// AE table lookups and the defaults each channel kind loads, the HDR
// shadow binding, and the formulas of its answers.
#include "camera/foundation/device/tuning_params.h"

#include "camera/foundation/device/image_sensor.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// These shorten the property ids that the tests write and read back; the sequence of writes
// matters more than the ids, as upload shows.
constexpr uint32_t kEnable = CSensorTuningParam::kPropertyEnable, kCount = CSensorTuningParam::kPropertyCount,
                   kValue = CSensorTuningParam::kPropertyValue;

// Uploads a curve as the count, then the values, then the enable. A point is two values, gain and
// then offset, so {256, -10, 1024, 20} announces 2 points. A negative offset travels as its 32-bit
// two's complement.
void upload(CSensorTuningParam& t, const std::vector<int32_t>& points) {
    t.PropertyWrite(kCount, static_cast<uint32_t>(points.size() / 2));
    for (int32_t v : points) t.PropertyWrite(kValue, static_cast<uint32_t>(v));
    t.PropertyWrite(kEnable, 1);
}

// The frame gain works out as gain * 256 / factor: 640 with factor 256 and 1280 with factor 512
// both stand for 2.5 and must give the same offset.
int32_t offsetAt(const CSensorTuningParam& t, uint32_t gain, uint16_t factor = 256,
                 const sBLCTuningCurvePoint* curve = nullptr) {
    const sMetaDataGains m = {gain, factor};
    return t.BLCOffsetAdjustmentGet(&m, curve);
}

TEST(TuningParams, UploadedCurveInterpolatesTheFrameGain) {
    Camera c;
    std::vector<int32_t> got;
    std::vector<uint32_t> readBack;
    c.run([&] {
        CSensorTuningParam t("Tuning", nullptr);
        upload(t, {256, -10, 1024, 20});
        // 640 lies halfway between the two points, so the answer is -10 + 30 * 384 / 768 = 5. 100
        // lies below the first point and 5000 above the last, and each takes the offset of the
        // nearer end.
        for (uint32_t gain : {640u, 256u, 100u, 1024u, 5000u}) got.push_back(offsetAt(t, gain));
        got.push_back(offsetAt(t, 1280, 512));  // 2.5 again, from another factor
        got.push_back(offsetAt(t, 640, 0));     // no factor: gain 0
        readBack.push_back(t.PropertyRead(kEnable));
        readBack.push_back(t.PropertyRead(kCount));
        // This reads one value more than the four uploaded; past the end the answer is 0.
        for (int i = 0; i < 5; ++i) readBack.push_back(t.PropertyRead(kValue));
    });
    EXPECT_EQ(got, (std::vector<int32_t>{5, -10, -10, 20, 20, 5, -10}));
    EXPECT_EQ(readBack, (std::vector<uint32_t>{1, 2, 256, static_cast<uint32_t>(-10), 1024, 20, 0}));
}

TEST(TuningParams, CurveUploadRefusesWhatDoesNotFit) {
    Camera c;
    // huge starts at 1, so the 0 expected below can only be the object's answer.
    uint16_t huge = 1, whileOn = 0, points = 0;
    bool enabledEmpty = true;
    int32_t offsetAfterOverrun = 0, defaultCurve = 0;
    c.run([&] {
        CSensorTuningParam t("Tuning", nullptr);
        t.PropertyWrite(kEnable, 1);  // nothing uploaded: stays off
        enabledEmpty = t.CustomCurveEnabled();
        t.PropertyWrite(kCount, 0x10000);  // beyond the 16-bit count
        huge = t.CurvePoints();
        t.PropertyWrite(kCount, 2);
        for (uint32_t v : {256u, static_cast<uint32_t>(-10), 1024u, 20u, 9999u, 9999u}) t.PropertyWrite(kValue, v);
        t.PropertyWrite(kEnable, 1);  // the two values past the count were dropped
        points = t.CurvePoints();
        // A gain past the last point answers that point's offset, so 20 shows that neither 9999
        // became part of the curve.
        offsetAfterOverrun = offsetAt(t, 5000);
        t.PropertyWrite(kCount, 1);  // ignored while the curve is on
        whileOn = t.CurvePoints();
        t.PropertyWrite(kEnable, 0);
        const sBLCTuningCurvePoint curve = {7, {256, 512, 768}, {1, 2, 3}};  // count beyond its three points
        // The curve passed in counts now that the uploaded one is off. 5000 is past 768, so the
        // answer is the third offset, 3; going by the count of 7 would read beyond the three
        // points.
        defaultCurve = offsetAt(t, 5000, 256, &curve);
    });
    EXPECT_FALSE(enabledEmpty);
    EXPECT_EQ(huge, 0);
    // 65536 cut to 16 bits is 0 as well, so CurvePoints alone could not tell a refusal from a
    // truncation; the log line can.
    EXPECT_EQ(Camera::count("black-level curve of 65536 points refused"), 1u);
    EXPECT_EQ(points, 2);
    EXPECT_EQ(offsetAfterOverrun, 20);
    EXPECT_EQ(whileOn, 2);
    EXPECT_EQ(defaultCurve, 3);
}

TEST(TuningParams, AETableLookupsAnswerTheStoredDescriptors) {
    // line is a log text expected exactly once, or null where the log is not checked.
    struct Case {
        uint8_t type;
        uint32_t entry;
        uint16_t firstCount, secondCount;
        uint8_t answeredType;
        const char* line;
    };
    // Type 7 is answered with the descriptor of type 2, hence the same counts of 6 and 4 and an
    // answered type of 2. Entries 3 and 14 of type 0 both come back empty, but a log line is
    // checked for 14 alone.
    const Case cases[] = {
        {3, 0, 0, 0, 3, "ERROR: 0x0 tableType=0, expected CAE_TABLE_CUSTOM_AE=4"},
        {1, 4, 0, 0, 1, "SHOULD NOT HAPPEN"},
        {2, 4, 6, 4, 2, nullptr},
        {14, 4, 3, 2, 14, nullptr},
        {7, 4, 6, 4, 2, "WARNING: Unsupported tableType=7"},
        {0, 0, 9, 0, 0, nullptr},
        {0, 5, 2, 2, 0, nullptr},
        {0, 14, 0, 0, 0, "CAE_TABLE_240_60Hz is deprecated in >=Lisko"},
        {0, 3, 0, 0, 0, nullptr},
    };
    for (const Case& k : cases) {
        Camera c;
        sAETableDescr d{};
        c.run([&] {
            CSensorTuningParam t("Tuning", nullptr);
            d = t.AETables(k.type, k.entry);
        });
        // The trace number packs both keys: type 14 with entry 4 shows as 1404.
        SCOPED_TRACE(int(k.type) * 100 + int(k.entry));
        EXPECT_EQ(d.firstCount, k.firstCount);
        EXPECT_EQ(d.secondCount, k.secondCount);
        EXPECT_EQ(d.type, k.answeredType);
        // A descriptor has a table pointer exactly when its first count is not zero.
        EXPECT_EQ(d.first == nullptr, k.firstCount == 0);
        if (k.line) {
            EXPECT_EQ(Camera::count(k.line), 1u);
        }
    }
}

TEST(TuningParams, EntryTenAnswersTheFixedTable) {
    Camera c;
    sAETableDescr d{};
    c.run([&] {
        CSensorTuningParam t("Tuning", nullptr);
        d = t.AETables(0, 10);
    });
    ASSERT_EQ(d.firstCount, 2);
    // Gains count 256 as 1.0. The gain falls from 4.0 to 1.0 while the exposure grows from 8.333
    // ms to 33.333 ms, so both rows come to nearly the same total.
    EXPECT_EQ(d.first[0].exposureNs, 8333000u);
    EXPECT_EQ(d.first[0].gain, 4u * 256);
    EXPECT_EQ(d.first[1].exposureNs, 33333000u);
    EXPECT_EQ(d.first[1].gain, 256u);
    EXPECT_EQ(d.word, 255u);
}

TEST(TuningParams, ChannelKindsLoadTheirDefaultsOnce) {
    struct Case {
        uint8_t kind;
        // What AEDefaultsLoaded must answer: the kind whose defaults were loaded, or 255 for kind
        // 0, which stays on the set already there.
        uint32_t marker;
        float sifr;
        uint32_t type3Gain2;  // third gain of the type-3 table
        uint16_t type2Count;
        const char* line;
    };
    const Case cases[] = {
        {1, 1, 0.9333f, 256 * 256, 8, "0x0 not set, loading Tele's as default"},
        {2, 2, 1.0667f, 128 * 256, 6, "0x0 not set, loading FFC's as default"},
        {4, 4, 0.8f, 256 * 256, 7, "0x0 not set, loading SuperWide's as default"},
        {0, 255, 1.0667f, 256 * 256, 6, "0x0 not set, using already loaded Wide's as default"},
    };
    for (const Case& k : cases) {
        // Each kind gets its own Camera. The same texts are counted with the same expected numbers
        // in each round, so the log has to start empty every time.
        Camera c;
        uint32_t marker = 0;
        float sifr = 0;
        sAETableDescr type3{}, type2{};
        sHDRShadowTuning hdr{};
        c.run([&] {
            CSensorTuningParam t("Tuning", nullptr);
            // The kind is bound twice on purpose, since one bind could not show that the second
            // leaves the loaded defaults alone.
            t.SetChannel(k.kind);
            t.SetChannel(k.kind);
            marker = t.AEDefaultsLoaded();
            sifr = t.SifrTurnOffEITforUBPreview();
            type3 = t.AETables(3, 4);
            type2 = t.AETables(2, 4);
            t.getHDRShadowTuning(&hdr);
        });
        SCOPED_TRACE(k.line);
        EXPECT_EQ(marker, k.marker);
        EXPECT_FLOAT_EQ(sifr, k.sifr);
        EXPECT_EQ(type3.first[2].gain, k.type3Gain2);
        EXPECT_EQ(type2.firstCount, k.type2Count);
        // The load happens once; the wide kind logs each time it binds.
        EXPECT_EQ(Camera::count(std::string("AE Table Tuning for sensor ") + k.line), k.kind == 0 ? 2u : 1u);
        // Two are expected over the two binds, while the HDR line below may appear just once.
        EXPECT_EQ(Camera::count("is not marked as tuned, tuned for ch="), 2u);
        EXPECT_EQ(Camera::count("HDR shadow Tuning for sensor 0x0 is not marked as tuned"), 1u);
        EXPECT_EQ(hdr.filled, 1);
        // The next test expects such a line without calling getHDRShadowTuning, so binding is
        // enough to log it, and the second bind must not add another.
        EXPECT_EQ(Camera::count("HDR tuning (0x0): filled=1 sensorTuning=0x0"), 1u);
    }
}

TEST(TuningParams, HdrShadowTunedForAnotherSensorIsReported) {
    // A sensor whose AE tables count as tuned while its HDR shadow data carries another sensor's
    // id. The members are set in the constructor because SetChannel judges them as it binds.
    struct Tuned : CSensorTuningParam {
        Tuned() : CSensorTuningParam("Tuned", nullptr) {
            mAETablesTuned = 1;
            mInfo.sensorId = 0x556;
            mHdrShadow.filled = 1;
            mHdrShadow.sensorTuning = 0x357;
        }
    };
    Camera c;
    uint32_t marker = 0;
    c.run([&] {
        Tuned t;
        t.SetChannel(1);
        marker = t.AEDefaultsLoaded();
    });
    EXPECT_EQ(marker, 255u);  // its own tables are tuned
    EXPECT_EQ(Camera::count("AE Table Tuning"), 0u);
    EXPECT_EQ(Camera::count("HDR shadow tuning is not specific for this sensor 0x556, using tuning from 0x357"), 1u);
    // The other sensor's data stays in use: the bind reports it but leaves the id at 0x357.
    EXPECT_EQ(Camera::count("HDR tuning (0x556): filled=1 sensorTuning=0x357"), 1u);
}

TEST(TuningParams, FormulasOfTheAnswers) {
    Camera c;
    uint8_t ctf[4] = {}, ctfLow[4] = {}, dpc[6] = {}, mode = 9;
    sCLRProcNFConfig strong{}, scaled{};
    uint16_t curve[CSensorTuningParam::kNfCurvePoints] = {};
    uint32_t maxDg = 0, cap = 0, bias = 0, wide = 0;
    c.run([&] {
        CSensorTuningParam t("Tuning", nullptr);
        t.CTFScaleFactorGet(false, 1000, &ctf[0], &ctf[1], &ctf[2], &ctf[3]);
        t.CTFScaleFactorGet(false, 64, &ctfLow[0], &ctfLow[1], &ctfLow[2], &ctfLow[3]);
        // The first call stays within every limit and answers 1. Each later one breaks a single
        // condition, and that is enough for 2: the first argument reaches 1536, the second 257,
        // the fourth drops to 4, the fifth passes 66667, and the third is 65535.
        t.DPCSettings(1535, 256, 10, 5, 66667, &dpc[0]);
        t.DPCSettings(1536, 256, 10, 5, 66667, &dpc[1]);
        t.DPCSettings(100, 257, 10, 5, 100, &dpc[2]);
        t.DPCSettings(100, 100, 10, 4, 100, &dpc[3]);
        t.DPCSettings(100, 100, 10, 5, 66668, &dpc[4]);
        t.DPCSettings(1535, 256, 65535, 5, 100, &dpc[5]);
        t.NFSetting(300, true, true, &strong, &mode, curve);
        // Both calls write the same mode and curve, so the checks below see the results for gain
        // 512.
        t.NFSetting(512, false, true, &scaled, &mode, curve);
        t.MaxDG(&maxDg);
        t.MaxGainCap(0, &cap);
        t.ZeroBiasGet(&bias, &wide);
    });
    EXPECT_EQ(std::vector<uint8_t>(ctf, ctf + 4), (std::vector<uint8_t>{48, 36, 48, 36}));
    EXPECT_EQ(std::vector<uint8_t>(ctfLow, ctfLow + 4), (std::vector<uint8_t>{8, 6, 8, 6}));
    EXPECT_EQ(std::vector<uint8_t>(dpc, dpc + 6), (std::vector<uint8_t>{1, 2, 2, 2, 2, 2}));
    EXPECT_EQ(std::vector<uint16_t>(strong.values, strong.values + 10),
              (std::vector<uint16_t>{0, 1536, 512, 512, 512, 1, 1024, 1024, 0, 1}));
    EXPECT_EQ(std::vector<uint16_t>(scaled.values, scaled.values + 10),
              (std::vector<uint16_t>{0, 1432, 1432, 614, 512, 1, 1432, 1024, 0, 0}));
    EXPECT_EQ(mode, 1);  // ((512 - 256) * 171 + 32768) >> 16
    // The curve is not one straight line: it drops by 128 over each of the first two 16-point
    // stretches, then by 512 over the next 32 points.
    EXPECT_EQ(curve[0], 1024);
    EXPECT_EQ(curve[16], 896);
    EXPECT_EQ(curve[32], 768);
    EXPECT_EQ(curve[64], 256);
    EXPECT_EQ(maxDg, 256u);
    EXPECT_EQ(cap, 4096u);
    EXPECT_EQ(bias, 512u);
    // 0x1FE00 is 130560, the bias of 512 times 255.
    EXPECT_EQ(wide, 0x1FE00u);
}

}  // namespace
}  // namespace camtest
