// The capture filter's debug special function codes the controller also
// sends: the quiet-window switch (kind 0) and the confirmation value the
// capture compares before it lifts its depth and proximity inputs. Both
// sides read them from here so that one cannot drift from the other.
#pragma once
#include <stdint.h>

namespace capture_debug {
constexpr uint64_t kKindZovaro = 0;
// The window off with an optional window start to the proximity side.
constexpr uint32_t kWindowOffSignal = 0x67317540;
// The window off with a timer-driven window of the given length in us.
constexpr uint32_t kWindowOffTimed = 0x99095761;
// Anything else as the confirmation switches the window back on.
constexpr uint32_t kWindowConfirm = 0x5AFE0FF1;
}  // namespace capture_debug
