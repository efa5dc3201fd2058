#include "camera/foundation/device/camera_link.h"

#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/device_assert.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "ziv/device.h"
#include "ziv/thread.h"

namespace {

constexpr const char* kLinkSource = "CLPDP";
constexpr const char* kCsi2Source = "drivers/MIPI/CMipiCsi2";

uint64_t at(const void* base, uint64_t offset) { return reinterpret_cast<uint64_t>(base) + offset; }

}  // namespace

CLPDP::CLPDP(const char* name, CObject* parent, void* registerBase, uint32_t iTrim, uint32_t iTrimLimit)
    : CDeviceDriver(name, parent, registerBase), mITrim{iTrim, iTrim}, mITrimLimit(iTrimLimit) {}

void CLPDP::sendWR(uint32_t count, const sLPDPLaneConfig* list) {
    if (!list) return;
    for (uint32_t n = 0; n < count; ++n) RegWrite32(list[n].offset, list[n].value);
}

uint32_t CLPDP::TimeoutPoll(uint64_t, uint64_t registerAddress, uint32_t mask, uint32_t expected, uint32_t tries) {
    auto matched = [&] { return (ZIV_reg_read32(registerAddress) & mask) == expected; };
    bool ok = matched();
    for (; !ok && tries > 0; --tries) {
        ZIV_scheduler_pause(kPollPauseUs);
        ok = matched();
    }
    return ok ? 0 : kPollTimeout;
}

uint32_t CLPDP::ReceiverTuningSet(uint32_t* values, uint32_t count) {
    if (!values) {
        RUZ_ERR(kLinkSource, "%s: %s: Invalid NULL tuning param", Name(), "ReceiverTuningSet");
        return 1;
    }
    if (count == 0) {
        CLogger::Error("WRN: ", kLinkSource, __LINE__,
                       "%s: %s: Not enough tuning values for each PHY RX, expect %lu got %u", Name(),
                       "ReceiverTuningSet", static_cast<unsigned long>(kPhyReceivers), count);
        return 1;
    }
    if (count > kPhyReceivers)
        CLogger::Error("WRN: ", kLinkSource, __LINE__, "%s: %s: Number of tuning values exceed supported max %lu",
                       Name(), "ReceiverTuningSet", static_cast<unsigned long>(kPhyReceivers));
    const uint32_t wanted[kPhyReceivers] = {values[0], count == 1 ? values[0] : values[1]};
    uint32_t failed = 0;
    for (uint32_t rx = 0; rx < kPhyReceivers; ++rx) {
        if (wanted[rx] != 0 && wanted[rx] < mITrimLimit) {
            mITrim[rx] = wanted[rx];
            continue;
        }
        RUZ_ERR(kLinkSource, "%s: %s: Illegal LPDP iTrim value: 0x%x", Name(), "ReceiverTuningSet", wanted[rx]);
        failed = 1;
    }
    return failed;
}

int32_t CLPDP::SidebandDMAConfig(int, eImageSensorSideBandDataType, uint64_t, void*) { return -1; }

uint32_t CLPDP::MapSensorPixelFormatToLPDPBitWidth(eFEPixelFormat format) {
    switch (format) {
        case kFEPixel8: return 96;
        case kFEPixel12: return 160;
        case kFEPixel14: return 192;
        case kFEPixel16: return 224;
        default: return 128;
    }
}

void CLPDP::DPRXCPrintLaneStatus(uint64_t, const char* title, uint32_t lane) const {
    CLogger::Print("%s: %s: L:%u Not Supported\n", "DPRXCPrintLaneStatus", title ? title : "", lane);
}

CLPDPDummy::CLPDPDummy(const char* name, CObject* parent, void* registerBase, uint32_t)
    : CLPDP(name, parent, registerBase),
      mWidth(kDefaultWidth),
      mHeight(kDefaultHeight),
      mExternalFilter(false),
      mFlag(0) {}

int32_t CLPDPDummy::SidebandDMAConfig(int ch, eImageSensorSideBandDataType kind, uint64_t, void*) {
    DEVICE_ASSERT(kind == eSideBandPrimary || kind == eSideBandAlternate);
    const CConnectivityTable* table = CConnectivityTable::instance;
    // A channel the board does not have has no side band.
    if (!table || ch < 0 || static_cast<uint64_t>(ch) >= table->vcCount) return -1;
    const sConnectivity& c = table->vcList[ch].connectivity;
    return kind == eSideBandPrimary ? c.sideBand : c.sideBandAlt;
}

CMipiCsi2::CMipiCsi2(const char* name, CObject* parent, void* registerBase, uint32_t interruptLine)
    : CDeviceDriver(name, parent, registerBase),
      mInterruptHandle(0),
      mInterruptLine(interruptLine),
      mCallback(nullptr),
      mCallbackContext(nullptr),
      mLastStatus(0) {
    if (!CISRManager::instance) return;
    mInterruptHandle = CISRManager::instance->Register(interruptLine, &ISR, this);
    CISRManager::instance->Unmask(interruptLine);
}

CMipiCsi2::~CMipiCsi2() {
    // Masked first: a receiver still raising its line has nobody to clear it.
    if (CISRManager::instance && mInterruptHandle) {
        CISRManager::instance->Mask(mInterruptLine);
        CISRManager::instance->Unregister(mInterruptHandle);
    }
    mInterruptHandle = 0;
}

uint32_t CMipiCsi2::Reset() {
    RegWrite32(csi2::kControl, csi2::kControlSoftReset);
    return 0;
}

void CMipiCsi2::InstallCallback(LinkErrorCallback callback, void* context) {
    mCallback = callback;
    mCallbackContext = context;
}

void CMipiCsi2::InterruptEnable(eCSI2IntSrc src) {
    RegWrite32(csi2::kInterruptEnable, src ? RegRead32(csi2::kInterruptEnable) | src : ~0u);
}

void CMipiCsi2::InterruptDisable(eCSI2IntSrc src) {
    RegWrite32(csi2::kInterruptEnable, src ? RegRead32(csi2::kInterruptEnable) & ~src : 0u);
}

void CMipiCsi2::ClearAllInt() { RegWrite32(csi2::kInterruptStatus, ~0u); }

void CMipiCsi2::AnalogControl(uint16_t high, uint16_t low) {
    RegWrite32(csi2::kDphyControl, static_cast<uint32_t>(high) << 16 | low);
}

void CMipiCsi2::DataFormatSet(eFEPixelFormat format) {
    const uint32_t type = format <= kFEPixel14 ? csi2::kDataTypeRaw8 + format : csi2::kDataTypeOther;
    RegModify32(csi2::kDataFormat, csi2::kDataTypeMask, type << csi2::kDataTypeShift);
}

void CMipiCsi2::DataLaneCountSet(eCSO2LaneCnt lanes) {
    RegModify32(csi2::kDataFormat, csi2::kLaneCountMask, lanes & csi2::kLaneCountMask);
}

void CMipiCsi2::ResolSet(uint32_t width, uint32_t height) {
    RegWrite32(csi2::kFrameSize, (width & 0xFFFF) << 16 | (height & 0xFFFF));
}

void CMipiCsi2::ShadowRegistersUpdate() { RegModify32(csi2::kControl, 0, csi2::kControlShadowUpdate); }

void CMipiCsi2::DphyControl(bool on, eCSO2LaneCnt lanes, uint8_t setting, uint32_t) {
    uint32_t mask = 0x1;
    if (lanes == eCSI2Lanes2) mask = 0x3;
    if (lanes == eCSI2Lanes3) mask = 0x7;
    if (lanes == eCSI2Lanes4) mask = 0xF;
    if (!on) {
        RegModify32(csi2::kDphyControl, mask, 0);
        return;
    }
    RegWrite32(csi2::kDphyControl, mask | ((setting >> 6) & 3u) << 25 | (setting & 0x1Fu) << 27);
}

void CMipiCsi2::OnOff(bool on) { RegWrite32(csi2::kControl, on ? csi2::kControlOn : 0); }

uint32_t CMipiCsi2::VersionGet() { return RegRead32(csi2::kVersion); }

void CMipiCsi2::AllRegRecover() {
    const uint32_t dphy = RegRead32(csi2::kDphyControl);
    const uint32_t format = RegRead32(csi2::kDataFormat);
    const uint32_t enable = RegRead32(csi2::kInterruptEnable);
    const uint32_t link = RegRead32(csi2::kLinkConfig);
    const uint32_t size = RegRead32(csi2::kFrameSize);
    DphyControl(false, eCSI2Lanes1, 0, 0);
    Reset();
    RegWrite32(csi2::kFrameSize, size);
    RegWrite32(csi2::kLinkConfig, link);
    RegWrite32(csi2::kInterruptEnable, enable);
    RegWrite32(csi2::kDataFormat, format);
    RegWrite32(csi2::kDphyControl, dphy);
    ShadowRegistersUpdate();
    OnOff(true);
}

uint32_t CMipiCsi2::ErrorRecover() {
    RegWrite32(csi2::kControl, csi2::kControlSoftReset);
    bool resetDone = false;
    for (uint32_t n = 0; n < csi2::kRecoverTries && !resetDone; ++n)
        resetDone = (RegRead32(csi2::kControl) & csi2::kControlSoftReset) == 0;
    if (!resetDone) return 1;
    for (uint32_t n = 0; n < csi2::kRecoverTries; ++n) {
        RegWrite32(csi2::kDphyControl, 1);
        if (RegRead32(csi2::kDphyControl) == 1) {
            RegWrite32(csi2::kDphyControl, 0);
            return 0;
        }
    }
    return 1;
}

void CMipiCsi2::ErrorReport() { RUZ_ERR(kCsi2Source, "%s: MIPI error (interrupt source = %#x)", Name(), mLastStatus); }

int CMipiCsi2::ISR(void* driver) {
    auto* self = static_cast<CMipiCsi2*>(driver);
    const uint32_t status = self->RegRead32(csi2::kInterruptStatus);
    self->mLastStatus = status;
    self->RegWrite32(csi2::kInterruptStatus, status);
    if (self->mCallback && (status & csi2::kErrorBits) != 0) {
        self->ErrorCountAdd(1);
        // The status register's address tells the receivers apart.
        const auto source = static_cast<uint32_t>(at(self->RegisterBaseGet(), csi2::kInterruptStatus));
        self->mCallback(self->mCallbackContext, source, status);
    }
    return 1;
}
