// The IMX343 family's module NVM: the part's OTP read through its 64-byte
// page window into the 4096-byte image.
#include "camera/hardware/sensors/imx343/image_sensor_imx343.h"

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"

namespace {

constexpr uint16_t kEcc = 0x3300, kPageStart = 0x3200, kPageStatus = 0x3201, kPage = 0x3202, kPageData = 0x3204;
constexpr uint8_t kEccOff = 0x29, kEccOn = 0x21;
constexpr uint32_t kPageBytes = 64;

}  // namespace

// Selects the page, starts the page read, then picks the byte out of the window. Offset 130 is
// page 2, byte 2, read at 0x3206. Returns 1 without touching the bus when simulated, otherwise 0.
uint32_t CImageSensorIMX343::NVMReadByteFromSensor(uint32_t offset, uint8_t* byte) {
    if (mSimulated) return 1;
    RegOneByteUpdate(kPage, static_cast<uint8_t>(offset / kPageBytes));
    RegOneByteUpdate(kPageStart, 1);
    uint8_t status = 0, b[4] = {};
    ReadBytes(kPageStatus, &status, 1);
    ReadBytes(static_cast<uint16_t>(kPageData + offset % kPageBytes), b, 4);
    if (byte) *byte = b[0];
    return 0;
}

// Reads stop at the image's end, whatever length is asked for.
uint32_t CImageSensorIMX343::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
    // Returning 0 here means there was nothing to read from the part, so it does not show that
    // this call filled the image.
    if (mSimulated || mExternalNvm || mNvmLoaded) return 0;
    uint32_t arg0 = 0;
    if (CEnvironment::instance) CEnvironment::instance->BootArg(0, &arg0);
    uint8_t status = 0, header[4] = {};
    // ECC is switched off for the header read, because the header itself decides which ECC setting
    // the rest of the read uses.
    RegOneByteUpdate(kEcc, kEccOff);
    RegOneByteUpdate(kPage, 0);
    RegOneByteUpdate(kPageStart, 1);
    ReadBytes(kPageStatus, &status, 1);
    ReadBytes(kPageData, header, 4);
    uint8_t ecc = header[0] == 0xFE && header[1] == 0 ? kEccOff : kEccOn;
    CLogger::Print("NVM Header %02x %02x %02x %02x eccReg = 0x%02x\n", header[0], header[1], header[2], header[3], ecc);
    const bool own = IDGet() == kSensorId;
    // The boot argument overrides the header's choice: bit 0 turns ECC off for the part whose ID
    // is kSensorId, bit 1 for the other.
    if (arg0 & (own ? 1u : 2u)) {
        ecc = kEccOff;
        CLogger::Print(own ? "ECC_OFF camFWArg0 (343): 0x%x\n" : "ECC_OFF camFWArg0 (353): 0x%x\n", arg0);
    }
    RegOneByteUpdate(kEcc, ecc);
    if (offset >= mNvmSize) return 0;
    // Comparing length with the space left avoids overflow in offset + length. With a size of
    // 4096, offset 4000 and length 200, only 96 bytes remain, so end is 4096.
    const uint32_t end = length > mNvmSize - offset ? mNvmSize : offset + length;
    if (offset == 0 && length % kPageBytes == 0) {
        for (uint32_t page = 0; page * kPageBytes < end; ++page) {
            RegOneByteUpdate(kPage, static_cast<uint8_t>(page));
            RegOneByteUpdate(kPageStart, 1);
            ReadBytes(kPageStatus, &status, 1);
            ReadBytes(kPageData, mNvm + page * kPageBytes, kPageBytes);
        }
    } else {
        for (uint32_t at = offset; at < end; at += 4) {
            // The page is selected on the first pass and again after each page crossing. Starting
            // at offset 60, the next step is 64, whose remainder 0 selects page 1.
            if (at == offset || at % kPageBytes < 4) {
                RegOneByteUpdate(kPage, static_cast<uint8_t>(at / kPageBytes));
                RegOneByteUpdate(kPageStart, 1);
                ReadBytes(kPageStatus, &status, 1);
            }
            uint8_t b[4] = {};
            ReadBytes(static_cast<uint16_t>(kPageData + at % kPageBytes), b, 4);
            // The last group may pass the end, so its surplus bytes are dropped: six bytes from
            // offset 0 take two from the second group.
            for (uint32_t i = 0; i < 4 && at + i < end; ++i) mNvm[at + i] = b[i];
        }
    }
    // A shorter load leaves the flag false, so a later call reads the part again.
    mNvmLoaded = length == mNvmSize;
    return 0;
}

// The caller's buffer size must equal the stored table size exactly; a mismatch is logged and the
// grid is left unwritten.
bool CImageSensorIMX343::ModuleLSCGet(uint8_t* grid, size_t bytes) const {
    if (!mNvmParser || !grid) return false;
    const size_t stored = mNvmParser->LSCTableBytes();
    if (stored != bytes) {
        CLogger::Print("%s: the module's shading grid holds %zu bytes, its revision's %zu: not valid\n", Name(), stored,
                       bytes);
        return false;
    }
    return mNvmParser->GetLSC(grid, bytes);
}
