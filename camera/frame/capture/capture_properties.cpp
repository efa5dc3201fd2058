// Capture properties (commands 90 and 91): numbered 32-bit values of the
// channel, most of them switches and words that their readers elsewhere
// take, some with an effect here (the debug-control word, a simulated
// MIPI error, a host-metadata section's enable, the frame-skip interval,
// the statistics interval, device resets, the SplitPD request, the
// control-bus override, the time-of-flight bias and sequencer settings).
// Properties of devices this build has no driver for (strobe, projector,
// AF device) and unknown ids change nothing and read 0.
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_timer.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

namespace {

using namespace capture_payload;

enum eKind : uint8_t { kWord, kFlag };
struct sStored {
    uint16_t id;
    eKind kind;
};
// The plain words and flags, stored and read back.
constexpr sStored kStored[] = {
    {0x503, kWord}, {0x507, kFlag}, {0x53A, kWord}, {0x53B, kWord}, {0x53C, kFlag}, {0x53F, kFlag}, {0x542, kWord},
    {0x543, kFlag}, {0x548, kFlag}, {0x54A, kFlag}, {0x551, kWord}, {0x571, kWord}, {0x572, kFlag}, {0x573, kWord},
    {0x574, kWord}, {0x590, kWord}, {0x5A0, kWord}, {0x5A1, kWord}, {0x5A4, kWord}, {0x5C0, kFlag}, {0x5C1, kFlag},
    {0x5C2, kFlag}, {0x521, kWord}, {0x526, kWord}, {0x527, kWord},
};
static_assert(sizeof kStored / sizeof kStored[0] <= CImageCaptureCore::kStoredProperties);

constexpr uint32_t kDummyBus = 0xFFFF, kTofModes = 5;

bool Unsupported(uint32_t id) {
    switch (id) {
        case 0x533:
        case 0x534:
        case 0x535:
        case 0x536:
        case 0x538:
        case 0x544:
        case 0x545: return true;
        default: return false;
    }
}

}  // namespace

uint32_t CImageCaptureCore::StoredProperty(uint32_t id) const {
    for (uint32_t i = 0; i < sizeof kStored / sizeof kStored[0]; ++i)
        if (kStored[i].id == id) return mStoredProperty[i];
    return 0;
}

uint32_t CImageCaptureCore::PropertyAccess(uint32_t id, uint32_t value, bool write) {
    if (mProjector.Present() && PropertyProjector(id, value, write)) return 0;
    if (uint32_t r = 0; PropertyDevices(id, value, write, &r)) return r;
    if (PropertyModuleParts(id, value, write)) return 0;
    if (uint32_t r = 0; PropertyStrobe(id, value, write, &r)) return r;
    if (id == 0x526) CLogger::Print("No Gel Detection threshold changed to %d um\n", static_cast<int>(value));
    if (id == 0x527) CLogger::Print("No gel Detection #frame changed to %d \n", static_cast<int>(value));
    if (id == kPropertyCarryOver && write && !value) mCarried = {};  // off also forgets what was kept
    for (uint32_t i = 0; i < sizeof kStored / sizeof kStored[0]; ++i) {
        if (kStored[i].id != id) continue;
        if (!write) return mStoredProperty[i];
        mStoredProperty[i] = kStored[i].kind == kFlag ? value != 0 : id == 0x5A4 ? value & 0xFF : value;
        return 0;
    }
    if (Unsupported(id)) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("Property not supported: 0x%x\n", id);
        return 0;
    }
    switch (id) {
        case 0x500:
            if (!write) return mDebugControl;
            mDebugControl = value;
            return 0;
        case 0x501:
            if (write) MipiFaultInject(value);
            return 0;
        case 0x502: return PropertySection(value, write);
        case 0x509:
            if (!write) return mFrameSkipInterval;
            mFrameSkipInterval = value;
            mFrameSkipPending = true;
            return 0;
        case 0x50C:  // a read sets it as a write does
            mDebugHalt = value != 0;
            mDebugHaltLogged = false;
            return mDebugHalt;
        case 0x50E: HostMetadataSectionInit(); return 0;
        case 0x530:
            if (!write) return mStatsInterval;
            mStatsInterval = value ? value : 1;
            return 0;
        case 0x541:
            if (!write) return 0;
            if (value == 0 && mSmb) mSmb->Reset();
            if (value == 1 && mMipi) mMipi->Reset();
            if (value == 8 && mLpdp) mLpdp->Reset();
            if (value == 10 && CPowerSupply::instance) CPowerSupply::instance->Reset();
            if (value == 5) SensorBootSchedule();
            if (value == 7 && mProjector.Present()) {
                mProjector.Safety().PulseCountClear();
                mStrobe->Resume();
            }
            return 0;
        case 0x546:
            if (!write) return mTofClient[0];
            mTofClient[0] = value & 1;
            mTofClient[1] = (value & 1) ? (value >> 1) & 1 : 0;
            return 0;
        case 0x549:
            if (!write) return mTofProjectorMode;
            if (value >= kTofModes) {
                if (mDbgLevel >= kDbgLevelError) CLogger::Print("Invalid TOF projector mode %u\n", value);
                return 0;
            }
            mTofProjectorMode = value;
            return 0;
        case 0x570:
            if (!mSensor) return 0;
            if (!write) return mSensor->SifrSkipRatioGet();
            mSensor->SifrSkipRatioSet(value);
            return 0;
        case 0x580:
            if (!write) return mSplitPDRequest;
            if (value == 0 && mSplitPDRequest != kSplitPDOff) mSplitPDRequest = kSplitPDRequestOff;
            if (value != 0 && mSplitPDRequest != kSplitPDOn) mSplitPDRequest = kSplitPDRequestOn;
            return 0;
        case 0x599: return PropertyBusOverride(value, write);
        case 0x5A2:
            if (!write) return mLogControl;
            mLogControl = value & ~(1u << 19);  // the projector's torch bit: no projector here
            return 0;
        case 0x5A3:
            if (!write) return mProjectorRequest - mWindowMargin;
            mProjectorRequest = value + mWindowMargin;
            return 0;
        case 0x5A5:
            if (!write) return mWindowMargin;
            mWindowMargin = value;
            mProjector.Safety().LeadSet(value);
            CLogger::Print("%s: new zovaro window margin - %d\n", Name(), static_cast<int>(value));
            return 0;
        case 0x5B0:
            if (write) InstallFakeSensor(value);
            return 0;
        case 0x5D0:
        case 0x5D2:
        case 0x5D3:
        case 0x5D4:
        case 0x5D5:
        case 0x5D7:
        case 0x5D8:
        case 0x5D9:
        case 0x5DA:
        case 0x5DB: return TofProperty(id, value, write);
        default: return 0;
    }
}

// The projector's properties, with a structured-light projector on the
// channel; true when `id` was one of them. The skip index (0x509) rebuilds
// the control table when it changes, a script (0x731) is taken through the
// control's checks, and the driver is let go (0x5A1 bit 2) only while the
// projector does not fire: a driver deleted under a running stream would
// be called by the next frame's safety step.
bool CImageCaptureCore::PropertyProjector(uint32_t id, uint32_t value, bool write) {
    constexpr uint32_t kReleaseBit = 1u << 2;
    switch (id) {
        case 0x509: {
            if (!write || value == 0) return false;
            const uint32_t before = StoredProperty(0x5A4);
            StoredPropertySet(0x5A4, (value - 1) & 0xFF);
            if (StoredProperty(0x5A4) != before) mProjector.ControlRebuild();
            return true;
        }
        case 0x731:
            if (value) mProjector.ScriptEnable();
            return true;
        case 0x5A1:
            if (write) mProjector.Safety().SetDebug(value & ~kReleaseBit);  // the projector's option word
            if (!write || !(value & kReleaseBit)) return false;
            StoredPropertySet(id, value);
            if (mStreamingStarted || mProjector.Running()) {
                if (mDbgLevel >= kDbgLevelError)
                    RUZ_ERR("CImageCaptureCoreCmd", "%s: projector in use: its driver stays\n", Name());
                return true;
            }
            StrobeRelease();
            mStrobe = nullptr;  // one the channel was given is let go, not deleted
            return true;
        default: return false;
    }
}

// The properties that hand their value to a device or a machine: the
// sensor's HDR ratio (an AE update of the current record) and its three
// synchronisation settings, the link receiver's external filter, the
// sensor-contexts machine's quadra switch, the projector's flood
// temperature limit. True when `id` was one of them; without its device a
// property does nothing and reads 0.
bool CImageCaptureCore::PropertyDevices(uint32_t id, uint32_t value, bool write, uint32_t* result) {
    constexpr int kEvQuadraOn = 9, kEvQuadraOff = 10;
    *result = 0;
    switch (id) {
        case 0x504:
            if (!write) *result = mSensor ? mSensor->HdrRatioGet() : 0;
            else if (mSensor && mExposure.HdrRatioSet(static_cast<uint16_t>(value)) != 0)
                CLogger::Print("%s: HDR ratio 0x%x not queued\n", Name(), value);
            return true;
        case 0x50A:
            if (write && mLpdp) mLpdp->PHYExternalFilterEnable(value != 0);
            return true;
        case 0x532:
            if (write) mSide.Post(CCaptureSideMachines::eContexts, value ? kEvQuadraOn : kEvQuadraOff);
            return true;
        case 0x537:
            if (mSensor) mSensor->SyncParameterSet(value);
            return true;
        case 0x539:
            if (mSensor) mSensor->SyncFlagSet(value != 0);
            return true;
        case 0x540:
            if (write && mSensor) mSensor->SetSyncMode(value);
            return true;
        case 0x5A7: {
            CStrobeDriver* s = mProjector.Present() ? mStrobe : nullptr;
            if (!s) return true;
            float limit = 0.0f;
            if (write) s->SetFloodTempLimit(static_cast<float>(value));
            else if (s->GetFloodTempLimit(&limit) == 0) *result = static_cast<uint32_t>(limit);
            return true;
        }
        default: return false;
    }
}

// A simulated MIPI error: `count` of them a 200-380 ms period apart (the
// period drawn at each request) on the focus timer when the channel has
// one free, else one at once.
void CImageCaptureCore::MipiFaultInject(uint32_t count) {
    constexpr uint32_t kBaseNs = 200000000, kStepNs = 20000000, kSteps = 10;
    constexpr uint32_t kMostCount = 0x7FFFFFFF;
    mFaultSeed = mFaultSeed * 1103515245u + 12345u;
    const uint32_t periodNs = (mFaultSeed >> 16) % kSteps * kStepNs + kBaseNs;
    const int n = static_cast<int>(count < kMostCount ? count : kMostCount);
    if (mFocusTimer && n && !mFocusTimer->Running() && mFocusTimer->Start(periodNs, n, &FakeMipiErrCallBack, this) == 0)
        return;
    ruzPooledSemaphoreSignal(mSig[sigMipiError]);
}

// On the timer's interrupt: only the signal.
void CImageCaptureCore::FakeMipiErrCallBack(uint64_t, void* self) {
    ruzPooledSemaphoreSignal(static_cast<CImageCaptureCore*>(self)->mSig[sigMipiError]);
}

void CImageCaptureCore::StoredPropertySet(uint32_t id, uint32_t value) {
    for (uint32_t i = 0; i < sizeof kStored / sizeof kStored[0]; ++i)
        if (kStored[i].id == id) mStoredProperty[i] = value;
}

// A section's enable toggled: every later enabled section moves.
uint32_t CImageCaptureCore::PropertySection(uint32_t section, bool write) {
    if (section >= hostmeta::kSections) return 0;
    if (!write) return mSections[section].enable;
    mSections[section].enable = !mSections[section].enable;
    mHostMetaSize = hostmeta::SectionTableLayout(mSections);
    return 0;
}

// The channel's control bus by number; 0xFFFF the dummy. A number with
// no controller is refused: the channel keeps the bus it has.
uint32_t CImageCaptureCore::PropertyBusOverride(uint32_t bus, bool write) {
    if (!write) return mBusOverride;
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    CSMBusController* smb = !sc ? nullptr : bus == kDummyBus ? sc->DummyInstanceGet() : sc->SMBInstanceGet(bus);
    if (!smb) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("CImageCaptureCoreCmd", "%s: no control bus %u: override refused", Name(), bus);
        return 0;
    }
    mBusOverride = bus;
    mSmb = smb;
    return 0;
}

int CImageCaptureCore::CmdProperty(unsigned long opcode, uint8_t* p) {
    auto a = cic::Take<cic::sPropertyAccess>(p);  // a write's and a read's record are the same
    if (opcode == cic::kCmdPropertyWrite) {
        PropertyAccess(a.property, a.value, true);
        return 0;
    }
    a.value = PropertyAccess(a.property, a.value, false);  // a read's value selects (0x502); the reply replaces it
    cic::Give(p, a);
    return 0;
}
