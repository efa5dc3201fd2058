// The depth filter's lens-model corrections at image capture: the
// notices' layouts and checks, the calibration id and focus-moving word in
// the records of the frames that follow, the projector safety notice that
// shares the input, and the refusals (a notice while not streaming, a
// garbled one) with their line.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/gms_notice.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using gmsnotice::kLineFit;
using gmsnotice::kStereoAnswer;

// A notice laid out byte by byte, as the filters send it.
struct Notice {
    uint8_t bytes[48] = {};
    size_t length;
    Notice(gmsnotice::eSource s, double ppx, double ppy, double scale, uint16_t cid, uint32_t lensPair = 1)
        : length(s == kLineFit ? 32 : 40) {
        memcpy(bytes, &ppx, 8), memcpy(bytes + 8, &ppy, 8), memcpy(bytes + 16, &scale, 8);
        memcpy(bytes + 24, &cid, 2);
        const uint32_t tag = 0x123456, flag = 0;
        if (s != kStereoAnswer) return;
        memcpy(bytes + 28, &tag, 4), memcpy(bytes + 32, &flag, 4), memcpy(bytes + 36, &lensPair, 4);
    }
};

TEST(GmsNotice, EachFieldIsCheckedAtTheFitsOwnBounds) {
    const double nan = NAN, eflLow = 0.8999999761581421, eflHigh = 1.100000023841858;
    struct Case {
        const char* what;
        gmsnotice::eSource source;
        Notice n;
        bool sound;
    } cases[] = {
        {"line fit at its bounds", kLineFit, {kLineFit, -28, 28, eflLow, 7}, true},
        {"line fit, the other focal bound", kLineFit, {kLineFit, 0, -3.5, eflHigh, 65535}, true},
        {"answer at its bounds", kStereoAnswer, {kStereoAnswer, 1, -1, 1 / eflHigh, 1}, true},
        {"answer, the other focal bound", kStereoAnswer, {kStereoAnswer, 0.25, 0, 1 / eflLow, 9, 0}, true},
        {"the filter's reset: id 0 at the start totals", kLineFit, {kLineFit, 0, 0, 1, 0}, true},
        {"id 0 with a correction (ids skip it)", kLineFit, {kLineFit, 0, 0.5, 1, 0}, false},
        {"id 0 with a focal scale", kLineFit, {kLineFit, 0, 0, 1.02, 0}, false},
        {"an answer's id 0, even at the start totals", kStereoAnswer, {kStereoAnswer, 0, 0, 1, 0}, false},
        {"principal point past 28", kLineFit, {kLineFit, 0, 28.001, 1, 2}, false},
        {"not a number", kLineFit, {kLineFit, nan, 0, 1, 2}, false},
        {"focal scale below 0.9", kLineFit, {kLineFit, 0, 0, 0.89, 2}, false},
        {"focal scale past 1.1", kLineFit, {kLineFit, 0, 0, 1.11, 2}, false},
        {"answer's point past 1", kStereoAnswer, {kStereoAnswer, 1.01, 0, 1, 2}, false},
        {"an invalid fit's zero scale", kStereoAnswer, {kStereoAnswer, 0, 0, 0, 2}, false},
        {"answer's scale not a number", kStereoAnswer, {kStereoAnswer, 0, 0, nan, 2}, false},
        {"lens pair 2", kStereoAnswer, {kStereoAnswer, 0, 0, 1, 2, 2}, false},
    };
    for (const Case& c : cases) {
        gmsnotice::sCorrection out;
        const char* why = gmsnotice::Read(c.source, c.n.bytes, c.n.length, &out);
        EXPECT_EQ(why == nullptr, c.sound) << c.what << ": " << (why ? why : "taken");
    }
    // The answer carries the inverse scale and its tag.
    gmsnotice::sCorrection out;
    const Notice a(kStereoAnswer, 0.5, -0.25, 1 / 1.05, 42);
    ASSERT_EQ(gmsnotice::Read(kStereoAnswer, a.bytes, a.length, &out), nullptr);
    EXPECT_DOUBLE_EQ(out.efl, 1.05);
    EXPECT_EQ(out.cid, 42u);
    EXPECT_EQ(out.tag, 0x123456u);
    EXPECT_DOUBLE_EQ(out.ppy, -0.25);
    // A length other than the layout's, either way, and no data.
    const Notice l(kLineFit, 1, 2, 1, 3);
    for (size_t length : {0ul, 16ul, 31ul, 33ul, 40ul})
        EXPECT_NE(gmsnotice::Read(kLineFit, l.bytes, length, &out), nullptr) << length;
    EXPECT_NE(gmsnotice::Read(kStereoAnswer, a.bytes, 32, &out), nullptr);
    EXPECT_NE(gmsnotice::Read(kLineFit, nullptr, 32, &out), nullptr);
}

struct Filter : CImageCaptureCoreRidez {
    Filter() : CImageCaptureCoreRidez("WideIC", nullptr, 50, 0, nullptr, false) {}
    using CImageCaptureCore::CalibrationFieldsWrite;
    using CImageCaptureCore::CaptureDataStop;
    using CImageCaptureCore::mDepthSafety;
    using CImageCaptureCore::mGmsNotices;
    using CImageCaptureCore::mGmsRefused;
    using CImageCaptureCore::mGmsResets;
    void Streaming(bool on) { mStreamingStarted = on; }
    void Take(unsigned long input, const Notice& n) { DataProcessor(input, n.length, const_cast<uint8_t*>(n.bytes)); }
    sMetaData Frame() const {
        sMetaData m;
        memset(&m, 0xA5, sizeof m);  // a reused record: every field written
        CalibrationFieldsWrite(&m);
        return m;
    }
};

constexpr unsigned long kPdeInput = 9, kStereoInput = 10;

// A line fit on the depth filter's input and an answer on the stereo
// processor's set the id of every frame after them; the safety notice
// that shares the input stays the projector's, and a fit is never read
// as one.
TEST(CaptureGmsNotice, ANoticesIdGoesIntoEachLaterFrame) {
    Camera c;
    c.run([&] {
        Filter f;
        f.Streaming(true);
        EXPECT_EQ(f.Frame().calibrationId, 0u);
        EXPECT_EQ(f.Frame().focusMoving, 0u);
        const uint8_t safety[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        f.DataProcessor(kPdeInput, sizeof safety, const_cast<uint8_t*>(safety));
        f.Take(kPdeInput, Notice(kLineFit, 0, 3.25, 1.02, 5));
        EXPECT_EQ(memcmp(f.mDepthSafety, safety, sizeof safety), 0);
        for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(f.Frame().calibrationId, 5u) << frame;
        f.Take(kStereoInput, Notice(kStereoAnswer, 0.1, 0.2, 1 / 0.95, 6));
        EXPECT_EQ(f.Frame().calibrationId, 6u);
        // The id wraps past 65535 to 1: a lower id is the filter's word.
        f.Take(kPdeInput, Notice(kLineFit, 0, 0, 1, 65535));
        f.Take(kPdeInput, Notice(kLineFit, 0, 0, 1, 1));
        EXPECT_EQ(f.Frame().calibrationId, 1u);
        EXPECT_EQ(f.mGmsNotices, 4u);
        EXPECT_EQ(f.mGmsRefused, 0u);
        // The capture's own focus movement: a moving lens marks the frame.
        CImageSensorDummy actuator{"Actuator", nullptr};
        f.AttachDevice(eDeviceFocus, &actuator);
        f.FocusMove()->Frame().moving = 1;
        EXPECT_EQ(f.Frame().focusMoving, 1u);
        f.FocusMove()->Frame().moving = 0;
        EXPECT_EQ(f.Frame().focusMoving, 0u);
        f.AttachDevice(eDeviceFocus, nullptr);
    });
}

// A lens the lens controller drives: the focus-moving word follows the
// lens service's newest record of the channel's moves, a start or a step
// while its ramp lasts; an end, an answer without a move, a ramp run out
// or no record at all hold.
TEST(CaptureGmsNotice, ALensControllersMoveMarksTheFramesWhileItLasts) {
    Camera c;
    c.run([&] {
        CLensService* own = CLensService::instance ? nullptr : new CLensService("LensService", nullptr, 0, 0);
        Filter f;
        f.LensControllerFocusSet(true);
        ZIV_scheduler_pause(20000);
        const uint64_t ms = IspTimestampFrequency() / 1000, base = IspTimeCodeGet();
        ASSERT_GT(ms, 0u);
        ASSERT_GT(base, 6 * ms);
        EXPECT_EQ(f.Frame().focusMoving, 0u);  // no record
        struct Step {
            uint32_t kind;
            uint64_t ago;  // ms before now
            uint32_t rampUs;
            uint16_t moving;
        } steps[] = {
            {1, 5, 100000, 1}, {3, 4, 100000, 1}, {2, 3, 0, 0},  // a move, a step, its end
            {1, 2, 1000, 0},                                     // a jump settled 1 ms ago
            {4, 1, 0, 0},                                        // an answer without a move
            {3, 0, 5000, 1},
        };
        for (const Step& s : steps) {
            _sLenPositionZ z = {};
            z.start = 10, z.target = 200, z.kind = s.kind, z.rampUs = s.rampUs;
            z.timestamp = base - s.ago * ms;
            ASSERT_EQ(CLensService::instance->AddLenZPos(&z, 0), 0) << s.kind;
            EXPECT_EQ(f.Frame().focusMoving, s.moving) << "kind " << s.kind << ", " << s.ago << " ms ago";
        }
        f.LensControllerFocusSet(false);  // nothing drives the lens: the records are not this capture's
        EXPECT_EQ(f.Frame().focusMoving, 0u);
        f.LensControllerFocusSet(true);
        ZIV_scheduler_pause(6000);  // the last step's ramp runs out
        EXPECT_EQ(f.Frame().focusMoving, 0u);
        delete own;
    });
}

// A notice while the capture does not stream names a run the depth filter
// forgot at its power-down; a garbled one names nothing. Both are refused
// with a line and the id stays; the stop takes the id back to 0 as the
// filter's totals go.
TEST(CaptureGmsNotice, StaleOrGarbledNoticesAreRefusedWithALine) {
    Camera c;
    c.run([&] {
        Filter f;
        f.Take(kPdeInput, Notice(kLineFit, 0, 1, 1, 3));
        EXPECT_EQ(f.Frame().calibrationId, 0u);
        EXPECT_EQ(Camera::count("GMS line fit refused (stale: not streaming, 32 bytes), calibration id stays 0"), 1u);
        f.Streaming(true);
        f.Take(kPdeInput, Notice(kLineFit, 0, 1, 1, 3));
        Notice garbled(kStereoAnswer, 0, 0, 1, 0);
        f.Take(kStereoInput, garbled);
        garbled.length = 36;
        f.Take(kStereoInput, garbled);
        f.Take(kPdeInput, Notice(kLineFit, 0, 40, 1, 4));
        EXPECT_EQ(f.Frame().calibrationId, 3u);
        EXPECT_EQ(f.mGmsRefused, 4u);
        EXPECT_EQ(Camera::count("GMS stereo answer refused (calibration id 0, 40 bytes), calibration id stays 3"), 1u);
        EXPECT_EQ(Camera::count("GMS stereo answer refused (wrong length, 36 bytes)"), 1u);
        EXPECT_EQ(Camera::count("GMS line fit refused (principal point out of range, 32 bytes)"), 1u);
        f.CaptureDataStop(false);
        EXPECT_EQ(f.Frame().calibrationId, 0u);
    });
}

// The depth filter's reset at its power-down (a rear channel's stop while
// this one streams on): the frames after it name id 0, which the filter's
// line fit waits for, and the fits after it are taken again. Taken while
// not streaming too, without a refusal: the reset is no run's result.
TEST(CaptureGmsNotice, TheFiltersResetTakesTheIdBackTo0) {
    Camera c;
    c.run([&] {
        Filter f;
        f.Streaming(true);
        f.Take(kPdeInput, Notice(kLineFit, 0, 2.5, 1.01, 5));
        f.Take(kPdeInput, Notice(kLineFit, 0, 0, 1, 0));
        EXPECT_EQ(f.Frame().calibrationId, 0u);
        EXPECT_EQ(Camera::count("GMS totals reset by the depth filter, calibration id 5 -> 0"), 1u);
        f.Take(kPdeInput, Notice(kLineFit, 0, 0.6, 1.006, 1));
        EXPECT_EQ(f.Frame().calibrationId, 1u);
        f.CaptureDataStop(false);
        f.Take(kPdeInput, Notice(kLineFit, 0, 0, 1, 0));
        EXPECT_EQ(f.Frame().calibrationId, 0u);
        EXPECT_EQ(f.mGmsResets, 2u);
        EXPECT_EQ(f.mGmsNotices, 2u);
        EXPECT_EQ(f.mGmsRefused, 0u);
        EXPECT_EQ(Camera::count("GMS totals reset"), 1u);  // the second found id 0 already
    });
}

}  // namespace
}  // namespace camtest
