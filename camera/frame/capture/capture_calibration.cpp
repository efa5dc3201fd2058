// The camera calibration's principal point carried to the current
// configuration, the defect table of a configuration binned by 2 in the
// sensor interface, and the parser of one line of a sensor script.
#include "camera/frame/capture/capture_core.h"

#include <stdlib.h>
#include <string.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_utils.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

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

// A defect entry: x in bits 0-12, y from bit 13 up; ordered by row, then
// column.
uint32_t DefectKey(uint32_t e) { return (e >> 13) << 16 | (e & 0x1FFF); }
int DefectOrder(const void* a, const void* b) {
    const uint32_t ka = DefectKey(*static_cast<const uint32_t*>(a)), kb = DefectKey(*static_cast<const uint32_t*>(b));
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

}  // namespace

// Each defect moves to the binned pixel it falls in; two that fall in one
// are one. The table is the sensor's, laid anew at each query, so it is
// converted where it lies; entries past its byte size are not read.
void CImageCaptureCore::UpdateDPCForSIFBinning(sSensorStaticDefectTable* t) {
    if (!t || !t->table || !t->count) return;
    auto* e = static_cast<uint32_t*>(const_cast<void*>(t->table));
    const uint32_t n = t->count < t->bytes / 4 ? t->count : t->bytes / 4;
    for (uint32_t i = 0; i < n; ++i) e[i] = ((e[i] >> 14) & 0x3FF) << 13 | ((e[i] & 0x1FFF) >> 1 & 0xFFF);
    qsort(e, n, sizeof *e, DefectOrder);
    uint32_t unique = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (unique == 0 || e[unique - 1] != e[i]) e[unique++] = e[i];
    t->count = unique;
    t->bytes = unique * 4;
    ZIV_cache_clean(e, n * sizeof *e);
}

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
