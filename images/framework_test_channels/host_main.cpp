// Boots a framework channel test image under the simulated SoC with the
// host driver model of its channels (sim/host/framework_channel_host.h).
// --no-host keeps the registers and doorbells but no host behind them;
// --log-buffer has the host name a log buffer in its boot block.
#include <cstring>
#include <vector>

#include "images/linked_image.h"
#include "sim/host/framework_channel_host.h"

// Below 4 GiB, so the boot block's 32-bit words can name it; outside the
// DRAM arena and the device window.
constexpr uint64_t kLoadAddress = 0x40000000ull;

int main(int argc, char** argv) {
  std::vector<char*> args;
  bool present = true, log_buffer = false;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--no-host") == 0) present = false;
    else if (i > 0 && std::strcmp(argv[i], "--log-buffer") == 0) log_buffer = true;
    else args.push_back(argv[i]);
  }
  sim::ImageRunner::Image image = images::linked_image();
  image.console_image_line = true;
  image.console_busy_limit_us = 10000;  // the handshake's waits poll the registers
  image.load_address = kLoadAddress;
  images::extend_board<sim::FrameworkChannelHost>(image, static_cast<unsigned>(RUZ_BUILD), present, log_buffer);
  return sim::ImageRunner(image).main(static_cast<int>(args.size()), args.data());
}
