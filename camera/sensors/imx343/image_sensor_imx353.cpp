/*
 * Adapts the IMX343 driver to a sibling sensor with its own mode tables, link-rate control and
 * quiet-time registers. ConfigSet checks the mode index, lets ConfigUpdate settle the mode's state
 * and then queues the register changes that depend on it. Link requests stay in members, so one
 * made while the stream is stopped is still there when LinkRegistersWrite runs. Quiet times take
 * two steps: the compute methods store values and mark them dirty, and UpdateQuietTime queues and
 * commits them.
 */
#include "camera/sensors/imx343/image_sensor_imx353.h"

#include "camera/sensors/imx343/imx343_regs.h"
#include "framework/log/logger.h"

using namespace imx343reg;

namespace {

constexpr sSensorRegister kTraining[5] = {{0x051D, 0x00}, {0x052C, 0x01}, {0x0524, 0x01}, {0x0500, 0x01}, {0x0510, 0x01}};
// The four quiet-time addresses pair by position with the values array in UpdateQuietTime, so both
// must keep the same order.
constexpr uint16_t kAlpm = 0x0550, kQuietTimes[4] = {0x0369, 0x036D, 0x0371, 0x0375};
constexpr uint32_t kCommitExposure = 1;

}  // namespace

CImageSensorIMX353::CImageSensorIMX353(const char* name, CObject* parent, CSMBusController* bus, const void* module)
    : CImageSensorIMX343(name, parent, bus, module),
      mLinkRateApply(0xFF),
      mAlpmEnable(0xFF),
      mFabId(0),
      mInitReadoutStart(0),
      mQuietTime{},
      mSource("drivers/SENSOR/IMX353/CImageSensorIMX353") {
    mAddress = kAddress;
    mThumbDivH = mThumbDivV = 8;
    mCurrentConfig = 0;
}

const sSensorRegister* CImageSensorIMX353::TrainingList() const { return kTraining; }

// An index of -1 stands for the current mode. The table depends on Es1() and then on
// mPixFreqCurrent, so one index can give different rows as that state changes. An index outside
// the table gives null, which callers have to test.
const sCImageSensorConfig* CImageSensorIMX353::Row(int32_t index) const {
    if (index == -1) index = mCurrentConfig;
    if (index < 0 || static_cast<uint32_t>(index) >= imx353cfg::kModes) return nullptr;
    using imx353cfg::eTable;
    return &imx353cfg::Imx353Table(Es1() ? eTable::Es1 : mPixFreqCurrent == 1 ? eTable::Mhz801 : eTable::Mhz792)[index].config;
}

// The base class goes first, and if it refuses the mode the SIFR state stays as it was. On success
// the skip ratio restarts at 1 or 0, so a ratio set for the previous mode does not carry over.
uint32_t CImageSensorIMX353::ConfigUpdate(int16_t index) {
    const uint32_t r = CImageSensorIMX343::ConfigUpdate(index);
    if (r) return r;
    mSifrOn = IsSifrOn(index) != 0;
    mSifrSkipRatio = mSifrOn ? 1 : 0;
    return 0;
}

// Binning counts only when both directions have it. Its mask has the two low bits clear, so a
// masked value drops to a multiple of four: 1003 becomes 1000.
void CImageSensorIMX353::MarginsSet(const sCImageSensorConfig& row, int16_t) {
    const bool binned = row.binH && row.binV;
    mIntegrationMargin = binned ? 24 : 14;
    mCoarseMask = binned ? 0x3FFFC : kCoarseMax;
}

// Nothing is stored before the index is known to be in the table.
uint32_t CImageSensorIMX353::ConfigSet(int16_t index) {
    const sCImageSensorConfig* r = Row(index);
    // Row takes -1 as the current mode, so a negative index has to be refused separately here.
    if (!r || index < 0) {
        CLogger::Print("%s: mode %d is past the table\n", Name(), static_cast<int>(index));
        return 1;
    }
    const sCImageSensorConfig row = *r;
    MarginsSet(row, index);
    ConfigUpdate(index);
    mStreamInfo.type[sSensorStreamInfo::kImage].enable = 1;
    InitSettingsSet(row.index);
    OutputSizeSet(row.width, row.height);
    OutputWindowSet();
    mStreamInfo.type[sSensorStreamInfo::kImage].width = row.width;
    mStreamInfo.type[sSensorStreamInfo::kImage].height = row.height;
    // This passes on the ratio ConfigUpdate has just derived for the new mode, so it has to come
    // after that call.
    SifrSkipRatioSet(mSifrSkipRatio);
    ThumbnailSet(mThumbDivH, mThumbDivV);
    UpdateQueue(kThumbFirstOn, 0, 1);
    UpdateQueue(kThumbSecondOn, 0, 1);
    FlashHiPeriod1Line();
    MultiDeviceSyncConfig();
    return 0;
}

void CImageSensorIMX353::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    const bool known = mCurrentConfig >= 0 && static_cast<uint32_t>(mCurrentConfig) < ModeCount();
    if (!known && mDbgLevel >= 10)
        CLogger::Error("ERR: ", mSource, 0, "Sensor readout info not available (confg = %d)!", static_cast<int>(mCurrentConfig));
    // With an unknown mode, row 0 only gives the reference something to bind to; both outputs are
    // then 0. Either pointer may be null.
    const imx353cfg::sWindow& w = CropRow(known ? static_cast<uint32_t>(mCurrentConfig) : 0);
    if (x) *x = known ? w.cropX : 0;
    if (y) *y = known ? w.cropY : 0;
}

// ---- the link rate

uint64_t CImageSensorIMX353::RateCode() const {
    return mMipiCurrent <= 3 ? imx353cfg::kLinkRates[mMipiCurrent] : mLinkFreqOverride;
}

// Only the low 16 bits of the request count, and repeating the current one does nothing. A value
// above 4096 is itself a rate code in units of 200 kHz, so 5000 means 1 GHz; a smaller one is an
// index into the rate table. While streaming, the result is that of the commit; otherwise the
// values are only stored and the answer is 0.
uint32_t CImageSensorIMX353::MipiFreqConfigSet(uint32_t request) {
    const uint16_t index = static_cast<uint16_t>(request);
    if (index == mMipiCurrent) return 0;
    if (index == kAlpmOff) {
        mLinkFreqOverride = 0;
        mLinkRateApply = 1;
        mAlpmEnable = 0;
        mMipiCurrent = kAlpmOff;
        CLogger::Print("%s: DEBUG Override: ALPM disable\n", "MipiFreqConfigSet");
    } else {
        // The refusal has to come before the table lookup below, which does no range check of its
        // own.
        if (RateIndexRefused(index)) return 1;
        mAlpmEnable = 1;
        mLinkFreqOverride = index > 4096 ? index : imx353cfg::kLinkRates[index];
        mLinkRateApply = 1;
        mMipiCurrent = index;
        CLogger::Print("%s: DEBUG Override: frequency (Hz): %llu\n", "MipiFreqConfigSet",
                       static_cast<unsigned long long>(mLinkFreqOverride) * 200000ull);
    }
    if (!mStreaming) return 0;
    // The override is 0 after a request to turn power management off, and the frequency register
    // then keeps its value.
    if (mLinkFreqOverride) UpdateQueue(kLinkFreq, mLinkFreqOverride, 2);
    UpdateQueue(kLinkFreqApply, mLinkRateApply, 1);
    UpdateQueue(kAlpm, mAlpmEnable, 1);
    return Commit(0, true);
}

// An unset (0xFF) apply or power-management byte goes out as 1.
void CImageSensorIMX353::LinkRegistersWrite() {
    const uint8_t apply = mLinkRateApply == 0xFF ? 1 : mLinkRateApply, alpm = mAlpmEnable == 0xFF ? 1 : mAlpmEnable;
    RegOneByteUpdate(kLinkFreqApply, apply);
    RegOneByteUpdate(kAlpm, alpm);
    // With power management off the frequency is not written. Otherwise an override wins over the
    // table, and the mask keeps the table index within 0 to 3.
    if (alpm)
        RegOneWordUpdate(kLinkFreq, static_cast<uint16_t>(mLinkFreqOverride ? mLinkFreqOverride
                                                                             : imx353cfg::kLinkRates[mMipiCurrent & 3]));
}

// ---- quiet times

uint32_t CImageSensorIMX353::ComputeQuietTime(uint32_t, bool) {
    // Unlike the base class, which queues its single value and returns it, this stores the results
    // and returns 0. The span is rounded down to a multiple of 2 or 4 by mode: a span of 1000
    // gives 1072 in mode 0, 632 in mode 3 and 1140 in mode 5.
    const uint32_t d = static_cast<uint32_t>(mReadoutEnd) - mInitReadoutStart;
    switch (mCurrentConfig) {
        case 0: case 1: case 2: mQuietTime[1] = (d + 73) & ~1u; break;
        case 3: case 4: mQuietTime[1] = ((d >> 1) + 132) & ~3u; break;
        case 5: mQuietTime[1] = (d + 140) & ~3u; break;
        default: mQuietTime[1] = (d + 89) & ~1u; break;
    }
    mQuietTime[2] = 4;
    UpdateSifrQuietTime();
    return 0;
}

void CImageSensorIMX353::UpdateSifrQuietTime() {
    const uint32_t d = static_cast<uint32_t>(mReadoutEnd) - mInitReadoutStart;
    // Slots 5 and 6 carry real times only in modes above 5 with SIFR on and a nonzero skip ratio;
    // otherwise both hold 4, as slot 2 does.
    const bool sifr = mCurrentConfig > 5 && IsSifrOn(mCurrentConfig) && mSifrSkipRatio != 0;
    mQuietTime[5] = sifr ? (d + mSifrLineOffset + 121) & ~1u : 4;
    mQuietTime[6] = sifr ? (mSifrLineOffset - 128) & ~1u : 4;
    mQuietTimeDirty = true;
}

void CImageSensorIMX353::UpdateQuietTime() {
    if (!mQuietTimeDirty) return;
    const uint32_t values[4] = {mQuietTime[1], mQuietTime[2], mQuietTime[5], mQuietTime[6]};
    for (int i = 0; i < 4; ++i) UpdateQueue(kQuietTimes[i], values[i] & 0xFFFFFF, 3);
    Commit(kCommitExposure, true);
    mQuietTimeDirty = false;
}

// ---- thumbnails

void CImageSensorIMX353::ThumbnailGet(uint32_t index, uint32_t* h, uint32_t* v, uint32_t* width, uint32_t* height) const {
    // An index of 0xFFFFFFFF becomes -1 and so means the current mode. An unknown mode or a zero
    // divider gives a size of 0 instead of a division by zero.
    const sCImageSensorConfig* r = Row(static_cast<int32_t>(index));
    if (h) *h = mThumbDivH;
    if (v) *v = mThumbDivV;
    if (width) *width = r && mThumbDivH ? r->width / mThumbDivH : 0;
    if (height) *height = r && mThumbDivV ? r->height / mThumbDivV : 0;
}
