// The strobe drivers' kinds the capture tells apart (`GetLEDType`): the
// structured-light projector's two and the time-of-flight illuminator.
#pragma once
#include <stdint.h>

namespace capture_strobe {
constexpr uint32_t kKindProjector = 4, kKindProjector2 = 5, kKindTof = 12;
}  // namespace capture_strobe
