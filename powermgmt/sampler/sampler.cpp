// Placeholder until the sampler part lands.
#include "powermgmt/sampler/sampler.h"

void pm_sampler_init() {}
uint64_t pm_sampler_host_message(uint64_t word) { return (word & 0x38000000ull) | 0xFFFFFFull | (5ull << 52); }
