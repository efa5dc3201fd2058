// The configuration record a query of a sensor configuration fills
// (opcode 2), in the layout its readers (the stream controller's replies
// and manual-exposure checks, the exposure and flow set-ups) take it in:
// line length (u16) at 0, frame length at 4, pixel clock at 8 and 112,
// width and height at 12 and 16, the two binning bytes at 20 and 21, the
// fastest and slowest rates (1/256 frames a second) at 48 and 52, the HDR
// flag at 76, and the raw levels (camera/device/hw_info.h). Fields no
// reader takes yet stay zero, as does the AF-engine output size at 240:
// no sensor here feeds the AF engine.
#include <string.h>

#include "camera/capture/capture_core.h"
#include "camera/device/hw_info.h"
#include "camera/device/image_sensor.h"

namespace {

template <typename T>
void put(uint8_t* r, size_t at, T v) {
    memcpy(r + at, &v, sizeof v);
}

}  // namespace

int CImageCaptureCore::ConfigurationRecordWrite(uint32_t index, uint8_t* record) const {
    sCImageSensorConfig c{};
    if (!mSensor || mSensor->ConfigGet(static_cast<int16_t>(index), &c) != 0) return -1;
    if (!record) return 0;
    memset(record, 0, kConfigRecordBytes);
    put<uint16_t>(record, 0, static_cast<uint16_t>(mSensor->TotalHSizeGet()));
    put<uint32_t>(record, 4, c.frameLength);
    put<uint32_t>(record, 8, c.pixelClock);
    put<uint32_t>(record, 12, c.width);
    put<uint32_t>(record, 16, c.height);
    record[20] = c.binH;
    record[21] = c.binV;
    put<uint32_t>(record, 48, c.maxFrameRate);
    put<uint32_t>(record, 52, c.minFrameRate);
    record[76] = mSensor->IsHDRConfiguration(static_cast<int32_t>(index)) ? 1 : 0;
    put<uint32_t>(record, 112, c.pixelClock);
    uint32_t black[5], second[5];
    mSensor->ReadBlackLevel(black, second);
    put<uint32_t>(record, cfgrecord::kPixelFormatAt, c.pixelFormat);
    put<uint16_t>(record, cfgrecord::kBlackLevelAt, static_cast<uint16_t>(black[0] > 0xFFFF ? 0xFFFF : black[0]));
    put<uint32_t>(record, cfgrecord::kWhiteLevelAt, mSensor->PixelMaxValueGet(static_cast<int32_t>(index)));
    return 0;
}

// With a sensor: its identity, its first pixel and unity channel gains
// (no module calibration is read on this build, so the colour calibration
// counts as absolute).
int CImageCaptureCore::HwInfoRecordWrite(uint8_t* record) const {
    if (record) memset(record, 0, hwinfo::kBytes);
    if (!mSensor) return -1;
    if (!record) return 0;
    constexpr uint16_t kUnityGain = 0x4000;
    record[hwinfo::kSensorDataAt] = 1;
    put<uint16_t>(record, hwinfo::kFirstPixelAt, static_cast<uint16_t>(mSensor->FirstPixelTypeGet() & 3));
    put<uint16_t>(record, hwinfo::kGainFactorsAt, kUnityGain);
    put<uint16_t>(record, hwinfo::kGainFactorsAt + 2, kUnityGain);
    record[hwinfo::kAbsCalValidAt] = 1;
    put<uint32_t>(record, hwinfo::kSensorIdAt, static_cast<uint32_t>(mSensor->IDGet()));
    return 0;
}
