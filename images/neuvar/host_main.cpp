// Boots the neural-engine firmware under the simulated SoC with the host
// model of the neural-engine driver (sim/host/neuvar_host.h) beside the
// engine's board models (sim/board/neuvar_board.h).
#include "images/framework_test/platform.h"
#include "images/linked_image.h"
#include "sim/board/neuvar_board.h"
#include "sim/host/neuvar_host.h"

namespace {

struct NeuvarExtensions : sim::BoardExtension {
  explicit NeuvarExtensions(sim::KernelBoard& board) : engine(board), host(board) { host.attach_engine(engine); }
  void console_attach(std::function<void(const std::string&)> print) override { host.console_attach(std::move(print)); }
  bool console_command(const std::string& line) override { return host.console_command(line); }
  void host_memory(HostAllocator allocate) override { host.host_memory(std::move(allocate)); }
  sim::NeuvarBoard engine;
  sim::NeuvarHost host;
};

}  // namespace

int main(int argc, char** argv) {
  sim::ImageRunner::Image image = images::linked_image();
  image.console_image_line = true;
  image.console_busy_limit_us = 10000;  // the handshake's waits poll the registers
  // The host's allocator (its shared region, the console's "alloc") skips
  // the firmware's RAM.
  image.ram_base = fwtest::kRamPhys;
  image.ram_bytes = fwtest::kRamBytes;
  images::extend_board<NeuvarExtensions>(image);
  return sim::ImageRunner(image).main(argc, argv);
}
