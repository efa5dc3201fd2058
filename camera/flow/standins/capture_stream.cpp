// The capture stand-in's streaming: the simulated sensor the board puts at
// 0x10 on bus 0 is told to stream (its mode select = 1) over CSI-2
// port 0 (2 lanes at 400 Mbit/s, RAW10, 640 x 480) into the channel's
// sensor interface, and every frame the interface sees begin (armed or
// not) is counted from its status interrupt. Stopping undoes it in the
// other order. Nothing is captured into memory: the count is what the
// stand-in reports.
#include "camera/device/config_drv.h"
#include "camera/device/connectivity_table.h"
#include "camera/device/smbus_controller.h"
#include "camera/device/system_configurator.h"
#include "camera/flow/standins/capture_standins.h"
#include "camera/frontend/mipi_csi2.h"
#include "camera/frontend/sensor_interface.h"
#include "camera/sensors/image_sensor_sim_regs.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kSensorBus = 0;
constexpr uint16_t kSensorAddress = simsensorreg::kAddress, kModeSelect = simsensorreg::kModeSelect;
constexpr uint8_t kStreamOn = 1, kStreamOff = 0;
constexpr uint32_t kBusTimeoutMs = 20;
constexpr uint32_t kLaneRate = 400000000, kRaw10 = 1;
constexpr uint64_t kSifWindow0 = 0x22B840000ull, kSifStride = 0x10000, kSifBank1 = 0x8000;
constexpr uint32_t kSifs = 5, kSifStatusSource0 = 2;
constexpr uint32_t kFrameStart = 1u << 2, kFrameUnarmed = 1u << 8;
constexpr uint32_t kInputCsiPort0 = 0;

void* At(uint64_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); }

// The channel's sensor interface, or -1.
int sifOf(uint64_t ch) {
    const CConnectivityTable* t = CConnectivityTable::instance;
    if (!t || ch >= t->vcCount) return -1;
    const int32_t sif = t->vcList[ch].connectivity.sif;
    return sif >= 0 && static_cast<uint32_t>(sif) < kSifs ? sif : -1;
}

bool sensorWrite(uint8_t value) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    CSMBusController* bus = sc ? sc->SMBInstanceGet(kSensorBus) : nullptr;
    return bus && bus->Write(kSensorAddress, kModeSelect, value, kBusTimeoutMs) == 0;
}

}  // namespace

void CImageCaptureStandin::FrameSeen(void* context, uint32_t status, uint32_t) {
    auto* self = static_cast<CImageCaptureStandin*>(context);
    if (status & (kFrameStart | kFrameUnarmed)) self->mFrames = self->mFrames + 1;
}

int CImageCaptureStandin::StreamOn() {
    if (mStreaming) return 0;
    const int sif = sifOf(mChannel);
    CConfigDrv* drv = CConfigDrv::Instance(nullptr);
    if (sif < 0 || !drv) {
        CLogger::Print("%s: channel %llu has no sensor interface to stream into\n", Name(),
                       static_cast<unsigned long long>(mChannel));
        return -1;
    }
    char n[kObjectNameBytes];
    mPort = new CMipiCsi2_Ridez(NameAppend(n, "Csi"), this, At(CMipiCsi2_Ridez::kPhy0), At(CMipiCsi2_Ridez::kCtrl0),
                                CMipiCsi2_Ridez::kLine0);
    mSif = new CSensorInterfaceRidez(NameAppend(n, "Sif"), this, At(kSifWindow0 + kSifStride * sif),
                                     At(kSifWindow0 + kSifStride * sif + kSifBank1));
    if (!mPort || !mSif) {
        StreamOff();
        return -1;
    }
    mPort->DphyControl(true, eCSI2Lanes2, 0, kLaneRate);
    mPort->DataFormatSet(kRaw10);
    mPort->ResolSet(kWidth, kHeight);
    mPort->OnOff(true);
    mSif->Config(kWidth, kHeight, kRaw10);
    mSif->InputSet(kInputCsiPort0, 0);
    mSif->Enable(true, false);
    mSource = kSifStatusSource0 + static_cast<uint32_t>(sif);
    mInterruptKey = drv->InterruptRegister(mSource, &FrameSeen, this);
    drv->Unmask(mSource);
    mStreaming = true;
    ++mStreamStarts;
    if (!sensorWrite(kStreamOn)) CLogger::Print("%s: the sensor did not take the stream start\n", Name());
    return 0;
}

void CImageCaptureStandin::StreamOff() {
    if (mStreaming) sensorWrite(kStreamOff);
    if (mStreaming && mSource != kNoSource) {
        if (CConfigDrv* drv = CConfigDrv::Instance(nullptr)) {
            drv->Mask(mSource);
            drv->InterruptUnregister(mInterruptKey);
        }
    }
    mSource = kNoSource;
    if (mSif) mSif->Enable(false, false);
    if (mPort) mPort->OnOff(false);
    delete mSif;
    delete mPort;
    mSif = nullptr;
    mPort = nullptr;
    mStreaming = false;
}
