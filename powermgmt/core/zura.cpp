// Placeholder until the core part lands.
#include "powermgmt/core/zura.h"

// Inert definitions of the core services. The buffer reports itself not ready, so pm_buffer_read
// returns false with its output untouched and callers must not use it. Sends and trace records are
// dropped, and the locks exclude nobody.
zura_patch_values zura_patch;
uint32_t zura_reread_denp() { return 0; }
bool pm_buffer_ready() { return false; }
uint8_t* pm_buffer_at(uint32_t) { return nullptr; }
void pm_buffer_invalidate(uint32_t, uint32_t) {}
void pm_buffer_clean(uint32_t, uint32_t) {}
bool pm_buffer_read(uint32_t, void*, uint32_t) { return false; }
bool pm_buffer_write(uint32_t, const void*, uint32_t) { return false; }
void zura_send(uint64_t) {}
void zura_map_device(_ziv_device*) {}
void pm_lock_init(pm_feature_lock*) {}
void pm_lock_take(pm_feature_lock*) {}
void pm_lock_release(pm_feature_lock*) {}
void zura_ktr(uint32_t, uint64_t, uint64_t, uint64_t, uint64_t) {}
_ziv_workloop* zura_endpoint_workloop() { return nullptr; }
