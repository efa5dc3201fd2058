// Zoom records and the frame's geometry on one filter without a task: a
// record with a bad field is refused whole with a line; the readout region
// and raw crop are clamped into the configured frame, even; the sensor is
// told its readout window on the stream's first frame and when the region
// changes; the processing-window service gets each applied set. Then the
// calibration's principal point and the script line parser.
#include <string.h>

#include <string>
#include <vector>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {
namespace {

using Rect = CImageCaptureCore::sWindowRect;

// A sensor with a split readout: it records the readout windows and skip
// intervals it is told; mode 0's readout offset is 8 columns and 16 rows
// and its digital crop 4 rows.
struct SplitSensor : CImageSensorDummy {
    SplitSensor() : CImageSensorDummy("Split", nullptr) {}
    uint32_t IsSifrOnGet() const override { return split; }
    void ReadOutSizeSet(uint16_t first, uint16_t last) override { windows.push_back({first, last}); }
    void ReadOutOffsetGet(int32_t, uint16_t* x, uint16_t* y) const override { *x = 8, *y = 16; }
    void SensorDigitalCropGet(uint16_t* x, uint16_t* y) const override { *x = 0, *y = 4; }
    void FrameSkipIntervalSet(uint32_t n) override { skips.push_back(n); }
    struct Window {
        uint16_t first, last;
        bool operator==(const Window&) const = default;
    };
    std::vector<Window> windows;
    std::vector<uint32_t> skips;
    uint32_t split = 1;
};

// A sensor with a split phase-detection readout: the crops it is given
// and the enables and luminance-output switches it is asked for.
struct SplitPDSensor : CImageSensorDummy {
    SplitPDSensor() : CImageSensorDummy("SplitPD", nullptr) {}
    uint32_t SplitPDCropSet(uint32_t x, uint32_t y, uint32_t w, uint32_t h) override {
        crops.push_back({x, y, w, h});
        return 0;
    }
    uint32_t SplitPDEnable(bool v) override { return on = v, calls.push_back(v ? "on" : "off"), 0; }
    uint32_t SplitPDLumiOutEnable(bool) override { return calls.push_back("luma"), 0; }
    uint32_t SplitPDOnGet() const override { return on; }
    std::vector<Rect> crops;
    std::vector<std::string> calls;
    bool on = false;
};

struct ZoomFilter : CImageCaptureCoreRidez {
    ZoomFilter() : CImageCaptureCoreRidez("TestIC", nullptr, 50, 4, nullptr, false) {
        mInputWidth = 640;
        mInputHeight = 480;
        mCrop = {0, 0, 640, 480};
        mDbgLevel = kDbgLevelError;
        InitProcWindow(640, 480);
    }
    using CImageCaptureCore::mDbgLevel;
    void Use(CImageSensor* s) { mSensor = s; }
    void Stream() { mStreamingStarted = true; }
    // The next frame is armed: it takes the crop.
    void Arm() { UpdateZoomParamForSif(); }
    uint16_t OutputWidth() const { return mOutputWidth; }
    uint16_t OutputHeight() const { return mOutputHeight; }
    void FrameSkip(uint32_t n) { PropertyAccess(0x509, n, true); }
    void SideBands(bool on) { mFeatureFlags = on ? kFeatureImage | kFeatureThirdSideBand : kFeatureImage; }
    void SplitPDActive(bool on) { mSplitPDActive = on; }
};

// A zoom record with the readout region (section 0) and raw crop
// (section 1) valid.
struct Zoom {
    uint8_t z[CImageCaptureCore::kZoomParamBytes] = {};
    Zoom& Put(size_t at, const Rect& r) {
        memcpy(z + at, &r, sizeof r);
        return *this;
    }
    Zoom& PutSize(size_t at, uint32_t width, uint32_t height) {
        const uint32_t s[2] = {width, height};
        memcpy(z + at, s, sizeof s);
        return *this;
    }
    Zoom& Region(const Rect& r) {
        z[0] = 1;
        return Put(12, r);
    }
    Zoom& Raw(const Rect& r) {
        z[1] = 1;
        return Put(28, r);
    }
};

bool Same(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Refused whole, with a line: an empty readout region, raw crop or
// front-end window, any window past the 14-bit extent (a sum that would
// wrap included), a missing record. The later stages' windows may be unset.
TEST(CaptureZoom, ARecordWithABadFieldIsRefusedWholeWithALine) {
    struct Case {
        const char* what;
        uint32_t section;
        size_t at;
        Rect r;
        bool refused;
    } cases[] = {
        {"empty readout region", 0, 12, {0, 0, 0, 480}, true},
        {"empty raw crop", 1, 28, {0, 0, 640, 0}, true},
        {"empty front-end window", 2, 44, {0, 0, 0, 0}, true},
        {"readout region past the extent", 0, 12, {16000, 0, 640, 480}, true},
        {"a wrapping back-end window", 3, 68 + 16, {0xFFFFFFF0u, 0, 0x20, 8}, true},
        {"a back-end output past the extent", 3, 244, {0, 0x3000, 8, 0x1000}, true},
        {"a YCC window past the extent", 4, 188, {0, 0, 0x4000, 8}, true},
        {"a back-end output size past the extent", 6, 116 + 8, {0x4000, 2, 0, 0}, true},
        {"an unset capture window", 3, 68 + 32, {0, 0, 0, 0}, false},
        {"a window to the extent's end", 2, 44, {0x3FFE, 0, 1, 0x3FFF}, false},
    };
    for (const Case& k : cases) {
        Camera c;
        c.run([&] {
            ZoomFilter f;
            Zoom zoom;
            zoom.Region({0, 0, 640, 480}).Raw({0, 0, 320, 240});
            zoom.z[k.section] = 1;
            zoom.Put(k.at, k.r);
            EXPECT_EQ(f.ProcessZoomUpdate(zoom.z), k.refused ? -1 : 0) << k.what;
            EXPECT_EQ(f.ZoomRect(1).width, k.refused ? 640u : 320u) << k.what;
            EXPECT_EQ(Camera::count("zoom record refused"), k.refused ? 1u : 0u) << k.what;
        });
    }
    Camera c;
    c.run([&] {
        ZoomFilter f;
        EXPECT_EQ(f.ProcessZoomUpdate(nullptr), -1);
        // A record kept for the start is checked before it is kept.
        Zoom zoom;
        zoom.Region({0, 0, 0, 0}).z[CImageCaptureCore::kZoomKeepForStartAt] = 1;
        EXPECT_EQ(f.ProcessZoomUpdate(zoom.z), -1);
        EXPECT_FALSE(f.SyncZoomPending());
        EXPECT_EQ(Camera::count("zoom record refused"), 2u);
    });
}

// The readout region lies in the configured 640 x 480 frame, the raw crop
// in the region; origins and sizes even, at least a Bayer quad. The next
// armed frame takes the crop as its raw output.
TEST(CaptureZoom, WindowsAreClampedIntoTheReadoutAndMadeEven) {
    struct Case {
        const char* what;
        Rect region, raw, wantRegion, wantCrop;
    } cases[] = {
        {"the whole frame", {0, 0, 640, 480}, {0, 0, 640, 480}, {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"a centred half", {160, 120, 320, 240}, {0, 0, 320, 240}, {160, 120, 320, 240}, {160, 120, 320, 240}},
        {"a raw crop in the region", {100, 50, 400, 300}, {20, 10, 200, 100}, {100, 50, 400, 300}, {120, 60, 200, 100}},
        {"odd origin and size", {63, 31, 321, 241}, {1, 3, 99, 51}, {62, 30, 320, 240}, {62, 32, 98, 50}},
        {"past the frame's end", {600, 400, 200, 200}, {0, 0, 640, 480}, {600, 400, 40, 80}, {600, 400, 40, 80}},
        {"an origin outside", {700, 500, 100, 100}, {0, 0, 8, 8}, {638, 478, 2, 2}, {638, 478, 2, 2}},
        {"a raw crop past the region", {0, 0, 320, 240}, {100, 100, 640, 480}, {0, 0, 320, 240}, {100, 100, 220, 140}},
        {"a one-pixel crop", {0, 0, 640, 480}, {5, 5, 1, 1}, {0, 0, 640, 480}, {4, 4, 2, 2}},
    };
    for (const Case& k : cases) {
        Camera c;
        c.run([&] {
            ZoomFilter f;
            f.Stream();
            Zoom zoom;
            ASSERT_EQ(f.ProcessZoomUpdate(zoom.Region(k.region).Raw(k.raw).z), 0) << k.what;
            f.UpdateSensorParams();
            // Set at the sync, taken by the frame armed next.
            EXPECT_EQ(f.Crop().width, 640u) << k.what;
            f.Arm();
            EXPECT_TRUE(Same(f.ReadoutRegion(), k.wantRegion)) << k.what;
            const sBTRect& crop = f.Crop();
            EXPECT_TRUE(Same({crop.x, crop.y, crop.width, crop.height}, k.wantCrop))
                << k.what << ": " << crop.x << "," << crop.y << " " << crop.width << "x" << crop.height;
            EXPECT_EQ(f.OutputWidth(), k.wantCrop.width) << k.what;
            EXPECT_EQ(f.OutputHeight(), k.wantCrop.height) << k.what;
            EXPECT_EQ(f.ZoomPending(), 0u) << k.what;
        });
    }
}

// The split readout's window is told on the stream's first frame whatever
// is pending, then only when the region changes; rows in the sensor's
// coordinates (offset 16 in, digital crop 4 out). A sensor without the
// split readout is told nothing. A frame-skip interval reaches the sensor
// once, at the next sync.
TEST(CaptureZoom, TheSensorsReadoutWindowFollowsTheRegion) {
    Camera c;
    c.run([&] {
        SplitSensor s;
        ZoomFilter f;
        f.Use(&s);
        f.Stream();
        f.UpdateSensorParams();
        EXPECT_EQ(s.windows, (std::vector<SplitSensor::Window>{{12, 495}}));
        f.UpdateSensorParams();
        Zoom zoom;
        f.ProcessZoomUpdate(zoom.Raw({10, 10, 100, 100}).z);
        f.UpdateSensorParams();
        EXPECT_EQ(s.windows.size(), 1u);  // the raw crop alone
        f.ProcessZoomUpdate(Zoom().Region({0, 100, 640, 200}).z);
        f.UpdateSensorParams();
        EXPECT_EQ(s.windows.back(), (SplitSensor::Window{112, 315}));
        EXPECT_EQ(s.windows.size(), 2u);
        f.FrameSkip(3);
        f.UpdateSensorParams();
        f.UpdateSensorParams();
        EXPECT_EQ(s.skips, (std::vector<uint32_t>{3}));

        SplitSensor plain;
        plain.split = 0;
        ZoomFilter g;
        g.Use(&plain);
        g.Stream();
        g.ProcessZoomUpdate(Zoom().Region({0, 100, 640, 200}).z);
        g.UpdateSensorParams();
        EXPECT_TRUE(plain.windows.empty());
        g.Use(nullptr);
        f.Use(nullptr);
    });
}

// Each applied set reaches the processing-window service with its frame,
// the readout region and the raw crop in it, the later stages' windows,
// the pyramid's as the first back-end output's. Sizes by the service's
// numbering: 0 the absolute frame, 1 the front end's output, 2-4 the back
// end's three, 8 the face window's. Nothing is applied before the stream
// runs.
TEST(CaptureZoom, TheServiceGetsEachAppliedWindowSet) {
    Camera c;
    c.run([&] {
        CProcWindowService service("ProcWin", nullptr, 6);
        ZoomFilter f;  // its windows start as the whole frame
        EXPECT_EQ(service.InputCrop(4).height, 480u);
        EXPECT_EQ(service.SensorCfg(4).width, 640u);
        Zoom zoom;
        zoom.Region({64, 32, 320, 240}).Raw({16, 8, 160, 120});
        zoom.z[2] = zoom.z[5] = zoom.z[6] = 1;
        zoom.Put(44, {0, 0, 160, 120}).PutSize(60, 80, 60);                        // front end: crop, output
        zoom.Put(220, {1, 2, 30, 40}).PutSize(236, 24, 32);                        // face: window, output
        zoom.PutSize(116, 320, 240).PutSize(124, 200, 100).PutSize(132, 100, 50);  // back end's outputs
        const uint32_t sequence = 77;
        memcpy(zoom.z + 300, &sequence, 4);
        f.ProcessZoomUpdate(zoom.z);
        f.UpdateSensorParams();
        EXPECT_EQ(service.Sets(4), 0u);
        f.Stream();
        f.UpdateSensorParams();
        ASSERT_EQ(service.Sets(4), 1u);
        const CProcWindowService::sWindowSet& w = service.Windows(4);
        EXPECT_EQ(w.rects[0].x, 64u);
        EXPECT_EQ(w.rects[1].x, 16u);
        EXPECT_EQ(w.rects[1].width, 160u);
        EXPECT_EQ(w.rects[9].height, 40u);
        using Size = std::vector<uint32_t>;
        const Size sizes[] = {{640, 480}, {80, 60}, {320, 240}, {200, 100}, {100, 50}};
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(Size({w.sizes[i].width, w.sizes[i].height}), sizes[i]) << "size " << i;
        EXPECT_EQ(Size({w.sizes[8].width, w.sizes[8].height}), Size({24, 32}));
        // The pyramid's window is algorithm control's to record.
        EXPECT_EQ(w.rectMask, 0x83BFu);
        EXPECT_EQ(w.sizeMask, 0x11Fu);
        EXPECT_EQ(f.ZoomSequence(), 77u);
        f.UpdateSensorParams();
        EXPECT_EQ(service.Sets(4), 1u);  // nothing new
    });
}

// The calibration's point in the current configuration: moved by the two
// configurations' readout offsets at the calibration's scale (the dummy's
// unbinned 4032 x 3024 mode, 32 columns in, is the calibrated one; its
// 640 x 480 mode none). A calibration of no scale gives no point.
TEST(CaptureCalibration, ThePrincipalPointFollowsTheConfiguration) {
    struct Case {
        double scale;
        bool valid;
        double x, y;
    } cases[] = {{1.0, true, 2048, 1512}, {2.0, true, 1040, 756}, {0.0, false, 0, 0}};
    for (const Case& k : cases) {
        Camera c;
        c.run([&] {
            ZoomFilter f;
            f.mDbgLevel = kDbgLevelWarning;
            f.Use(f.DummySensor());
            uint8_t p[160] = {4};
            const uint32_t size[2] = {4032, 3024};
            const double values[4] = {2016, 1512, k.scale, 7};
            memcpy(p + 16, size, sizeof size);
            memcpy(p + 24, values, sizeof values);
            EXPECT_EQ(f.CmdProcessor(199, 60, 0, p), 0);
            EXPECT_EQ(f.CalibrationConfig(), 2);
            uint8_t q[160] = {4};
            EXPECT_EQ(f.CmdProcessor(4, 60, 0, q), 0);  // configuration 0
            double x = -1, y = -1, second = -1;
            EXPECT_EQ(f.CalibratedPoint(&x, &y, &second), k.valid) << k.scale;
            if (k.valid) {
                EXPECT_DOUBLE_EQ(x, k.x) << k.scale;
                EXPECT_DOUBLE_EQ(y, k.y) << k.scale;
                EXPECT_DOUBLE_EQ(second, 7.0);
            } else {
                EXPECT_GE(Camera::count("no point"), 1u);
            }
            f.Use(nullptr);
        });
    }
}

// Binned by 2, defects that differ only in the lowest bit of x or y are
// one; the table is sorted by row, then column, its count and size follow;
// entries past its byte size are not read, an empty table stays. The
// table's lines are cleaned for the engine, so it runs on a core.
TEST(CaptureDefects, BinningByTwoMergesNeighboursAndSorts) {
    Camera c;
    c.run([&] {
        auto entry = [](uint32_t x, uint32_t y) { return y << 13 | x; };
        uint32_t e[7] = {entry(10, 20), entry(11, 20), entry(10, 21),   entry(4, 2),
                         entry(100, 0), entry(7, 7),   entry(3000, 900)};
        sSensorStaticDefectTable t = {e, 6 * 4, 7};  // the seventh lies past the size
        CImageCaptureCore::UpdateDPCForSIFBinning(&t);
        EXPECT_EQ(t.count, 4u);
        EXPECT_EQ(t.bytes, 16u);
        const uint32_t want[4] = {entry(50, 0), entry(2, 1), entry(3, 3), entry(5, 10)};
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(e[i], want[i]) << i;
        EXPECT_EQ(e[6], entry(3000, 900));
        sSensorStaticDefectTable none = {e, 0, 0};
        CImageCaptureCore::UpdateDPCForSIFBinning(&none);
        EXPECT_EQ(none.bytes, 0u);
        EXPECT_EQ(e[0], entry(50, 0));
        CImageCaptureCore::UpdateDPCForSIFBinning(nullptr);
    });
}

// The diagnostics name the channel and each device attached, and stand
// without any.
TEST(CaptureInfo, TheDiagnosticsNameTheChannelAndItsDevices) {
    Camera c;
    c.run([&] {
        ZoomFilter f;
        f.Info();
        f.DMAInfo(0);
        EXPECT_EQ(Camera::count("  Channel = 4 SIF 4 frameSkippingInterval 1"), 1u);
        EXPECT_EQ(Camera::count("  intCollectDMA = 0x0, intCollectedDMA = 0x0\n"), 1u);
        EXPECT_EQ(Camera::count("  intCollectDMASideBand = 0x0, intCollectedDMASideBand = 0x0\n"), 1u);
        EXPECT_EQ(Camera::count("  Image sensor = "), 0u);
        f.Use(f.DummySensor());
        f.Info();
        EXPECT_EQ(Camera::count("  Image sensor = "), 1u);
        EXPECT_EQ(Camera::count("  Meta data section 29 enabled."), 2u);
        f.Use(nullptr);
    });
}

// A script line: blanks and tabs first, '#' or '/' a comment; the number
// of values read, whether the line ends right after the last or a blank
// follows it; decimals with one point and a leading sign.
TEST(CaptureScript, ALineGivesTheValuesItHolds) {
    struct Case {
        const char* line;
        int count, mode, result;
        int32_t ints[3];
        float floats[3];
    } cases[] = {
        {"# 1 2 3", 3, 0, 0, {}, {}},
        {"  // 1", 3, 0, 0, {}, {}},
        {"1 2 3", 3, 0, 3, {1, 2, 3}, {}},
        {"1 2 3 ", 3, 0, 3, {1, 2, 3}, {}},
        {"\t 10\t-2  0x1F 9", 3, 0, 3, {10, -2, 31}, {}},
        {"1 2", 3, 0, 2, {1, 2, 0}, {}},
        {"   ", 3, 0, 0, {}, {}},
        {"1 2 3", 0, 0, 0, {}, {}},
        {"1.5 -0.25 --3.", 3, 10, 3, {}, {1.5f, -0.25f, -3.0f}},
        {"1.2.3 4", 2, 10, 2, {}, {1.2f, 4.0f}},
        {"a b c", 3, 7, 3, {}, {}},
    };
    for (const Case& k : cases) {
        union {
            int32_t i[3];
            float f[3];
        } v = {};
        EXPECT_EQ(CImageCaptureCore::ParseScriptCmd(k.line, &v, k.count, k.mode), k.result) << k.line;
        for (int i = 0; i < 3; ++i) {
            if (k.mode == 0) {
                EXPECT_EQ(v.i[i], k.ints[i]) << k.line << " " << i;
            } else if (k.mode == 10) {
                EXPECT_FLOAT_EQ(v.f[i], k.floats[i]) << k.line << " " << i;
            }
        }
    }
    EXPECT_EQ(CImageCaptureCore::ParseScriptCmd(nullptr, nullptr, 3, 0), 0);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A sensor whose optical black the test sets: the four colours and the
// combined value of the first reading, the second reading twice that;
// with its split readout on, the effective area's black three times the
// level plus the colour.
struct BlackSensor : CImageSensorDummy {
    BlackSensor() : CImageSensorDummy("Black", nullptr) {}
    void ReadBlackLevel(uint32_t* first, uint32_t* second) const override {
        for (uint32_t i = 0; i < 5; ++i) first[i] = level + i, second[i] = 2 * level;
    }
    void ReadEVMBlackLevel(uint32_t* levels) const override {
        for (uint32_t i = 0; i < 5; ++i) levels[i] = 3 * level + i;
    }
    uint32_t IsSifrOnGet() const override { return split; }
    uint32_t level = 0, split = 0;
};

struct BlackFilter : ZoomFilter {
    explicit BlackFilter(CBuffer* frame, CBuffer* host) {
        mMetaBufDone = frame;
        mHostMetaBuf = host;
        mPixelFormat = 1;  // RAW10: the averages at twice the readings
    }
    ~BlackFilter() override { mMetaBufDone = mHostMetaBuf = nullptr; }
    void ClampOff(bool off) { mBlackClampOff = off; }
    // One frame's rising sync with its gain and reading.
    void Sync(BlackSensor& s, uint32_t level, uint16_t gain) {
        s.level = level;
        static_cast<sMetaData*>(mMetaBufDone->BlockAddress(0))->analogGain = gain;
        ComputeBLC();
    }
};

// Runs `body` with a frame record and a host-metadata buffer of their own.
template <typename F>
void WithBlackBuffers(F body) {
    Camera c;
    c.run([&] {
        const unsigned long recordBytes = sizeof(sMetaData), hostBytes = 32768, a = 64, z = 0;
        CBufferPoolStatic records("Meta", nullptr, 1, 1, &recordBytes, &a, &z);
        CBufferPoolStatic hosts("Host", nullptr, 1, 1, &hostBytes, &a, &z);
        CBuffer* record = records.Get(0);
        CBuffer* host = hosts.Get(0);
        body(record, host, static_cast<sMetaData*>(record->BlockAddress(0)));
        record->Release(false, false);
        host->Release(false, false);
    });
}

// With the sensor's clamp off the frame's black is the average of the last
// 64 readings (of 65 frames, the first left out), restarted by a gain jump
// of more than 1.2x (not by a smaller one); with the clamp on only the
// readings reach the host metadata and the average is 0. The range gain
// stretches what lies above the black; a black past the top leaves none.
TEST(CaptureBlack, TheAverageFollowsTheLastFramesAndRestartsAtAGainJump) {
    WithBlackBuffers([&](CBuffer* record, CBuffer* host, sMetaData* m) {
        BlackSensor s;
        {
            BlackFilter f(record, host);
            f.Use(&s);
            f.ClampOff(true);
            s.split = 1;
            for (uint32_t n = 1; n <= 65; ++n) f.Sync(s, n, 256);
            // The combined value (one for all), level + 4: of the last 64
            // (n + 4) x 2 = 75 (74 over all 65); the split readout's
            // (3n + 4) x 2 = 209; then the current readings, (65 + 4) x 2
            // and (195 + 4) x 2.
            EXPECT_EQ(m->blackLevels[0][0], 75);
            EXPECT_EQ(m->blackLevels[1][3], 209);
            EXPECT_EQ(m->blackLevels[2][2], 138);
            EXPECT_EQ(m->blackLevels[3][1], 398);
            EXPECT_EQ(m->blackLevel, 75);
            s.split = 0;
            EXPECT_EQ(m->rangeGain, 0xDEFF00u / (0xFFFF - 75));
            for (uint32_t n = 0; n < 3; ++n) f.Sync(s, 100, 280);  // 1.09x: kept
            EXPECT_GT(m->blackLevels[0][0], 75);
            EXPECT_LT(m->blackLevels[0][0], 200);
            f.Sync(s, 150, 350);  // 1.25x: only this frame
            EXPECT_EQ(m->blackLevels[0][0], 308);
            f.Sync(s, 250, 350);
            EXPECT_EQ(m->blackLevels[0][1], 408);  // (154 + 254) / 2 x 2
            EXPECT_EQ(m->blackLevels[2][1], 508);  // this frame's
            EXPECT_EQ(m->blackLevels[1][1], 0);    // no split readout since the restart
            f.Sync(s, 40000, 500);
            EXPECT_EQ(m->rangeGain, 0u);
            f.Use(nullptr);
        }
        {
            BlackFilter f(record, host);
            f.Use(&s);
            f.PropertyAccess(0x507, 1, true);
            f.Sync(s, 70, 256);
            EXPECT_EQ(m->blackLevels[0][0], 0);
            EXPECT_EQ(m->rangeGain, 0xDEFF00u / 0xFFFF);
            const auto* h = static_cast<const uint8_t*>(host->BlockAddress(0)) + f.Sections()[7].offset;
            uint32_t first[5], second[5];
            memcpy(first, h + 176, sizeof first);
            memcpy(second, h + 196, sizeof second);
            EXPECT_EQ(first[0], 70u);
            EXPECT_EQ(first[4], 74u);
            EXPECT_EQ(second[2], 140u);
            f.Use(nullptr);
        }
    });
}

// A tuning whose black offset at every gain is 30000.
struct OffsetTuning : CSensorTuningParam {
    OffsetTuning() : CSensorTuningParam("OffsetTuning", nullptr) {}
    int32_t BLCOffsetAdjustmentGet(const sMetaDataGains*) override { return 30000; }
};

// With the clamp off the tuning's black offset lies below the range too;
// with the clamp on (the option's reading alone) it does not.
TEST(CaptureBlack, TheTuningsBlackOffsetNarrowsTheRangeWhileTheClampIsOff) {
    WithBlackBuffers([&](CBuffer* record, CBuffer* host, sMetaData* m) {
        CTuningParamService tuning("tuning", nullptr);
        OffsetTuning offset;
        tuning.TuningParamRegister(4, &offset);
        BlackSensor s;
        for (const bool off : {true, false}) {
            BlackFilter f(record, host);
            f.Use(&s);
            f.ClampOff(off);
            if (!off) f.PropertyAccess(0x507, 1, true);
            f.Sync(s, 0, 256);
            EXPECT_EQ(m->rangeGain, off ? 0xDEFF00u / (0xFFFF - 8 - 30000) : 0xDEFF00u / 0xFFFF) << off;
            f.Use(nullptr);
        }
        tuning.TuningParamUnregister(4);
    });
}

// The sensors' readings are signed: a black below the pedestal averages
// below 0 and widens the range.
TEST(CaptureBlack, ReadingsBelowZeroAverageSigned) {
    WithBlackBuffers([&](CBuffer* record, CBuffer* host, sMetaData* m) {
        BlackSensor s;
        BlackFilter f(record, host);
        f.Use(&s);
        f.ClampOff(true);
        for (uint32_t n = 0; n < 3; ++n) f.Sync(s, static_cast<uint32_t>(-8), 256);
        EXPECT_EQ(m->blackLevels[0][0], -8);  // the combined -4, at twice
        EXPECT_EQ(m->blackLevels[2][0], -8);  // the current reading
        EXPECT_EQ(m->blackLevel, -8);
        EXPECT_EQ(m->rangeGain, 0xDEFF00u / (0xFFFF + 8));
        f.Use(nullptr);
    });
}

// The restart's edge is a ratio above 1.2 either way: 256 to 308 (1.203)
// restarts, 256 to 307 (1.199) keeps the ten frames before it.
TEST(CaptureBlack, TheHistoryRestartsAboveOnePointTwoEitherWay) {
    struct Case {
        uint16_t from, to;
        bool restarts;
    };
    const Case cases[] = {{256, 308, true}, {256, 307, false}, {308, 256, true}, {307, 256, false}};
    WithBlackBuffers([&](CBuffer* record, CBuffer* host, sMetaData* m) {
        BlackSensor s;
        for (const Case& k : cases) {
            BlackFilter f(record, host);
            f.Use(&s);
            f.ClampOff(true);
            for (uint32_t n = 0; n < 10; ++n) f.Sync(s, 10, k.from);
            f.Sync(s, 100, k.to);
            // Alone: (100 + 4) x 2; with the ten: (10 x 14 + 104) / 11 x 2.
            EXPECT_EQ(m->blackLevels[0][0], k.restarts ? 208 : 44) << k.from << " to " << k.to;
            f.Use(nullptr);
        }
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// With side-band streams the split readout's crop is the zoom window, set
// on the stream's first frame and when the window changes (the raw crop
// in the region, in the frame's coordinates); while the readout runs a
// changed crop goes out with the enable, else the luminance output is kept
// on; once it stops, a sensor still reading is switched off. Without side
// bands the sensor is told nothing.
TEST(CaptureZoom, TheSplitReadoutsCropFollowsTheZoom) {
    Camera c;
    c.run([&] {
        SplitPDSensor s;
        ZoomFilter f;
        f.Use(&s);
        f.Stream();
        f.SideBands(true);
        f.UpdateSensorParams();
        f.SplitPDActive(true);
        f.UpdateSensorParams();
        f.ProcessZoomUpdate(Zoom().Region({100, 50, 400, 300}).Raw({20, 10, 200, 100}).z);
        f.UpdateSensorParams();
        f.UpdateSensorParams();
        f.SplitPDActive(false);
        f.UpdateSensorParams();
        f.UpdateSensorParams();
        ASSERT_EQ(s.crops.size(), 2u);
        EXPECT_TRUE(Same(s.crops[0], {0, 0, 640, 480}));
        EXPECT_TRUE(Same(s.crops[1], {120, 60, 200, 100}));
        EXPECT_EQ(s.calls, (std::vector<std::string>{"on", "on", "luma", "off"}));

        SplitPDSensor quiet;
        ZoomFilter g;
        g.Use(&quiet);
        g.Stream();
        g.SplitPDActive(true);
        g.UpdateSensorParams();
        EXPECT_TRUE(quiet.crops.empty());
        EXPECT_TRUE(quiet.calls.empty());
    });
}

}  // namespace
}  // namespace camtest
