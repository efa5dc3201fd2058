/*
 * Brings the image sensor up, switches its modes and keeps the host's picture of the active mode
 * in step with the registers. Mode rows come from a table picked by revision and pixel clock, and
 * register lists are picked by bytes of the module's NVM image, so that image has to be in place
 * before a mode is set. ConfigSet is the main path: it records the row, sends the lists, sets
 * output and thumbnail sizes, then commits the sync setup. Writes go out at once through the
 * RegOne helpers, or are gathered by UpdateQueue until a Commit. mCurrentConfig and mStreaming are
 * shared by most of the getters and setters, and decide whether a change is only remembered or
 * also sent.
 */
#include "camera/hardware/sensors/imx343/image_sensor_imx343.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/hardware/sensors/imx343/imx343_helpers.h"
#include "camera/hardware/sensors/imx343/imx343_regs.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx343reg;

namespace {

using imx343family::kNoLine;
using imx343family::line;
using imx343family::moduleWord;
using imx343family::pauseMs;

constexpr uint32_t kEventWrite = 5;
// Byte positions in the host's module block: the image's length word, then the image itself
// directly after it.
constexpr uint32_t kModuleSizeAt = 32, kModuleImageAt = 36;

}  // namespace

CImageSensorIMX343::CImageSensorIMX343(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       bool simulated)
    : CImageSensor(name, parent, nullptr, bus, kAddress, module, simulated),
      mStreaming(false),
      mNewNvmFormat(false),
      mSifrOn(false),
      mSifrSkipRatioPending(false),
      mQuietTimeDirty(false),
      mRevision(2),
      mGainCode(kNoCode),
      mShortGainCode(kNoCode),
      mIntegrationMargin(14),
      mCoarseMask(kCoarseMax),
      mReadoutLines(0),
      mSifrLineOffset(0),
      mSifrReadoutLines(0),
      mSifrSkipRatio(0xFFFFFFFFu),
      mLinkFreqOverride(0),
      mBinningFactor(1),
      mReadoutStart(kNoCode),
      mReadoutEnd(kNoCode),
      mThumbDivH(16),
      mThumbDivV(12),
      mHsLevel(-1),
      mTestPattern(0),
      mModeRegValues{},
      mNvmLoaded(false),
      mExternalNvm(false),
      mOrientation(0),
      mDefects{},
      mDefectWords{},
      mDefectRaw{},
      mFudge(0),
      mNvmParser(nullptr),
      mOldNvmParser(nullptr),
      mOis{},
      mAps{},
      mNvmOwn{},
      mNvm(mNvmOwn),
      mNvmSize(kNvmBytes) {
    mPdafDescr = PDAF::SensorDescr::Get(PDAF::WY_IMX343_1x1HVC);
    memset(&mRails, 0xFF, sizeof mRails);
    LineLengthSet(4224);
    FrameLengthSet(3024);
    mTestPatterns = 9;
    mCurrentConfig = 0;
    mHdrRatio = 0x400;
    mSyncParameter = kSyncOffsetLines;
    MipiFreqConfigCountSet(4);
    // Runs last because it clears the image buffer and then fills it from the host's block, when
    // there is one.
    NvmBufferSet(mNvmOwn, kNvmBytes, module);
}

// Points the driver at `buffer` without taking ownership, so the buffer must live as long as the
// driver uses it. The buffer is zeroed first, so a shorter host image leaves zeros behind it and a
// null `module` leaves an all-zero image.
void CImageSensorIMX343::NvmBufferSet(uint8_t* buffer, uint32_t size, const void* module) {
    mNvm = buffer;
    mNvmSize = size;
    memset(mNvm, 0, size);
    if (module) {
        const uint32_t given = moduleWord(module, kModuleSizeAt);
        // Copies the smaller of the two sizes: a 5000-byte image into a 4096-byte buffer keeps its
        // first 4096 bytes.
        memcpy(mNvm, static_cast<const uint8_t*>(module) + kModuleImageAt, given < size ? given : size);
        mExternalNvm = given != 0;
    }
    ModuleDataSet(mNvm, size);
}

// ---- power: rail entries 4, 2, 0, 1, then the clock and the shutdown line

void CImageSensorIMX343::PowerOnSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line7, r.line5, r.line3, r.line4, r.line1}) line(l, true);
    // A board without this line skips the pause before it as well; the closing pause is kept
    // either way.
    if (r.line2 != kNoLine) {
        pauseMs(2);
        line(r.line2, true);
    }
    pauseMs(2);
}

// Exact reverse of PowerOnSequence: line2 and line1 drop first, each with its own pause, then the
// four rails from the last raised to the first.
void CImageSensorIMX343::PowerOffSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line2, r.line1}) {
        if (l == kNoLine) continue;
        line(l, false);
        pauseMs(2);
    }
    for (uint16_t l : {r.line4, r.line3, r.line5, r.line7}) line(l, false);
    pauseMs(1);
}

// ---- the register helpers: each write is also an event record

void CImageSensorIMX343::RegOneByteUpdate(uint16_t reg, uint8_t value) {
    WriteByte(reg, value);
    EventLog(kEventWrite, reg, 0, value, 0);
}

void CImageSensorIMX343::RegOneWordUpdate(uint16_t reg, uint16_t value) {
    WriteWord(reg, value);
    EventLog(kEventWrite, reg, 0, value, 0);
}

// The event is recorded when the value is queued, not when Commit sends it, so the log can show a
// write ahead of its effect.
void CImageSensorIMX343::UpdateQueue(uint16_t reg, uint32_t value, size_t bytes) {
    Queue(reg, value, bytes);
    EventLog(kEventWrite, reg, 0, value, 0);
}

uint32_t CImageSensorIMX343::Reset() {
    CLogger::Print("%s::%s STRT TS: %f\n", Name(), "Reset", IspSeconds());
    RegOneByteUpdate(kLinkEcho, 0);
    RegOneByteUpdate(kLinkReset, 0);
    pauseMs(1);
    RegOneByteUpdate(kSoftwareReset, 1);
    pauseMs(1);
    RegOneByteUpdate(kSoftwareReset, 0);
    pauseMs(1);
    // The access writes go out in table order, and only once the software reset has been raised
    // and released again.
    for (int i = 0; i < 4; ++i) RegOneByteUpdate(kAccessRegs[i], kAccessSequence[i]);
    pauseMs(1);
    CLogger::Print("%s::%s DONE TS: %f\n", Name(), "Reset", IspSeconds());
    return 0;
}

// Pauses or resumes a running stream and answers 1 when there is none. mStreaming stays true
// throughout, which is what lets a later Standby(false) pass the check and resume.
uint32_t CImageSensorIMX343::Standby(bool on) {
    if (!mStreaming) return 1;
    RegOneByteUpdate(kModeSelect, on ? 0 : 1);
    return 0;
}

// ---- the module's kind: KY (E or F) or WY, from the flat or block layout

imx343cfg::eKind CImageSensorIMX343::ModuleKind() const {
    // The flat layout accepts two codes in byte 1, the block layout just one in byte 34. A flat
    // image with 25 in byte 1 and 14 in byte 2 gives KyE, while an all-zero image falls through to
    // Wy.
    const bool ky = mNewNvmFormat ? mNvm[34] == 25 : (mNvm[1] == 25 || mNvm[1] == 14);
    if (!ky) return imx343cfg::eKind::Wy;
    return ModuleByte(2, 35) == 14 ? imx343cfg::eKind::KyE : imx343cfg::eKind::KyF;
}

// ---- modes

const sSensorConfigEntry* CImageSensorIMX343::Table() const {
    using imx343cfg::eTable;
    // The ES1 test comes first, so the pixel clock choice has no effect on an ES1 part. For the
    // others, a clock index other than 1 selects the 792 table.
    return imx343cfg::ModeTable(Es1() ? eTable::Es1 : mPixFreqCurrent == 1 ? eTable::Mhz801 : eTable::Mhz792);
}

const sCImageSensorConfig* CImageSensorIMX343::Row(int32_t index) const {
    // Only -1 means the active mode; other negative values and indexes past the table give null,
    // which callers must check.
    if (index == -1) index = mCurrentConfig;
    if (index < 0 || static_cast<uint32_t>(index) >= imx343cfg::kModes) return nullptr;
    return &Table()[index].config;
}

uint32_t CImageSensorIMX343::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    const sCImageSensorConfig* r = Row(index);
    if (!r || !config) return 1;
    *config = *r;
    return 0;
}

// Updates the host's record of the mode without sending a mode list; ConfigSet does the sending
// afterwards.
uint32_t CImageSensorIMX343::ConfigUpdate(int16_t index) {
    const sCImageSensorConfig* r = Row(index);
    // Row would accept -1 as the active mode, but the index is stored below, so negatives are
    // refused before anything changes.
    if (!r || index < 0) return 1;
    mCurrentConfig = index;
    // The row's minIntegration value also serves as the line length.
    LineLengthSet(r->minIntegration);
    FrameLengthSet(r->frameLength);
    mPixelClock = r->pixelClock;
    // The clock code: divider d0 in byte 0, d1 in byte 1, the base by byte 3.
    const uint32_t code = uint32_t{r->link[1]} << 16 | r->link[0];
    // Example: link[1] = 0x0100 and link[0] = 0x0203 give the code 0x01000203, so d0 = 3, d1 = 2,
    // the base is 1056 MHz and the input clock is 176 MHz. If either divider is zero the clock
    // becomes 0 instead of dividing by it.
    const uint32_t d0 = code & 0xFF, d1 = (code >> 8) & 0xFF;
    const uint32_t base = code >= 0x01000000u && code <= 0x02FFFFFFu ? 1056000000u : 1600000000u;
    mInputClock = d0 && d1 ? base / d1 / d0 : 0;
    // Gain and readout codes remembered from the former mode no longer describe the part, so they
    // return to "none known".
    mGainCode = mShortGainCode = kNoCode;
    mReadoutStart = mReadoutEnd = kNoCode;
    return 0;
}

uint32_t CImageSensorIMX343::ConfigSet(int16_t index) {
    const sCImageSensorConfig* r = Row(index);
    if (!r || index < 0) return 1;
    const bool binned = r->binH && r->binV;
    mIntegrationMargin = binned ? 24 : 14;
    // Binned modes take exposures in steps of 4 lines, others in steps of 2: 1003 lines mask to
    // 1000 when binned and to 1002 otherwise.
    mCoarseMask = binned ? 0x3FFFC : kCoarseMax;
    // Must precede the calls below: output size and thumbnail sizes are worked out from
    // mCurrentConfig, which changes here.
    ConfigUpdate(index);
    InitSettingsSet(r->index);
    OutputSizeSet(r->width, r->height);
    ThumbnailSet(mThumbDivH, mThumbDivV);
    // ThumbnailSet has just programmed the reduction factors; both outputs are then switched off
    // until ThumbnailEnable asks for them.
    UpdateQueue(kThumbFirstOn, 0, 1);
    UpdateQueue(kThumbSecondOn, 0, 1);
    FlashHiPeriod1Line();
    return MultiDeviceSyncConfig();
}

// Sends the register lists for one mode, then reads back what they left in the part. The lists
// depend on the module's kind, the revision, the pixel clock and two bytes of the NVM image.
uint32_t CImageSensorIMX343::InitSettingsSet(uint32_t index) {
    if (index >= imx343cfg::kModes) return 1;
    const uint32_t buildAt = mNewNvmFormat ? 37 : 4;
    const imx343cfg::sSettings s =
        imx343cfg::Settings(ModuleKind(), Es1(), mPixFreqCurrent == 1, mNvm[buildAt], ModuleByte(7, 51));
    CLogger::Print("%s Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", s.label,
                   uint32_t{mNvm[buildAt]} << 8 | mNvm[buildAt + 1], (s.version >> 16) & 0xFF, (s.version >> 8) & 0xFF,
                   s.version & 0xFF, static_cast<int>(index));
    const imx343cfg::sList& common = s.table[imx343cfg::kCommon];
    // Order matters: where lists set the same register the later write stands, so the mode's list
    // overrides the common one and the optional patch overrides both.
    sendSensorConfig(common.count, common.list);
    if (Es1() && ModuleKind() != imx343cfg::eKind::Wy) CLogger::Print("Send KY ES1 cfg: 0x%x\n", index);
    sendSensorConfig(s.table[index].count, s.table[index].list);
    if (s.patch) sendSensorConfig(s.patch->count, s.patch->list);
    // With the index unchanged this queues no rate; where it is accepted it drops an earlier
    // override. The rate itself is therefore written by the next line, with entry 0 standing in
    // for an index past the table.
    MipiFreqConfigSet(mMipiCurrent);
    RegOneWordUpdate(kLinkFreq, imx343cfg::kLinkRates[mMipiCurrent < 4 ? mMipiCurrent : 0]);
    uint8_t b[3] = {};
    // Read back after the lists are in, high byte first; a failed read keeps the former offset.
    if (ReadBytes(kSifrIntegration, b, 3) == 0) mSifrLineOffset = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
    uint8_t start[2] = {}, end[2] = {};
    // Both ends of the window are inclusive, hence the + 1: rows 8 to 3031 make 3024 lines. The
    // count changes only if both reads succeed.
    if (ReadBytes(static_cast<uint16_t>(kReadoutRows + 2), end, 2) == 0 && ReadBytes(kReadoutRows, start, 2) == 0)
        mReadoutLines = (uint32_t{end[0]} << 8 | end[1]) - (uint32_t{start[0]} << 8 | start[1]) + 1;
    SetHSOutputReg(mHsLevel);
    RegOneByteUpdate(0x300F, 0x15);
    RegOneByteUpdate(0x5204, 0);
    return 0;
}

void CImageSensorIMX343::RegisterValuesFill(uint32_t modes, const sSensorRegister* common, size_t commonCount,
                                            const sSensorRegister* const* lists, const size_t* counts,
                                            uint8_t row0162) {
    // Entries work in adjacent pairs, high byte then low byte, and pair v becomes column v of
    // mModeRegValues. Reordering them changes what ModeRegValue returns for a given column.
    const sSensorRegisterQuery queries[2 * kModeValues] = {
        {0x0174, 0},    {0x0175, 0}, {0x0176, 0}, {0x0177, 0},       {0x015C, 0},    {0x015D, 0},    {0x015E, 0x0F},
        {0x015F, 0xFF}, {0x0160, 0}, {0x0161, 0}, {0x0162, row0162}, {0x0163, 0xFF}, {0x0178, 0x10}, {0x0179, 0},
        {0x017A, 0x0C}, {0x017B, 0}, {0x0164, 0}, {0x0165, 0},       {0x0166, 0x0B}, {0x0167, 0xFF}};
    for (uint32_t m = 0; m < modes && m < kModeRows; ++m) {
        uint8_t b[2 * kModeValues] = {};
        RegisterListSearch(queries, 2 * kModeValues, common, static_cast<uint32_t>(commonCount), b, true);
        // Passes false so that only registers in the mode's list change; the defaults and common
        // values from the first search stay. With neither list setting 0x015E and 0x015F, the pair
        // gives 0x0FFF.
        RegisterListSearch(queries, 2 * kModeValues, lists[m], static_cast<uint32_t>(counts[m]), b, false);
        for (uint32_t v = 0; v < kModeValues; ++v)
            mModeRegValues[m][v] = static_cast<uint16_t>(b[2 * v] << 8 | b[2 * v + 1]);
    }
}

// Selects the same settings as InitSettingsSet and searches them in memory, without touching the
// part. The patch list is not part of the search.
void CImageSensorIMX343::GetRegisterValues() {
    const imx343cfg::sSettings s =
        imx343cfg::Settings(ModuleKind(), Es1(), mPixFreqCurrent == 1, ModuleByte(4, 37), ModuleByte(7, 51));
    const sSensorRegister* lists[imx343cfg::kModes];
    size_t counts[imx343cfg::kModes];
    for (uint32_t m = 0; m < imx343cfg::kModes; ++m) {
        lists[m] = s.table[m].list;
        counts[m] = s.table[m].count;
    }
    const imx343cfg::sList& common = s.table[imx343cfg::kCommon];
    RegisterValuesFill(imx343cfg::kModes, common.list, common.count, lists, counts, 0x0B);
}

uint32_t CImageSensorIMX343::PixFreqGet() const {
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    return r ? 2 * r->pixelClock : 0;
}

// ---- the link rate

uint32_t CImageSensorIMX343::MipiFreqConfigSet(uint32_t index) {
    // A zero here, as in an image that was never filled, refuses every rate change.
    if (ModuleByte(0, 2) == 0) return 1;
    if (index < MipiFreqConfigCountGet()) {
        // While stopped the index is only remembered, and InitSettingsSet writes its rate with the
        // next mode.
        if (index != mMipiCurrent && mStreaming) {
            UpdateQueue(kLinkFreq, imx343cfg::kLinkRates[index], 2);
            UpdateQueue(kLinkFreqApply, 1, 1);
        }
        mMipiCurrent = index;
        mLinkFreqOverride = 0;
    } else if (index >= 4097) {
        CLogger::Print("%s: DEBUG Override: frequency (Hz): %lld\n", "MipiFreqConfigSet",
                       static_cast<long long>(index) * 200000);
        // Without a running stream a rate code is logged and goes no further: neither stored nor
        // queued.
        if (!mStreaming) return 0;
        // The comparison is with the rate in force, so an accepted override becomes the reference
        // for the next one.
        const uint64_t reference = mLinkFreqOverride ? mLinkFreqOverride : imx343cfg::kLinkRates[mMipiCurrent];
        const uint64_t diff = index > reference ? index - reference : reference - index;
        const bool active = mLinkFreqOverride != 0;
        // The 5 % test in whole numbers: from a reference of 8000, a step of 400 passes (40000
        // against 40000) and 401 is refused.
        if (diff * 100 > reference * 5) {
            CLogger::Print(active ? "New ALPDP change > 5%%, aborting change.\n"
                                  : "ALPDP change > 5%%, aborting change.\n");
            return 1;
        }
        CLogger::Print(active ? "ALPDP updated to %lld, reg= 0x%x\n" : "ALPDP update to %lld, reg= 0x%x\n",
                       static_cast<long long>(index) * 200000, index);
        UpdateQueue(kLinkFreq, index, 2);
        UpdateQueue(kLinkFreqApply, 1, 1);
        mLinkFreqOverride = index;
    } else {
        return 1;
    }
    // Sends the rate and its apply flag together.
    return mStreaming ? Commit(0, false) : 0;
}

// Counts 100 kHz per code, half of what LpdpFreqGet reports. The product is formed in 64 bits and
// held at the 32-bit maximum, which code 42950 is the first to exceed.
uint32_t CImageSensorIMX343::MipiFreqGet() const {
    const uint64_t code =
        mLinkFreqOverride ? mLinkFreqOverride : imx343cfg::kLinkRates[mMipiCurrent < 4 ? mMipiCurrent : 0];
    const uint64_t hz = code * 100000u;
    return hz > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(hz);
}

uint64_t CImageSensorIMX343::LpdpFreqGet() const {
    const uint64_t code =
        mLinkFreqOverride ? mLinkFreqOverride : imx343cfg::kLinkRates[mMipiCurrent < 4 ? mMipiCurrent : 0];
    return code * 200000u;
}

// ---- output, streaming, sync

uint32_t CImageSensorIMX343::OutputSizeSet(uint16_t width, uint16_t height) {
    RegOneWordUpdate(kOutputWidth, width);
    // A SIFR mode's row height covers both readouts, so the register gets half: 3024 becomes 1512.
    RegOneWordUpdate(kOutputHeight, static_cast<uint16_t>(IsSifrOn(mCurrentConfig) ? height / 2 : height));
    return 0;
}

uint32_t CImageSensorIMX343::StartPositionSet(uint16_t x, uint16_t y) {
    RegOneWordUpdate(kStartColumn, x);
    RegOneWordUpdate(kSifrRows, y);
    return 0;
}

uint32_t CImageSensorIMX343::StreamingStart() {
    RegOneByteUpdate(Es1() ? kEs1ModeSelect : kModeSelect, 1);
    mStreaming = true;
    // Zero and the constructor's all-ones value both mean there is no skip ratio to apply.
    if (IsSifrOn(mCurrentConfig) && mSifrSkipRatio && mSifrSkipRatio != 0xFFFFFFFFu) UpdateSifrQuietTime();
    return 0;
}

uint32_t CImageSensorIMX343::StreamingStop() {
    RegOneByteUpdate(kModeSelect, 0);
    RegOneByteUpdate(kLinkPower, 1);
    RegOneByteUpdate(kLinkEcho, 0);
    RegOneByteUpdate(kLinkReset, 0);
    // Forgets the gains sent, so the next stream starts with none assumed to be in the part.
    mGainCode = mShortGainCode = kNoCode;
    mStreaming = false;
    return 0;
}

// Sync mode 1 makes this part the master, 2 and 3 a slave, and other values turn sync off. Only
// the master carries the line offset; a slave's margin register is left as it was.
uint32_t CImageSensorIMX343::MultiDeviceSyncConfig() {
    const bool master = mSyncMode == 1, slave = mSyncMode == 2 || mSyncMode == 3;
    UpdateQueue(kSyncMode, master ? 2 : slave ? 3 : 0, 1);
    UpdateQueue(kSyncEnable, master ? 1 : 0, 1);
    UpdateQueue(kSyncOffset, master ? mSyncParameter : 0, 3);
    UpdateQueue(kSyncLine, master ? 1 : 0, 1);
    if (!slave) UpdateQueue(kSyncMargin, master ? 14 : 15, 1);
    return Commit(0, false);
}

void CImageSensorIMX343::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    const bool known = Row(mCurrentConfig) != nullptr;
    if (!known && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", "drivers/SENSOR/IMX343/CImageSensorIMX343", 0,
                       "Sensor readout info not available (confg = %d)!", static_cast<int>(mCurrentConfig));
    const imx343cfg::sWindow& w = imx343cfg::Window(static_cast<uint32_t>(mCurrentConfig));
    if (x) *x = known ? w.cropX : 0;
    if (y) *y = known ? w.cropY : 0;
}

void CImageSensorIMX343::BinningModeSupportGet(uint32_t* supported) const {
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    // Binning in one direction is enough here, whereas ConfigSet wants both before it uses the
    // binned margin and mask.
    if (supported) *supported = r && (r->binH || r->binV) ? 3 : 0;
}

uint32_t CImageSensorIMX343::ImageDataRegionGet(int32_t index, sSensorRect* region) const {
    // -1 is resolved first because IsSifrOn has to be asked about a real mode index.
    if (index == -1) index = mCurrentConfig;
    if (!IsSifrOn(index)) return CImageSensor::ImageDataRegionGet(index, region);
    const sCImageSensorConfig* r = Row(index);
    if (!r || !region) return 1;
    *region = {0, 0, r->width, static_cast<uint32_t>(r->height / 2)};
    return 0;
}

// ---- thumbnails

void CImageSensorIMX343::ThumbnailRecordsSet(uint32_t h, uint32_t v) {
    mThumbDivH = static_cast<uint8_t>(h);
    mThumbDivV = static_cast<uint8_t>(v);
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    const uint32_t w = r && mThumbDivH ? r->width / mThumbDivH : 0, t = r && mThumbDivV ? r->height / mThumbDivV : 0;
    for (const uint32_t k : {kThumbFirst, kThumbSecond}) {
        sSensorDataTypeInfo& d = mStreamInfo.type[k];
        d.size = (2 * w & ~3u) * (t & ~1u);
        d.width = w / 2;
        d.height = t / 2;
    }
}

void CImageSensorIMX343::ThumbnailSet(uint32_t h, uint32_t v) {
    ThumbnailRecordsSet(h, v);
    // Both factors share one word: 16 and 12 pack to 0x100C.
    const uint32_t factors = uint32_t{mThumbDivH} << 8 | mThumbDivV;
    UpdateQueue(kThumbFirstFactors, factors, 2);
    UpdateQueue(kThumbSecondFactors, factors, 2);
    Commit(0, true);
}

// Types outside the record array are ignored. The two thumbnail types also switch their output in
// the part; the rest only change their record's flag.
void CImageSensorIMX343::ThumbnailEnable(uint32_t type, bool on) {
    if (type >= sSensorStreamInfo::kTypes) return;
    mStreamInfo.type[type].enable = on;
    if (type == kThumbFirst) UpdateQueue(kThumbFirstOn, on, 1);
    if (type == kThumbSecond) UpdateQueue(kThumbSecondOn, on, 1);
    Commit(0, true);
}

uint32_t CImageSensorIMX343::NonImageDataMaxSizeGet() const {
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    if (!r || !IsSifrOn(mCurrentConfig) || !mThumbDivH || !mThumbDivV) return 0;
    // Room for both thumbnails: at 4032 x 3024 with 16 and 12 this is 254016, twice the 127008
    // bytes of one record. The test above also keeps zero factors out of these divisions.
    return 4 * (r->width / mThumbDivH & ~1u) * (r->height / mThumbDivV & ~1u);
}
