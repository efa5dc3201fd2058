// The configuration record a query of a sensor configuration fills
// (opcode 2), in the layout its readers (the stream controller's replies
// and manual-exposure checks, the exposure and flow set-ups) take it in:
// line length (u16) at 0, frame length at 4, pixel clock at 8 and 112,
// width and height at 12 and 16, the two binning bytes at 20 and 21 and
// the binning type at 22, the fastest and slowest rates (1/256 frames a second) at 48 and 52, the HDR
// flag at 76, the raw levels, the exposure boundaries' words from 44 on
// the focus-pixel data's size, the context-switch partner and the second
// readout's words (camera/foundation/device/hw_info.h). Fields no
// reader takes yet stay zero, as do the phase-detection correction's raw
// size (no sensor here names one) and the AF-engine output size at 240:
// no sensor here feeds the AF engine.
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/foundation/device/hw_info.h"
#include "camera/foundation/device/image_sensor.h"

namespace {

template <typename T>
void put(uint8_t* r, size_t at, T v) {
    memcpy(r + at, &v, sizeof v);
}

constexpr uint32_t kSwitchContext = 4;

// The step of one of the sensor's line roundings (a power of two): what it
// makes of one line when it rounds up, else what it takes off 255.
uint32_t roundingStep(const CImageSensor& s, uint32_t (CImageSensor::*round)(uint32_t) const) {
    const uint32_t one = (s.*round)(1);
    if (one) return one;
    const uint32_t down = (s.*round)(255);
    return down < 255 ? 256 - down : 1;
}

}  // namespace

// Context 4 is the configuration's switch partner where the sensor names
// one; every other context, and a configuration without a partner, is the
// configuration itself.
int CImageCaptureCore::ConfigurationRecordWrite(uint32_t index, uint32_t context, uint8_t* record) const {
    sCImageSensorConfig c{};
    // Past the sensor's 16-bit indices a configuration would wrap onto
    // another; -1 (the current one) is the only index above them.
    if (!mSensor || (index > 0x7FFF && index != UINT32_MAX)) return -1;
    int16_t row = static_cast<int16_t>(index);
    if (context == kSwitchContext) {
        const uint16_t partner = mSensor->ContextSwitchConfigGet(row);
        const auto at = static_cast<int16_t>(partner);
        if (partner != CImageSensor::kNoContextSwitch && mSensor->ContextSensorConfigGet(at, &c) == 0) row = at;
    }
    if (mSensor->ContextSensorConfigGet(row, &c) != 0) return -1;
    if (!record) return 0;
    memset(record, 0, kConfigRecordBytes);
    // The configuration's own line length: the part's current one is its
    // reset value until a configuration is set, and the host and the
    // exposure take their ticks per line from here.
    const uint32_t line = c.minIntegration ? c.minIntegration : mSensor->TotalHSizeGet();
    put<uint16_t>(record, 0, static_cast<uint16_t>(line > 0xFFFF ? 0xFFFF : line));
    put<uint32_t>(record, 4, c.frameLength);
    put<uint32_t>(record, 8, c.pixelClock);
    put<uint32_t>(record, 12, c.width);
    put<uint32_t>(record, 16, c.height);
    record[cfgrecord::kBinningAt] = c.binH;
    record[cfgrecord::kBinningAt + 1] = c.binV;
    const uint32_t binningType = mSensor->ConfigBinningModeGet(row);
    record[cfgrecord::kBinningTypeAt] = static_cast<uint8_t>(binningType > 0xFF ? 0 : binningType);
    put<uint32_t>(record, 48, c.maxFrameRate);
    put<uint32_t>(record, 52, c.minFrameRate);
    record[cfgrecord::kHdrAt] = mSensor->IsHDRConfiguration(row) ? 1 : 0;
    put<uint32_t>(record, 112, c.pixelClock);
    put<uint32_t>(record, cfgrecord::kPixelFormatAt, c.pixelFormat);
    // The part's reading at its reset, not the part itself: the host asks
    // between the channel's set-up and its start, while the part is
    // unpowered. Before any reset the part is as its probe left it,
    // powered. A signed reading: below 0 is 0.
    int32_t level = mResetBlack;
    if (!mResetBlackRead) {
        uint32_t black[5], second[5];
        mSensor->ReadBlackLevel(black, second);
        level = static_cast<int32_t>(black[0]);
    }
    put<uint16_t>(record, cfgrecord::kBlackLevelAt,
                  static_cast<uint16_t>(level < 0        ? 0
                                        : level > 0xFFFF ? 0xFFFF
                                                         : level));
    put<uint32_t>(record, cfgrecord::kWhiteLevelAt, mSensor->PixelMaxValueGet(row));
    put<uint16_t>(record, cfgrecord::kContextSwitchAt, mSensor->ContextSwitchConfigGet(row));
    // 8 bytes a focus pixel, in whole 16-byte lines.
    const uint64_t focus = (uint64_t{8} * mSensor->FocusPixelMaxCountGet() + 15) & ~uint64_t{15};
    put<uint32_t>(record, cfgrecord::kFpcDataBytesAt, static_cast<uint32_t>(focus > UINT32_MAX ? 0 : focus));
    ExposureBoundariesWrite(row, c, record);
    SifrWordsWrite(row, c, record);
    SplitPDConfigWordsWrite(*mSensor, row, record);
    return 0;
}

// The sensor answers its second readout and thumbnail factors for the
// configuration it runs, so another configuration's record claims none.
// The SIFR buffers are the thumbnail's: the configuration's size over the
// factors (none for a factor of 0).
void CImageCaptureCore::SifrWordsWrite(int16_t row, const sCImageSensorConfig& c, uint8_t* record) const {
    using namespace cfgrecord;
    const CImageSensor& s = *mSensor;
    if (row != -1 && row != s.CurrentConfigGet()) return;
    if (!s.IsSifrOnGet()) return;
    uint32_t divH = 0, divV = 0;
    s.ThumbnailGet(&divH, &divV);
    const uint64_t sizes[2] = {divH ? c.width / divH : 0u, divV ? c.height / divV : 0u};
    record[kSifrOnAt] = 1;
    const uint32_t binning = s.SifrBinningFactorGet(row);
    record[kSifrBinningAt] = static_cast<uint8_t>(binning > 0xFF ? 0xFF : binning);
    put<uint64_t>(record, kSifrBufferSizesAt, sizes[0]);
    put<uint64_t>(record, kSifrBufferSizesAt + 8, sizes[1]);
}

// The exposure's boundaries of the configuration: its gain as the lux
// gain, the shortest exposure, the sensor's line roundings and its
// integration and split-readout timing. The timing queries answer for the
// sensor's current configuration (they take no index); the least SIFR
// readout offset is the configuration's own.
void CImageCaptureCore::ExposureBoundariesWrite(int16_t row, const sCImageSensorConfig& c, uint8_t* record) const {
    using namespace cfgrecord;
    const CImageSensor& s = *mSensor;
    put<uint32_t>(record, kLuxGainAt, c.scale);
    put<uint32_t>(record, kMinExposureAt, s.MinEITGet(row));
    const uint32_t frameStep = roundingStep(s, &CImageSensor::FrameSizeRound);
    record[kFrameGranularityAt] = static_cast<uint8_t>(frameStep > 0xFF ? 0xFF : frameStep);
    put<uint16_t>(record, kMinSifrOffsetAt, static_cast<uint16_t>(s.OffsetForSifrRDHeightGet(row)));
    const uint32_t sifrStep = roundingStep(s, &CImageSensor::SifrReadoutOffsetQuery);
    put<uint16_t>(record, kSifrGranularityAt, static_cast<uint16_t>(sifrStep));
    put<uint32_t>(record, kBaseIntegrationAt, s.FineIntegrationGet());
    put<uint32_t>(record, kLineGranularityAt, roundingStep(s, &CImageSensor::IntegrationTimeQuery));
    put<uint32_t>(record, kReadoutOverheadAt, s.GetCITLossForSPD());
    put<uint32_t>(record, kSplitLineLengthAt, s.TotalHSizeSPDGet());
}

// With a sensor: its identity, its first pixel, unity channel gains (no
// module calibration is read on this build, so the colour calibration
// counts as absolute) and whether a focus actuator moves its lens, driven
// here or by the lens controller.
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
    record[hwinfo::kStrobePresentAt] = mStrobe != nullptr;
    put<uint32_t>(record, hwinfo::kFocusCapabilityAt, mFocus || mLensControllerFocus ? 1u : 0u);
    SplitPDHwWordsWrite(*mSensor, record);
    return 0;
}
