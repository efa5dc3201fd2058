// QumbPlatformExpert: starts the kernel's power-state machine and turns its
// local and host power-state changes into power walks down the tree.
#include "display/runtime/platform/lyx_expert.h"

#include "ziv/mgmt.h"
#include "ziv/power.h"

QUMB_DEFINE_CLASS(QumbPlatformExpert, QumbService)
QUMB_STATIC_STRING(kLyxKeyPowerEnable, "power_enable")
QUMB_STATIC_STRING(kLyxKeyAllowNap, "allow_nap")
QUMB_STATIC_STRING(kLyxKeyRegisterLocalPower, "register_local_power")
QUMB_STATIC_STRING(kLyxKeyRegisterRemotePower, "register_remote_power")
QUMB_STATIC_STRING(kLyxKeyPowerStateMsgMask, "power_state_msg_mask")
QUMB_STATIC_STRING(kLyxKeyRemotePowerMsgMask, "remote_power_msg_mask")

namespace {
constexpr const char* kSource = "QumbPlatformExpert";
// A state's position here is its index, and the index is its bit in the message masks, so
// reordering the list changes what the mask properties mean. State 8 has index 5 and mask bit
// 0x20; state 33 has index 8 and bit 0x100.
constexpr uint32_t kKernelStates[] = {1, 2, 3, 4, 5, 8, 16, 32, 33};
constexpr uint32_t kRunningIndex = 8;

void local_changed(void* context, uint32_t previous, uint32_t state) {
    static_cast<QumbPlatformExpert*>(context)->powerStateChange(0, previous, state);
}
void remote_changed(void* context, uint32_t previous, uint32_t state) {
    static_cast<QumbPlatformExpert*>(context)->powerStateChange(1, previous, state);
}

// A missing property is not false, so the switches read through this helper are on by default.
bool is_false(QumbService* service, const QumbObject* key) {
    QumbObject* value = service->copyProperty(key, service);
    bool result = value && value->isEqualTo(QumbFalseValue());
    qumb_release(value);
    return result;
}

// Leaves the mask as it was if the property is absent or not a number. The masks start at 0, which
// lets no change through.
void read_mask(QumbService* service, const QumbObject* key, uint32_t* mask) {
    QumbObject* value = service->copyProperty(key, service);
    if (auto* number = qumb_cast<QumbNumber>(value)) *mask = uint32_t(number->getValue());
    qumb_release(value);
}
}  // namespace

int32_t QumbPlatformExpert::indexOfState(uint32_t state) {
    for (uint32_t i = 0; i < sizeof kKernelStates / sizeof kKernelStates[0]; ++i)
        if (kKernelStates[i] == state) return int32_t(i);
    return -1;
}

bool QumbPlatformExpert::initPlatform(QumbService*) { return true; }

bool QumbPlatformExpert::start(QumbService* provider) {
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]%s::%s", className(), "start");
    if (!QumbService::start(provider)) return false;
    bool power_enable = !is_false(this, kLyxKeyPowerEnable());
    QUMB_DEBUG(kSource, "[Qumb]%s power enable %d", className(), power_enable);
    if (power_enable) {
        QumbObject* nap = copyProperty(kLyxKeyAllowNap(), this);
        // Unlike the other switches, napping has to be asked for: a missing property means no.
        bool allow_nap = nap && !nap->isEqualTo(QumbFalseValue());
        qumb_release(nap);
        ZIV_power_enable(allow_nap);
    }
    if (!initPlatform(provider)) return false;
    ZIV_mgmt_wait_for_services();
    // The services are up: both sides run now, so the first change
    // reported is a change from the running index.
    local_index_ = remote_index_ = kRunningIndex;
    // Masks and indices are set before the callbacks are registered below, because a callback uses
    // them as soon as it arrives.
    read_mask(this, kLyxKeyPowerStateMsgMask(), &local_mask_);
    read_mask(this, kLyxKeyRemotePowerMsgMask(), &remote_mask_);
    QUMB_DEBUG(kSource, "[Qumb]%s power state mask 0x%x remote power state mask 0x%x", className(), local_mask_,
               remote_mask_);
    if (!is_false(this, kLyxKeyRegisterLocalPower())) {
        ziv_status_t status = ZIV_power_register_callback(local_changed, this);
        if (status != ZIV_ST_OK)
            ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: Failed to register for power state change:%d", kSource, __LINE__,
                      "ZIV_ST_OK == status", int(status));
    }
    if (!is_false(this, kLyxKeyRegisterRemotePower())) {
        ziv_status_t status = ZIV_power_register_handler(remote_changed, this);
        if (status != ZIV_ST_OK)
            ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: Failed to register for remote power state change:%d", kSource,
                      __LINE__, "ZIV_ST_OK == status", int(status));
    }
    registerService(0);
    return true;
}

// Turns a kernel state into an index, filters it and walks the tree. A local change from 33 to 8
// with bit 0x20 set in the mask sends target {0} and change {8, 5}, then stores 5. States outside
// the list are ignored.
void QumbPlatformExpert::powerStateChange(uint32_t remote, uint32_t previous, uint32_t state) {
    if (previous == state) return;
    int32_t index = indexOfState(state);
    if (index < 0) return;
    uint32_t& stored = remote ? remote_index_ : local_index_;
    uint32_t mask = remote ? remote_mask_ : local_mask_;
    // A masked change leaves the stored index alone, so the next walk starts from the last
    // reported state. If 33 to 8 is masked out, the return to 33 equals the stored index and is
    // dropped too.
    if (uint32_t(index) == stored || !(mask & (1u << index))) return;
    QUMB_DEBUG(kSource, "[Qumb]%s::%s power state %d (%d), %d", className(), "powerStateChange", state, previous,
               remote);
    const uint32_t target[1] = {remote};
    const uint32_t change[2] = {stored, uint32_t(index)};
    QumbService::powerStateChange(target, change, this);
    // Stored after the walk, so powerIndex() still gives the old index while services handle the
    // change.
    stored = uint32_t(index);
}
