// Coverage builds only (ZIV_COVERAGE, ./run coverage): the firmware's line
// and function counters reach the counters' run-time library through the
// host, since firmware has no constructors to register them.
#pragma once

namespace sim {

// Writes the counts so far and starts them again from zero: a load restores
// the image as linked, and the counters are image memory.
void coverage_before_restore();

}  // namespace sim
