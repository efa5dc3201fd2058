#include "camera/frame/stats/fe_stat.h"

#include <string.h>

#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"

namespace {

constexpr uint32_t kHeaderKind = 0x04000000;
static_assert(sizeof(CMsgQueue::sEntry) <= CFEStat::kRecordBytes);

// Four u16 (x, y, width, height) of a rectangle, as the zoom update packs them.
void Narrow(uint8_t* to, const sBTRect* r) {
    if (!r) return;
    const uint16_t v[4] = {static_cast<uint16_t>(r->x), static_cast<uint16_t>(r->y), static_cast<uint16_t>(r->width),
                           static_cast<uint16_t>(r->height)};
    memcpy(to, v, sizeof v);
}

uint64_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

CFEStat::CFEStat(const char* name, CObject* parent, int priority, uint32_t poolSize, uint64_t channel,
                 unsigned long inputs, unsigned long outputs, unsigned long pools)
    : CFilter(name, parent, priority, inputs, outputs, pools), mChannel(channel), mPoolSize(poolSize) {
    mCmdPool = new CPool(poolSize, kRecordBytes, 8);
    mInputPool = new CPool(kInputRecords, kRecordBytes, 8);
    mImmediate = new CMsgQueue(mCmdPool, this, poolSize);
    mInput = new CMsgQueue(mInputPool, this, kInputRecords);
    mDeferred = new CMsgQueue(mCmdPool, this, poolSize);
}

CFEStat::~CFEStat() {
    delete mImmediate;
    delete mInput;
    delete mDeferred;
    delete mCmdPool;
    delete mInputPool;
}

void CFEStat::Info() const {
    CIOObject::Info();
    CLogger::Print("  channel = %d\n", static_cast<int>(mChannel));
}

int CFEStat::Send(uint32_t cmd, uint32_t size, const sArgs& args, void* answer, size_t answerAt, size_t answerLength) {
    sCIOObjectCmd record{};
    const uint64_t sequence = mFacadeCounter++;
    record.msg.SetCmd(static_cast<uint32_t>(sequence), static_cast<int32_t>(cmd), size - 4, args.b);
    record.msg.header = ((sequence & 0xFFFF) << 8) | kHeaderKind | size;
    const int result = Cmd(&record, -1);
    if (answer) memcpy(answer, record.msg.CmdPayload() + answerAt, answerLength);
    return result;
}

int CFEStat::Rect(uint32_t cmd, int index, const sBTRect* r, bool apply) {
    return Send(cmd, 28, sArgs(apply).at(4, index).raw(8, r, sizeof *r));
}
int CFEStat::RectGet(uint32_t cmd, int index, sBTRect* r) {
    return Send(cmd, 28, sArgs(true).at(4, index), r, 8, r ? sizeof *r : 0);
}
int CFEStat::Switch(uint32_t cmd, int index, bool enable, bool apply) {
    return Send(cmd, 16, sArgs(apply).at(4, index).at(8, uint32_t{enable}));
}
int CFEStat::Flag(uint32_t cmd, uint32_t size, bool value) { return Send(cmd, size, sArgs(true).at(1, value)); }

int CFEStat::Reset(bool keepHardware) { return Flag(0, 6, keepHardware); }
int CFEStat::ModeSet(uint32_t mode, bool apply) { return Send(1, 12, sArgs(apply).at(4, mode)); }
int CFEStat::ModeGet(uint32_t* mode) { return Send(49, 12, sArgs(true), mode, 4, mode ? 4 : 0); }
int CFEStat::AEPixelThresholdSet(uint32_t low, uint32_t high, bool apply) {
    return Send(5, 16, sArgs(apply).at(4, low).at(8, high));
}
int CFEStat::AEWindowSet(int index, const sBTRect* r, bool apply) { return Rect(2, index, r, apply); }
int CFEStat::AEWindowGet(int index, sBTRect* r) { return RectGet(3, index, r); }
int CFEStat::AEWindowEnable(int index, bool enable, bool apply) { return Switch(4, index, enable, apply); }
int CFEStat::AFPixelThresholdSet(uint32_t low, uint32_t high, bool apply) {
    return Send(10, 16, sArgs(apply).at(4, low).at(8, high));
}
int CFEStat::AFWindowSet(int index, const sBTRect* r, bool apply) { return Rect(6, index, r, apply); }
int CFEStat::AFWindowGet(int index, sBTRect* r) { return RectGet(7, index, r); }
int CFEStat::AFWindowEnable(int index, bool enable, bool apply) { return Switch(8, index, enable, apply); }
int CFEStat::AFWindowsSet(sCFEStatAFWindowsSet* windows, bool apply) {
    return Send(9, 20, sArgs(apply).at(8, Address(windows)));
}
int CFEStat::AWBWindowSet(int index, const sBTRect* r, bool apply) { return Rect(11, index, r, apply); }
int CFEStat::AWBWindowGet(int index, sBTRect* r) { return RectGet(12, index, r); }
int CFEStat::AWBWindowEnable(int index, bool enable, bool apply) { return Switch(13, index, enable, apply); }
int CFEStat::DPRConfig(uint32_t channel, uint8_t threshold, uint16_t value, bool apply) {
    return Send(14, 20, sArgs(apply).at(4, channel).at(8, uint32_t{threshold}).at(12, uint32_t{value}));
}
int CFEStat::ComponentRegionSet(uint32_t component, const sBTRect* r, bool apply) {
    return Rect(16, static_cast<int>(component), r, apply);
}
int CFEStat::ComponentRegionGet(uint32_t component, sBTRect* r) { return RectGet(17, static_cast<int>(component), r); }
int CFEStat::ComponentEnable(uint32_t component, bool enable, bool apply) {
    return Switch(15, static_cast<int>(component), enable, apply);
}
int CFEStat::AWBAEPixelFilterSel(uint32_t index, const sCFEStatPixelFilterSelect* s, bool apply) {
    return Send(18, 16, sArgs(apply).at(4, index).raw(8, s, sizeof *s));
}
int CFEStat::TilePixelFilterSel(const sCFEStatPixelFilterSelect* s, bool apply) {
    return Send(19, 9, sArgs(apply).raw(1, s, sizeof *s));
}
int CFEStat::TileIntervalSet(uint16_t x, uint16_t y, bool apply) {
    return Send(20, 10, sArgs(apply).at(2, x).at(4, y));
}
int CFEStat::ConfigGet(sCFEStatConfig* config) {
    return Send(21, 28, sArgs(true), config, 8, config ? sizeof *config : 0);
}
int CFEStat::LSCConfig(const sCLSCConfig* c, bool apply) { return Send(22, 52, sArgs(apply).raw(8, c, sizeof *c)); }
int CFEStat::PixelFilterConfig(const sCFEStatPixelFilterConfig* c) {
    return Send(23, 52, sArgs(true).raw(4, c, sizeof *c));
}
int CFEStat::BLCConfig(uint32_t color, uint16_t gain, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                       uint32_t f) {
    return Send(24, 40,
                sArgs(true).at(4, color).at(8, gain).at(12, a).at(16, b).at(20, c).at(24, d).at(28, e).at(
                    32, static_cast<uint16_t>(f)));
}
int CFEStat::IBLCConfig(uint32_t color, uint16_t gain, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Send(25, 32, sArgs(true).at(4, color).at(8, gain).at(12, a).at(16, b).at(20, c).at(24, d));
}
int CFEStat::AFIBLCConfig(uint32_t color, uint16_t gain, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Send(26, 32, sArgs(true).at(4, color).at(8, gain).at(12, a).at(16, b).at(20, c).at(24, d));
}
int CFEStat::CSCConfigSet(const sFEStatCSCConfig* c) { return Send(27, 66, sArgs(true).raw(2, c, sizeof *c)); }
int CFEStat::CSCConfigGet(sFEStatCSCConfig* c) { return Send(28, 66, sArgs(true), c, 2, c ? sizeof *c : 0); }
int CFEStat::CSC2ConfigSet(const sFEStatCSC2Config* c) { return Send(29, 48, sArgs(true).raw(2, c, sizeof *c)); }
int CFEStat::CSC2ConfigGet(sFEStatCSC2Config* c) { return Send(30, 48, sArgs(true), c, 2, c ? sizeof *c : 0); }
int CFEStat::ColorHistConfigSet(const sFEStatColorHistConfig* c) {
    return Send(31, 68, sArgs(true).raw(4, c, sizeof *c));
}
int CFEStat::ColorHistConfigGet(sFEStatColorHistConfig* c) {
    return Send(32, 68, sArgs(true), c, 4, c ? sizeof *c : 0);
}
int CFEStat::CSCGammaSet(const uint16_t* table, uint16_t count) {
    return Send(33, 28, sArgs(true).at(8, Address(table)).at(16, count));
}
int CFEStat::Hist0ConfigSet(const sCFEStatHist0Config* c) { return Send(34, 32, sArgs(true).raw(4, c, sizeof *c)); }
int CFEStat::Hist0ConfigGet(sCFEStatHist0Config* c) { return Send(35, 20, sArgs(true).at(8, Address(c))); }
int CFEStat::Hist1ConfigSet(const sCFEStatHist1Config* c) { return Send(36, 32, sArgs(true).raw(4, c, sizeof *c)); }
int CFEStat::Hist1ConfigGet(sCFEStatHist1Config* c) { return Send(37, 20, sArgs(true).at(8, Address(c))); }
int CFEStat::StatPixelOutputConfig(uint32_t destination, uint32_t source) {
    return Send(38, 16, sArgs(true).at(4, destination).at(8, source));
}
int CFEStat::InputSizeConfig(uint32_t width, uint32_t height) {
    return Send(39, 16, sArgs(true).at(4, width).at(8, height));
}
int CFEStat::ColorHistCapture(uint32_t* destination) { return Send(40, 20, sArgs(true).at(8, Address(destination))); }
int CFEStat::AF4FDWindowSet(uint16_t a, uint16_t b, bool apply) { return Send(41, 10, sArgs(apply).at(2, a).at(4, b)); }
int CFEStat::AF4FDEnableSet(bool enable, bool apply) { return Send(63, 6, sArgs(apply).at(1, enable)); }
int CFEStat::AFFloatingWindowSet(uint16_t size, bool apply) { return Send(60, 8, sArgs(apply).at(2, size)); }
int CFEStat::CropScaleWindowSet(uint16_t a, uint16_t b, const sBTRect* r, bool apply) {
    return Send(42, 28, sArgs(apply).at(2, a).at(4, b).raw(8, r, sizeof *r));
}
int CFEStat::AF2DFilterCoefSet(uint32_t space, uint16_t index, short* coefficients) {
    return Send(43, 32, sArgs(true).at(4, space).at(8, index).raw(10, coefficients, 9 * sizeof(short)));
}
int CFEStat::AF2DFilterCoefGet(uint32_t space, uint16_t index, short* coefficients) {
    return Send(44, 32, sArgs(true).at(4, space).at(8, index), coefficients, 10, coefficients ? 9 * sizeof(short) : 0);
}
int CFEStat::StatInDMAGo(bool apply) { return Send(45, 5, sArgs(apply)); }
int CFEStat::AFHorzFiltCoefSet(short* coefficients) { return Send(50, 38, sArgs(true).raw(2, coefficients, 32)); }
int CFEStat::AFHorzFiltEnableSet(bool a, bool b, bool c, bool d) {
    return Send(51, 9, sArgs(true).at(1, a).at(2, b).at(3, c).at(4, d));
}
int CFEStat::AFHorzFiltSumModeSet(uint16_t mode, bool a, bool b, bool c, bool d) {
    return Send(52, 12, sArgs(true).at(2, mode).at(4, a).at(5, b).at(6, c).at(7, d));
}
int CFEStat::AFHorzFiltThdSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return Send(53, 14, sArgs(true).at(2, a).at(4, b).at(6, c).at(8, d));
}
int CFEStat::ThumbnailConfigSet(const sCFEStatThumbnailConfig* c, bool apply) {
    return Send(46, 20, sArgs(apply).raw(4, c, sizeof *c));
}
int CFEStat::ThumbnailDownsampleSet(uint16_t x, uint16_t y, bool apply) {
    return Send(47, 10, sArgs(apply).at(2, x).at(4, y));
}
int CFEStat::LocalhistConfigSet(const sCFEStatLocalhistConfig* c, bool apply) {
    return Send(48, 16, sArgs(apply).raw(4, c, sizeof *c));
}
int CFEStat::AFWindow4BracketCaptureSet(int index, const sBTRect* r, bool apply) { return Rect(54, index, r, apply); }
int CFEStat::AFWindow4BracketCaptureConfigured(bool apply) { return Send(72, 5, sArgs(apply)); }
int CFEStat::FPNSConfigSet(const sCFEStatFPNSConfig* c, bool apply) {
    return Send(55, 68, sArgs(apply).raw(4, c, sizeof *c));
}
int CFEStat::FPNSSizeSet(const sBTRect* r, const sCFEStatFPNSSize* size, bool apply) {
    return Send(56, 36, sArgs(apply).raw(4, r, sizeof *r).raw(20, size, sizeof *size));
}
int CFEStat::RegisterBankOpModeSet(uint32_t mode) { return Send(57, 12, sArgs(true).at(4, mode)); }
int CFEStat::LocalHistMetaDataEnable(bool enable) { return Flag(58, 6, enable); }
int CFEStat::SlinMemSet(const uint32_t* table, uint16_t a, uint16_t b) {
    return Send(59, 28, sArgs(true).at(8, Address(table)).at(16, a).at(18, b));
}
int CFEStat::OutputStatsConfig(const sCFEStatsOutConfig* c, bool apply) {
    return Send(61, 14, sArgs(apply).raw(1, c, sizeof *c));
}
int CFEStat::DecimationConfig(uint8_t x, uint8_t y) { return Send(62, 7, sArgs(true).at(1, x).at(2, y)); }
int CFEStat::DecimationClipPreserveSet(bool on) { return Flag(64, 6, on); }
int CFEStat::AFBayerYSumModeSet(uint16_t mode, uint8_t a, uint8_t b) {
    return Send(65, 10, sArgs(true).at(2, mode).at(4, a).at(5, b));
}
int CFEStat::AFSumEnableSet(bool on) { return Flag(66, 6, on); }
int CFEStat::AFSum2EnableSet(bool on) { return Flag(67, 6, on); }
int CFEStat::AFCountValidPixEnableSet(bool on) { return Flag(68, 6, on); }
int CFEStat::AFCamYSumModeSet(uint16_t mode, uint8_t a, uint8_t b) {
    return Send(69, 10, sArgs(true).at(2, mode).at(4, a).at(5, b));
}
int CFEStat::AFCamYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return Send(70, 9, sArgs(true).at(1, a).at(2, b).at(3, c).at(4, d));
}
int CFEStat::AFBayerYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f) {
    return Send(71, 11, sArgs(true).at(1, a).at(2, b).at(3, c).at(4, d).at(5, e).at(6, f));
}
int CFEStat::PDPInfoSet(const sPDAFSensor& sensor) { return Send(73, 52, sArgs(true).raw(8, &sensor, sizeof sensor)); }
int CFEStat::StatZoomUpdate(uint16_t a, uint16_t b, const sBTRect* r0, uint16_t c, uint16_t d, const sBTRect* r1,
                            const sBTRect* r2, const sBTRect* r3, const sBTRect* r4, uint16_t e, uint16_t f) {
    sArgs args(true);
    args.at(2, a).at(4, b).at(6, c).at(8, d).at(50, e).at(52, f);
    const sBTRect* rects[5] = {r0, r1, r2, r3, r4};
    for (size_t i = 0; i < 5; ++i) Narrow(args.b + 10 + 8 * i, rects[i]);
    return Send(74, 58, args);
}
int CFEStat::RawAvgModeEnable(bool on) { return Flag(75, 6, on); }
int CFEStat::AF4FDSourceSet(bool on, uint64_t source, bool apply) {
    return Send(76, 20, sArgs(apply).at(1, on).at(8, source));
}
int CFEStat::AF4FDSourceGet(uint64_t* source, bool apply) {
    return Send(77, 20, sArgs(apply), source, 8, source ? sizeof *source : 0);
}
int CFEStat::PreScaleSet(uint32_t fx, uint32_t fy, uint16_t maxWidth, uint16_t maxHeight) {
    return Send(78, 20, sArgs(true).at(4, fx).at(8, fy).at(12, maxWidth).at(14, maxHeight));
}
int CFEStat::TileSetup(uint16_t x, uint16_t y, const sBTRect* r, bool apply) {
    return Send(79, 28, sArgs(apply).at(2, x).at(4, y).raw(8, r, sizeof *r));
}
int CFEStat::AFTileSetup(const sBTRect* r, bool apply) { return Send(80, 24, sArgs(apply).raw(4, r, sizeof *r)); }
