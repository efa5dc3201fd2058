#include "graphics/sampler/sampler.h"

namespace {
uint64_t s_last_time, s_last_activity;
}  // namespace

void vrezSamplerResetLast() { s_last_time = s_last_activity = 0; }
void vrezSamplerPowerDown() {}
