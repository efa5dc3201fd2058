// The console lines a framework image's host takes besides the kernel
// console's: "mreg R" answers "# mreg R 0xVALUE" for mailbox register R
// (0..7), "mreg R 0xVALUE" writes it, "ring G" makes group G's doorbell
// pending (0..31). The host models of the framework images share them.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "sim/devices/framework_mailbox.h"

namespace sim {

// False when the line is not one of these (the kernel console takes it);
// a malformed one is answered with an "# error" line.
bool framework_console_command(FrameworkMailbox& mailbox, const std::string& line,
                               const std::function<void(const std::string&)>& print);
// Their lines of the console's "help".
std::vector<std::string> framework_console_help();

}  // namespace sim
