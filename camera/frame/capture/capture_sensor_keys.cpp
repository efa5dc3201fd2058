// The sensor's authenticated boot as the host drives it: the boot blob it
// uploads (124) and the key exchange (77). The blob is host memory: it is
// taken only whole inside the shared region, wired while the driver copies
// it, and the driver keeps its own copy.
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"

namespace {

using namespace capture_payload;

// A sensor key is 64 or 128 bytes: no room or side buffer is taken past that.
constexpr uint32_t kKeyRoom = 128;

const void* Wire(uint64_t address, uint64_t length) {
    const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
    if (!CMMU::instance) return at;  // no wiring: host memory sits at its own address
    return CMMU::instance->WireShared(at, length, 0, 0, false) == 0 ? at : nullptr;
}

void Unwire(uint64_t address, uint64_t length) {
    if (CMMU::instance)
        CMMU::instance->UnwireShared(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), length, 0, 0);
}

}  // namespace

int CImageCaptureCore::CmdSensorSecureBootSeqSet(const uint8_t* args) {
    const auto a = cic::Take<cic::sSensorSecureBootSequenceSet>(args);
    const uint32_t size = a.size, location = a.address;
    if (!location || !size) {
        CLogger::Print("%s ERROR: ch %lu, script parameters invalid %x %u\n", Name(),
                       static_cast<unsigned long>(mChannel), location, size);
        return -2;
    }
    if (!CSystemConfigurator::InHostShared(location, size)) {
        CLogger::Print("%s ERROR: ch %lu, script %x (%u bytes) outside the shared region\n", Name(),
                       static_cast<unsigned long>(mChannel), location, size);
        return -2;
    }
    if (!mSensor) return 0;
    const void* blob = Wire(location, size);
    if (!blob) return -2;
    mSensor->SecureBootSeqSet(blob, size);
    Unwire(location, size);
    return 0;
}

// With the get flag the sensor's key goes into the caller's buffer, the
// count given written back through the length; else the caller's key is
// handed to the sensor.
int CImageCaptureCore::CmdSensorPublicKey(const uint8_t* args) {
    const auto a = cic::Take<cic::sSensorPublicKey>(args);
    const uint64_t address = a.address;
    const bool get = a.get != 0;
    uint8_t* key = a.key;
    uint32_t* length = a.length;
    uint8_t* extra = a.extra;
    const uint32_t extraLength = a.extraLength;
    if (!mSensor) {
        if (get && length) *length = 0;
        return 0;
    }
    if (get) {
        const uint32_t room = length && key ? (*length < kKeyRoom ? *length : kKeyRoom) : 0;
        // The side buffer is cleared by the driver for its length: kept to a key's room as well.
        const uint32_t side = extra ? (extraLength < kKeyRoom ? extraLength : kKeyRoom) : 0;
        const uint32_t n = mSensor->PublicKeyGet(key, room, side ? extra : nullptr, side);
        if (length) *length = n;
        return 0;
    }
    const uint32_t n = length ? *length : 0;
    mSensor->PublicKeySet(key, key ? n : 0, address);
    return 0;
}
