// The host brightness framework's side of the backlight: what it reads of
// the panel's calibration on "brq-ap-to-lyx-service" (endpoint 44), checked
// against the board's calibration as the host knows it.
#pragma once
#include <string>

#include "sim/host/glazon_opux.h"

namespace sim {

// "backlight-calibration-parameters" of a DAC-code board ("DispTargetK45"):
// exactly its ten numbers, each the value the board's calibration gives.
bool glazon_check_backlight_calibration(const QumbValue& value, std::string* why);

}  // namespace sim
