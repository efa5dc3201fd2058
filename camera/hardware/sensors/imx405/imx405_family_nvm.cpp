// The IMX405 family's module memory: read through the part's page window,
// clamped to the image and read once whole; each part picks the ECC from
// the image's first page.
#include "camera/hardware/sensors/imx405/image_sensor_imx405_family.h"
#include "camera/hardware/sensors/imx405/imx405_regs.h"
#include "framework/log/logger.h"

using namespace imx405map;

namespace {

// Copies the sensor's module memory into mNvm through a 64-byte window, one page at a time. A page
// is fetched by writing its number, giving the read command, reading the status and then reading
// the window. Page 0 is first read with the ECC setting kEccOff, because the part's hooks choose
// the real setting from that header. The data itself is read afterwards with the chosen setting.
constexpr uint8_t kEccOff = 0x29;
constexpr uint32_t kPageBytes = 64;

}  // namespace

uint32_t CImageSensorIMX405Family::NVMDataLoadFromSensor(uint32_t offset, uint32_t size) {
    // An image supplied by the host in Setup, or one already read whole, is kept; the call then
    // reports success without touching the bus.
    if (mNvmLoaded || mExternalNvm) return 0;
    // The caller's range, kept inside the image.
    if (offset >= kNvmBytes) return 0;
    // Compared with the room left rather than by adding offset and size, which could wrap for a
    // huge size. The offset check above keeps the subtraction from going below zero.
    if (size > kNvmBytes - offset) size = kNvmBytes - offset;
    uint8_t status = 0;
    WriteByte(kNvmEcc, kEccOff);
    WriteByte(kNvmPage, 0);
    WriteByte(kNvmRead, 1);
    ReadBytes(kNvmStatus, &status, 1);
    uint8_t header[kPageBytes] = {};
    ReadBytes(kNvmWindow, header, kPageBytes);
    uint8_t ecc = NvmEcc(header);
    for (uint32_t l = 0; l < 4; ++l) {
        const uint8_t* h = header + 16 * l;
        CLogger::Print(
            "NVM Header Info:   %02x %02x %02x %02x   %02x %02x %02x %02x  %02x %02x %02x %02x   %02x %02x %02x "
            "%02x\n",
            h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11], h[12], h[13], h[14], h[15]);
    }
    ecc = NvmEccAfterHeader(header, ecc);
    WriteByte(kNvmEcc, ecc);
    // Whole pages from the start go straight into mNvm. Page 0 is fetched again here, since the
    // header copy was made before the ECC was chosen.
    if (offset == 0 && size % kPageBytes == 0) {
        for (uint32_t page = 0; page < size / kPageBytes; ++page) {
            WriteByte(kNvmPage, static_cast<uint8_t>(page));
            WriteByte(kNvmRead, 1);
            ReadBytes(kNvmStatus, &status, 1);
            ReadBytes(kNvmWindow, mNvm + page * kPageBytes, kPageBytes);
        }
    } else {
        for (uint32_t at = offset; at < offset + size; at += 4) {
            // Selects a page at the start and once on entering each further page: offset 60 with
            // size 8 reads window byte 60 of page 0, then byte 0 of page 1.
            if (at == offset || at % kPageBytes < 4) {
                WriteByte(kNvmPage, static_cast<uint8_t>(at / kPageBytes));
                WriteByte(kNvmRead, 1);
                ReadBytes(kNvmStatus, &status, 1);
            }
            const uint32_t n = offset + size - at < 4 ? offset + size - at : 4;
            ReadBytes(static_cast<uint16_t>(kNvmWindow + at % kPageBytes), mNvm + at, n);
        }
    }
    // Set when the clamped range covers the full image; after a partial read the flag stays clear,
    // so later calls still go to the sensor.
    mNvmLoaded = size == kNvmBytes;
    return 0;
}
