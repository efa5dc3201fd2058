// The sampler's section of pm_config.
#pragma once
#include <stdint.h>

#include "ziv/device.h"

struct pm_sampler_config {
    const uint32_t* hold_domains;  // power domains the hold modes of slot 0 pin
    uint32_t hold_count;
    _ziv_device* spmi;  // the SPMI master of kind-3 sources (null: they read 0)
};
