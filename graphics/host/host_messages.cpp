// The handler only posts event bits and writes one word of the recovery
// control record; anything it does not know stops the firmware.
#include "graphics/host/host_messages.h"

#include "graphics/core/events.h"
#include "graphics/host/init_data.h"
#include "ziv/abort.h"

namespace vl = vrez_layout;

namespace {
constexpr uint32_t kIndexMask = 0x3, kIgnoredIndex = 3;
}  // namespace

uint32_t vrezHostInterruptHandler(void*, uint64_t message) {
    uint32_t type = uint32_t(message >> vl::kIntsTypeShift) & vl::kIntsTypeMask;
    switch (type) {
        case vl::kTypeKick: {
            uint32_t index = uint32_t(message) & kIndexMask;
            // Index 3 returns without an event. The others each post their own bit, so a message
            // whose low bits are binary 10 posts bit(2).
            if (index != kIgnoredIndex) vrezPostEvent(&vrezBackgroundEvents, bit(index));
            return 1;
        }
        case vl::kTypeRecovery: {
            vl::HostRequest* request = vrez_host.request;
            vl::RecoveryControl* control = vrez_host.recovery;
            // Both pointers are null until vrezTakeInitBlock has stored them, so a recovery
            // message that comes earlier is dropped.
            if (!request || !control) return 1;
            uint64_t serial = static_cast<volatile uint64_t&>(request->serial);
            // The serial is read afresh from the host's request record; a message whose serial
            // differs from it changes nothing.
            if ((message & vl::kSerialMask) != serial) return 1;
            // Written before the event is posted, so that the thread the event wakes can find the
            // request.
            static_cast<volatile uint32_t&>(control->recovery_requested) = 1;
            vrezPostEvent(&vrezRecoveryEvents, bit(kRecoveryHang));
            return 1;
        }
        case vl::kTypeCacheDoorbell: vrezPostEvent(&vrezBackgroundEvents, bit(kBgCacheDoorbell)); return 1;
        default: ZIV_abort("Unknown msg type!");
    }
}
