// The IMX405 family's probe, construction and mode update.
#include <math.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx405/image_sensor_imx405_family.h"
#include "camera/hardware/sensors/imx405/imx405_regs.h"
#include "framework/log/logger.h"

using namespace imx405map;

// A bus error gives back the use count its read took.
bool CImageSensorIMX405Family::Identify(CSMBusController* bus, uint8_t address, uint16_t identity, const char* part,
                                        unsigned long channel) {
    uint8_t id[2] = {};
    const uint8_t sub[2] = {kIdentity >> 8, kIdentity & 0xFF};
    if (bus->Read(address, sub, 2, id, 2, kSMBDefaultTimeout) != 0) {
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        return false;
    }
    CLogger::Print("%s:%s ID: 0x%02X%02X ch %zu\n", part, "IsAttached", id[0], id[1], static_cast<size_t>(channel));
    return id[0] == identity >> 8 && id[1] == (identity & 0xFF);
}

// The host's module record: the image's size at byte 32, the image from
// byte 36 (its whole length checked inside the shared region by the
// configurator), taken up to the NVM's size.
void CImageSensorIMX405Family::Setup(const sSensorConfigEntry* modes, uint32_t version, const void* module,
                                     uint16_t identity, PowerSequence on, PowerSequence off) {
    mIdentity = identity;
    mPowerOn = on;
    mPowerOff = off;
    memset(&mRails, 0xFF, sizeof mRails);
    ConfigTableSet(modes, ModeCount(), version);
    LineLengthSet(4224);
    FrameLengthSet(3176);
    mTestPatterns = 9;
    mCurrentConfig = 0;
    mHdrRatio = 0x800;
    if (module) {
        uint32_t size = 0;
        memcpy(&size, static_cast<const uint8_t*>(module) + 32, sizeof size);
        memcpy(mNvm, static_cast<const uint8_t*>(module) + 36, size < kNvmBytes ? size : kNvmBytes);
        mExternalNvm = size != 0;
    }
    ModuleDataSet(mNvm, kNvmBytes);
    MipiFreqConfigCountSet(5);
    mStreamInfo.type[kThumbFirst].dataType = 11;
    mStreamInfo.type[kThumbSecond].dataType = 15;
}

// A mode past the table is refused and the active one kept; a two-readout
// mode skips by 1 from the start.
uint32_t CImageSensorIMX405Family::ConfigUpdate(int16_t index) {
    const sCImageSensorConfig* row =
        index < 0 || static_cast<uint32_t>(index) >= ModeCount() ? nullptr : ConfigAt(index);
    if (!row) return 1;
    const sCImageSensorConfig& m = *row;
    mCurrentConfig = index;
    LineLengthSet(m.minIntegration);
    FrameLengthSet(m.frameLength);
    mPixelClock = m.pixelClock;
    const uint32_t code = uint32_t{m.link[1]} << 16 | m.link[0];
    const uint8_t top = static_cast<uint8_t>(code >> 24), div1 = static_cast<uint8_t>(code >> 8),
                  div0 = static_cast<uint8_t>(code);
    const uint32_t base = (top == 1 || top == 2) ? 1056000000u : 1600000000u;
    mInputClockHz = div1 && div0 ? base / div1 / div0 : 0;
    mGainCode = mGainCode2 = mReadoutStart = mReadoutEnd = kNoCode;
    mSifrOn = IsSifrMode(index);
    mSifrSkipRatio = mSifrOn ? 1 : 0;
    return 0;
}

uint32_t CImageSensorIMX405Family::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    if (index == -1) index = mCurrentConfig;
    const sCImageSensorConfig* m = index < 0 || static_cast<uint32_t>(index) >= ModeCount() ? nullptr : ConfigAt(index);
    if (!config || !m) return 1;
    *config = *m;
    return 0;
}

uint32_t CImageSensorIMX405Family::MinEITGet(int32_t index) const {
    const sCImageSensorConfig* m = ConfigAt(index);
    return m ? FineIntegration(index == -1 ? mCurrentConfig : index) + 4 * m->minIntegration : 0;
}

// ---- a mode set, the frame rate and the stream start

// The mode's lists, readout window, output and thumbnails, then the line
// length in input clocks; the part's rules say whether the two-readout
// skip is set again and whether the thumbnail writes go out at once.
uint32_t CImageSensorIMX405Family::ConfigSet(int16_t index) {
    if (ConfigUpdate(index) != 0) return 1;
    const sCImageSensorConfig& m = *ConfigAt(index);
    InitSettingsSet(m.index);
    ReadOutSizeSet(false, 0, 0, 0, false);
    OutputSizeSet(m.width, m.height);
    // The link carries the mode's image; the thumbnails follow its size.
    sSensorDataTypeInfo& image = mStreamInfo.type[sSensorStreamInfo::kImage];
    image.enable = 1;
    image.width = m.width;
    image.height = m.height;
    if (mRules.modeSetsSkip) {
        mSifrOn = IsSifrMode(index);
        SifrSkipRatioSet(mSifrSkipRatio);
    }
    ThumbnailSet(mThumbDivH, mThumbDivV);
    Queue(kThumb1Enable, 0, 1);
    Queue(kThumb2Enable, 0, 1);
    if (mRules.modeCommits) Commit(0, false);
    const float clocks =
        static_cast<float>(mLineLength) * static_cast<float>(mInputClockHz) / static_cast<float>(mPixelClock);
    WriteByte(kLineInputClocks, static_cast<uint8_t>(ceilf(clocks)));
    return 0;
}

// Clamped to the mode's rates; the frame length follows (the two-readout
// modes keep theirs, at least 6384 lines).
uint32_t CImageSensorIMX405Family::FrameRateSet(uint32_t fps256) {
    constexpr uint32_t kSifrMinFrameLength = 6384;
    const sCImageSensorConfig* m = ConfigAt(-1);
    if (!m) return 0;
    if (fps256 < m->minFrameRate) fps256 = m->minFrameRate;
    if (fps256 > m->maxFrameRate) fps256 = m->maxFrameRate;
    uint32_t length;
    if (IsSifrMode(mCurrentConfig)) {
        length = mFrameLength < kSifrMinFrameLength ? kSifrMinFrameLength : mFrameLength;
    } else {
        const uint64_t divisor = uint64_t{fps256} * mLineLength;
        length = divisor ? static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / divisor) : mFrameLength;
    }
    Queue(kFrameLengthLines, length & 0x7FFFE, 3);
    if (mRules.rateCommits) Commit(0, false);
    mFrameLength = length;
    return fps256;
}

uint32_t CImageSensorIMX405Family::StreamingStart() {
    const uint32_t sync = mSyncMode == 2 || mSyncMode == 3 ? 0x0300 : mSyncMode == 1 ? 0x0201 : 0;
    Queue(kSyncControl, sync, 2);
    Commit(0, false);
    WriteByte(kModeSelect, 1);
    mStreaming = true;
    if (mRules.startLogged)
        CLogger::Print("[%u us] %s %d\n", ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet())),
                       "StreamingStart", __LINE__);
    return 0;
}

// The crop of the mode's readout window.
void CImageSensorIMX405Family::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    const bool known = mCurrentConfig >= 0 && static_cast<uint32_t>(mCurrentConfig) < ModeCount();
    if (!known && mDbgLevel >= kDbgLevelError)
        RUZ_ERR(mLogSource, "Sensor readout info not available (confg = %d)!", static_cast<int>(mCurrentConfig));
    const sDefectWindow w = known ? DefectWindow(static_cast<uint32_t>(mCurrentConfig)) : sDefectWindow{};
    if (x) *x = w.cropColumn;
    if (y) *y = w.cropRow;
}
