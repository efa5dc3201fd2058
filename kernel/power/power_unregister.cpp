#include "ziv/power_unregister.h"

#include "ziv/lock.h"
#include "ziv/status.h"

namespace {

void cleared(void*, uint32_t, uint32_t) {}

bool clear_in(_ziv_power_handlers* handlers, ziv_power_callback_t function) {
    bool found = false;
    for (uint32_t i = 0; i < handlers->count; ++i) {
        if (handlers->callbacks[i].function != function) continue;
        handlers->callbacks[i].function = cleared;
        handlers->callbacks[i].context = nullptr;
        found = true;
    }
    return found;
}

}  // namespace

extern "C" ziv_status_t _ziv_power_unregister_callback(ziv_power_callback_t function) {
    if (function == nullptr) return ZIV_ST_INVALID_PARAMETER;
    ZIV_lock_lock(&_ziv_power_state.lock);
    bool local = clear_in(&_ziv_power_state.local, function);
    bool host = clear_in(&_ziv_power_state.host, function);
    ZIV_lock_unlock(&_ziv_power_state.lock);
    return local || host ? ZIV_ST_OK : ZIV_ST_NOT_FOUND;
}
