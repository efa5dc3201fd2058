// The voltage-temperature heat map inside the thermal part.
#pragma once
#include <stdint.h>

#include "powermgmt/thermal/thermal_config.h"

constexpr uint32_t kNoBin = 0xFFFFFF;

// The bin of a value: the highest n with edge(n - 1) <= value <= edge(n),
// edge(n) = base + step x n, answered as n - 1; kNoBin outside every bin.
uint32_t pm_vt_bin(const pm_vt_bins& bins, int64_t value);
// One sample of item `index`; false when it has no reading or no bin.
bool pm_vt_sample(pm_vt_item& item, uint32_t index);

struct _ziv_workloop;
void pm_vt_setup(_ziv_workloop* loop);
void pm_vt_start();
void pm_vt_stop();
