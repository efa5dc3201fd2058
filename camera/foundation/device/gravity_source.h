// The gravity vector the focus drivers correct their default position
// with. The motion service that keeps the samples lives above the drivers,
// so it installs its answer here when it is made and takes it back when it
// goes.
#pragma once
#include <stdint.h>

// 0 with x, y, z written; -1 with the vector untouched when there is no
// sample at that time (timestamp 0: the newest).
using GravitySource = int (*)(uint64_t timestamp, float* xyz);
void GravitySourceSet(GravitySource source);
// -1 (vector untouched) while no source is installed.
int GravityByTs(uint64_t timestamp, float* xyz);
