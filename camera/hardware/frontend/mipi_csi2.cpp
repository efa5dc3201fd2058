#include "camera/hardware/frontend/mipi_csi2.h"

#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "ziv/device.h"

namespace {
// PHY registers.
constexpr uint64_t kVersion = 0x00, kLanes = 0x04, kPhyOn = 0x08, kReset0 = 0x0C, kReset1 = 0x10, kEnabled = 0x14,
                   kPhyError0 = 0x20, kPhyError1 = 0x24, kPhyMask0 = 0x28, kPhyMask1 = 0x2C, kTest0 = 0x30,
                   kTest1 = 0x34;
// Controller registers.
constexpr uint64_t kReceiver = 0x00, kIntStatus = 0x0C, kIntEnable = 0x10, kErrStatus = 0x1C, kIntEnable2 = 0x20,
                   kFormat = 0x28, kFrameSize = 0x30, kField0 = 0x64, kField1 = 0x68, kField2 = 0x6C;
constexpr uint32_t kTestClock = 2, kTestEnable = 0x10000;
constexpr uint32_t kErrorMask = 0xF817;

constexpr uint8_t kFormatCodes[13] = {0, 1, 2, 3, 0, 0, 8, 0, 0, 0, 0, 16, 17};  // by pixel format 1..12

// Lower bound of each range in Mbit/s and its code.
constexpr struct {
    uint16_t mbps;
    uint8_t code;
} kRanges[] = {{90, 16},   {100, 32},  {110, 48},  {120, 1},   {130, 17},  {140, 33},  {150, 49},  {160, 2},
               {170, 18},  {180, 34},  {190, 50},  {205, 3},   {220, 19},  {235, 35},  {250, 51},  {275, 4},
               {300, 20},  {325, 37},  {350, 53},  {400, 5},   {450, 22},  {500, 38},  {550, 55},  {600, 7},
               {650, 24},  {700, 40},  {750, 57},  {800, 9},   {850, 25},  {900, 41},  {950, 58},  {1000, 10},
               {1050, 26}, {1100, 42}, {1150, 59}, {1200, 11}, {1250, 27}, {1300, 43}, {1350, 60}, {1400, 12},
               {1450, 28}, {1500, 44}, {1550, 61}, {1600, 13}, {1650, 29}, {1700, 46}, {1750, 62}, {1800, 14},
               {1850, 30}, {1900, 47}, {1950, 63}, {2000, 15}};

// The PHY's fixed settings after the range code.
constexpr uint32_t kPhySettings[][2] = {{0x001, 0x20}, {0x0E0, 0x88}, {0x0E1, 0x01}, {0x607, 0x3F}, {0x807, 0x3F}};
}  // namespace

CMipiCsi2_Ridez::CMipiCsi2_Ridez(const char* name, CObject* parent, void* phy, void* controller, uint32_t interruptLine)
    : CMipiCsi2(name, parent, phy, interruptLine),
      mPhy(reinterpret_cast<uintptr_t>(phy)),
      mCtrl(reinterpret_cast<uintptr_t>(controller)),
      mPort(mPhy == kPhy0   ? 0
            : mPhy == kPhy1 ? 1
                            : -1) {
    if (mPort < 0) CLogger::Print("illegal baseAddr: %p\n", phy);
    CISRManager* isr = CISRManager::instance;
    if (!isr || !mInterruptHandle) return;
    isr->Mask(interruptLine);
    isr->Unregister(mInterruptHandle);
    mInterruptHandle = isr->Register(interruptLine, &Service, this);
    isr->Unmask(interruptLine);
}

uint32_t CMipiCsi2_Ridez::Phy(uint64_t offset) const { return mPort < 0 ? 0 : ZIV_reg_read32(mPhy + offset); }
void CMipiCsi2_Ridez::PhyWrite(uint64_t offset, uint32_t value) const {
    if (mPort >= 0) ZIV_reg_write32(mPhy + offset, value);
}
uint32_t CMipiCsi2_Ridez::Ctrl(uint64_t offset) const { return mPort < 0 ? 0 : ZIV_reg_read32(mCtrl + offset); }
void CMipiCsi2_Ridez::CtrlWrite(uint64_t offset, uint32_t value) const {
    if (mPort >= 0) ZIV_reg_write32(mCtrl + offset, value);
}
void CMipiCsi2_Ridez::CtrlModify(uint64_t offset, uint32_t clear, uint32_t set) const {
    CtrlWrite(offset, (Ctrl(offset) & ~clear) | set);
}

uint32_t CMipiCsi2_Ridez::RangeCode(uint64_t rate) {
    uint32_t code = 0;
    for (const auto& r : kRanges)
        if (rate >= uint64_t{r.mbps} * 1000000) code = r.code;
    return code;
}

// The test interface: a falling clock with test enable latches the code's
// bytes, a rising one without it writes the value.
void CMipiCsi2_Ridez::TestWrite(uint32_t code, uint32_t value) const {
    const auto t0 = [this](uint32_t v) { PhyWrite(kTest0, v); };
    const auto t1 = [this](uint32_t v) { PhyWrite(kTest1, v); };
    t1(0), t1(kTestEnable), t0(kTestClock), t1(kTestEnable), t0(0);
    t1(0), t1((code >> 8) & 0xF), t0(kTestClock), t0(0);
    t1(kTestEnable), t0(kTestClock), t1(kTestEnable | (code & 0xFF)), t0(0);
    t1(Phy(kTest1) & ~kTestEnable), t1(value & 0xFF), t0(kTestClock), t0(0);
    t0(kTestClock);
}

void CMipiCsi2_Ridez::OnOff(bool on) {
    PhyWrite(kPhyOn, (Phy(kPhyOn) & ~1u) | (on ? 1 : 0));
    if (on) {
        PhyWrite(kReset0, 0), PhyWrite(kReset0, 1);
        PhyWrite(kReset1, 0), PhyWrite(kReset1, 1);
        (void)Phy(kEnabled);
    }
    CtrlModify(kReceiver, 1, on ? 1 : 0);
}

void CMipiCsi2_Ridez::DataFormatSet(eFEPixelFormat format) {
    const uint32_t code = format >= 1 && format <= 12 ? kFormatCodes[format] : 0;
    CtrlModify(kFormat, 0xFF, code);
    CtrlWrite(kField0, (Ctrl(kField0) & 0xFFC0F000u) | 0x100000u);
    CtrlWrite(kField1, Ctrl(kField1) & 0xC0C0F000u);
    CtrlWrite(kField2, Ctrl(kField2) & 0xFF000000u);
}

void CMipiCsi2_Ridez::ResolSet(uint32_t width, uint32_t height) {
    CtrlModify(kFrameSize, 0x3FFF | 0x3FFFu << 16, (width & 0x3FFF) | (height & 0x3FFF) << 16);
}

void CMipiCsi2_Ridez::DataLaneCountSet(eCSO2LaneCnt lanes) { PhyWrite(kLanes, (Phy(kLanes) & ~3u) | (lanes & 3)); }

uint32_t CMipiCsi2_Ridez::Reset() {
    PhyWrite(kReset0, 0);
    PhyWrite(kReset1, 0);
    CtrlModify(kFormat, 0, 1u << 16);
    return 0;
}

void CMipiCsi2_Ridez::InterruptEnable(eCSI2IntSrc) {
    CtrlWrite(kIntEnable, 0xF401);
    PhyWrite(kPhyMask0, 0x1FFFFFFF);
    PhyWrite(kPhyMask1, 0xFFFF);
    CtrlWrite(kIntEnable2, 0);
}

void CMipiCsi2_Ridez::InterruptDisable(eCSI2IntSrc) {
    CtrlWrite(kIntEnable, 0);
    PhyWrite(kPhyMask0, 0);
    PhyWrite(kPhyMask1, 0);
    CtrlWrite(kIntEnable2, 0);
}

void CMipiCsi2_Ridez::ClearAllInt() { CtrlWrite(kIntStatus, 0xFFFFFFFF); }

uint32_t CMipiCsi2_Ridez::VersionGet() { return Phy(kVersion); }

void CMipiCsi2_Ridez::ErrorReport() {
    const uint32_t a = Phy(kPhyError0), b = Phy(kPhyError1), c = Ctrl(kErrStatus);
    CtrlWrite(kErrStatus, c);
    if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: MIPI error (0x%08x, 0x%08x, x%08x)", Name(), a, b, c);
}

uint32_t CMipiCsi2_Ridez::ErrorCheck() {
    const uint32_t e = Ctrl(kErrStatus);
    CtrlWrite(kErrStatus, e);
    if (!(e & kErrorMask)) return 0;
    ++mErrorCount;
    return 1;
}

void CMipiCsi2_Ridez::DphyControl(bool, eCSO2LaneCnt lanes, uint8_t, uint32_t rate) {
    DataLaneCountSet(lanes);
    const uint32_t range = RangeCode(rate);
    PhyWrite(kPhyOn, 0);
    PhyWrite(kReset0, 0);
    PhyWrite(kTest0, 0), PhyWrite(kTest0, 1), PhyWrite(kTest0, 0), PhyWrite(kTest0, 0);  // test clear pulse
    TestWrite(0x002, range);
    for (const auto& s : kPhySettings) {
        PhyWrite(kTest0, 0);
        TestWrite(s[0], s[1]);
    }
    DataLaneCountSet(lanes);
    PhyWrite(kPhyOn, 1);
    PhyWrite(kReset0, 1);
    PhyWrite(kReset1, 1);
    (void)Phy(kPhyError0);
    (void)Phy(kPhyError1);
}

void CMipiCsi2_Ridez::DphyPolarityControlClock(bool swap) {
    if (!swap) return;
    PhyWrite(kTest0, 0);
    TestWrite(0x307, 1);
}

void CMipiCsi2_Ridez::DphyPolarityControlData(uint32_t lanes) {
    if (lanes & 1) {
        PhyWrite(kTest0, 0);
        TestWrite(0x507, 1);
    }
    if (lanes & 2) {
        PhyWrite(kTest0, 0);
        TestWrite(0x707, 1);
    }
}

int CMipiCsi2_Ridez::Service(void* driver) {
    auto* self = static_cast<CMipiCsi2_Ridez*>(driver);
    if (self->mPort < 0) return 1;
    const uint32_t status = self->Ctrl(kIntStatus);
    self->CtrlWrite(kIntStatus, status);
    self->mLastStatus = status;
    if ((status & 1) || ((status & (1u << 10)) && (self->Ctrl(kErrStatus) & 0x60))) ++self->mErrorCount;
    if (self->mCallback) self->mCallback(self->mCallbackContext, 0, status);
    return 1;
}
