// The capture filter's module storage: the chip on the channel's bus found
// through the probe table, its sections loaded bank by bank, and what the
// sensor is given of them.
#include <atomic>

#include "camera/foundation/calibration/nv_storage_chips.h"
#include "camera/foundation/calibration/nv_storage_sections.h"
#include "camera/frame/capture/capture_core.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/smbus_controller.h"
#include "framework/log/logger.h"

// The sections go before their chip, their parent in the object tree.
void CImageCaptureCore::NVStorageForget() {
    delete mNVStorage;
    mNVStorage = nullptr;
    delete mNVStorageChip;
    mNVStorageChip = nullptr;
}

uint64_t CImageCaptureCore::NVStorageDiscover(uint64_t index, const char* name) {
    return NVStorageDiscoverAvoiding(index, name, -1);
}

uint64_t CImageCaptureCore::NVStorageDiscoverAvoiding(uint64_t index, const char* name, int avoid) {
    NVStorageForget();
    if (!mSmb) return index;
    constexpr uint64_t kProbes = 3;
    if (index >= kProbes || !_nvStorageArray[index]) return index;
    uint32_t found = static_cast<uint32_t>(index);
    mNVStorageChip = ::NVStorageDiscover(mSmb, name, this, &found, avoid);
    if (!mNVStorageChip) return index;
    mNVStorageKind = found;
    ProcessNVStorage();
    return found;
}

// A chip whose image gives a layout prints its sections: a bus that answers
// with zeros (no module there) stays quiet.
void CImageCaptureCore::ProcessNVStorage() {
    if (!mNVStorageChip) return;
    delete mNVStorage;
    mNVStorage = new sNVStorageModule;
    if (!mNVStorage || !mNVStorage->Load(mNVStorageChip, mNVStorageChip, Name())) return;
    if (mDbgLevel >= kDbgLevelWarning) mNVStorage->Print(NVStorageChipKind(mNVStorageKind));
}

// A channel without a storage chip walks the probe table from where one
// answered last. It runs after a sensor answered (no module, no storage),
// skipping the sensor's address: a sensor answering a one-byte read at 0x10 would pass for an
// NCP6904C, and its window steps (3 ms a word) would write the sensor.
void CImageCaptureCore::NVStorageDiscoverOnce(int avoid) {
    static std::atomic<uint64_t> nvStorageDiscoverIndex[6];
    if (mNVStorageChip) return;
    const uint64_t ch = mChannel < 6 ? mChannel : 5;
    char n[kObjectNameBytes];
    nvStorageDiscoverIndex[ch].store(
        NVStorageDiscoverAvoiding(nvStorageDiscoverIndex[ch].load(), NameAppend(n, "NVStorage"), avoid));
}

void CImageCaptureCore::NVStorageHandTo(CImageSensor* sensor) const {
    if (!sensor || !mNVStorageChip || !mNVStorage) return;
    sensor->NVStorageInit(mNVStorage->serial, mNVStorage->color, mNVStorage->lsc, mNVStorage->dpc);
    const sCImageSensorModuleInfo& m = sensor->ModuleInfo();
    if (mDbgLevel >= kDbgLevelWarning && mNVStorage->serial)
        CLogger::Print("%s: sensor module id %u serial %.17s from the module storage\n", Name(),
                       static_cast<unsigned>(m.moduleId), m.serial);
}

uint8_t CImageCaptureCore::NVStorageModuleConfig() const { return mNVStorage ? mNVStorage->ModuleConfig() : 0; }
