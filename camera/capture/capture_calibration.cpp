// The camera calibration's principal point carried to the current
// configuration, and the parser of one line of a sensor script.
#include "camera/capture/capture_core.h"

#include <string.h>

#include "camera/device/image_sensor.h"
#include "camera/device/isp_utils.h"
#include "framework/log/logger.h"

namespace {

// The host's calibration record (command 199): the calibrated
// configuration's width and height, principal point, scale, second value.
struct sCalibration {
    uint32_t width, height;
    double x, y, scale, second;
};
static_assert(sizeof(sCalibration) == 40);

bool Blank(char c) { return c == ' ' || c == '\t'; }
const char* SkipBlanks(const char* p) {
    while (Blank(*p)) ++p;
    return p;
}
const char* NextBlank(const char* p) {
    while (*p && !Blank(*p) && *p != '\n' && *p != '\r') ++p;
    return p;
}

// A decimal number with at most one point; the sign from a leading '-',
// further leading signs skipped.
float DecimalOf(const char* p) {
    const bool negative = *p == '-';
    while (*p == '+' || *p == '-') ++p;
    double v = 0, scale = 0;
    for (; (*p >= '0' && *p <= '9') || (*p == '.' && scale == 0); ++p) {
        if (*p == '.') {
            scale = 1;
            continue;
        }
        v = v * 10 + (*p - '0');
        scale *= 10;
    }
    if (scale > 0) v /= scale;
    return static_cast<float>(negative ? -v : v);
}

}  // namespace

// The point is moved by the two configurations' readout offsets at the
// calibration's scale, then binned as the tuning bins the configuration.
// A calibration of no scale or width, or a configuration the sensor
// lacks, gives no point: a division by them would be no position.
void CImageCaptureCore::ComputeCameraCalData() {
    mCalPointValid = false;
    if (!mCalibrationValid || !mSensor || mCalibConfig < 0) return;
    sCalibration c;
    memcpy(&c, mCalibration, sizeof c);
    sCImageSensorConfig cal{}, now{};
    if (mSensor->ConfigGet(static_cast<int16_t>(mCalibConfig), &cal) != 0 ||
        mSensor->ConfigGet(static_cast<int16_t>(mConfigIndex), &now) != 0)
        return;
    const double d = cal.width ? c.scale / cal.width * c.width : 0;
    if (!(d > 0)) {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__, "%s: calibration scale %f on width %u: no point",
                           Name(), c.scale, static_cast<unsigned>(cal.width));
        return;
    }
    uint16_t a = 0, b = 0, f = 0, g = 0;
    mSensor->ReadOutOffsetGet(mCalibConfig, &a, &b);
    mSensor->ReadOutOffsetGet(static_cast<int32_t>(mConfigIndex), &f, &g);
    double cx = (c.x + d * a - d * f) / d, cy = (c.y + d * b - d * g) / d;
    uint32_t h = 0, v = 0;
    SifBinning(&h, &v);
    if (h == 1 || h == 2) cx /= 1 << h;
    if (v == 1 || v == 2) cy /= 1 << v;
    mCalPoint[0] = cx;
    mCalPoint[1] = cy;
    mCalSecond = c.second;
    mCalPointValid = true;
}

// Returns the number of values read: `count` for a line that holds them
// all, with or without blanks after the last; 0 for a comment, an empty
// line or nothing asked.
int CImageCaptureCore::ParseScriptCmd(const char* line, void* values, int count, int mode) {
    if (!line || !values || count <= 0) return 0;
    const char* p = SkipBlanks(line);
    if (*p == '#' || *p == '/') return 0;
    for (int i = 0; i < count; ++i) {
        if (!*p || *p == '\n' || *p == '\r') return i;
        if (mode == 0) static_cast<int32_t*>(values)[i] = NewAtoi(p);
        else if (mode == 10) static_cast<float*>(values)[i] = DecimalOf(p);
        p = SkipBlanks(NextBlank(p));
    }
    return count;
}
