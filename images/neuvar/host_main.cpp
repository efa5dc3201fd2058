// Boots the neural-engine firmware under the simulated SoC with the host
// model of the neural-engine driver (sim/host/neuvar_host.h) beside the
// engine's board models (sim/board/neuvar_board.h).
// --shared-at 0xADDR places the host-shared region there (the DRAM arena
// grows to hold it) instead of where the host's allocator puts it.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "images/framework_test/platform.h"
#include "images/linked_image.h"
#include "sim/board/neuvar_board.h"
#include "sim/host/neuvar_host.h"

namespace {

struct NeuvarExtensions : sim::BoardExtension {
  NeuvarExtensions(sim::KernelBoard& board, uint64_t shared_at) : engine(board), host(board) {
    host.attach_engine(engine);
    if (shared_at) host.place_region(shared_at);
  }
  void console_attach(std::function<void(const std::string&)> print) override { host.console_attach(std::move(print)); }
  bool console_command(const std::string& line) override { return host.console_command(line); }
  void host_memory(HostAllocator allocate) override { host.host_memory(std::move(allocate)); }
  sim::NeuvarBoard engine;
  sim::NeuvarHost host;
};

}  // namespace

constexpr uint64_t kDefaultDramBytes = 256ull << 20;

int main(int argc, char** argv) {
  std::vector<char*> args;
  uint64_t shared_at = 0;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && i + 1 < argc && std::strcmp(argv[i], "--shared-at") == 0)
      shared_at = std::strtoull(argv[++i], nullptr, 0);
    else
      args.push_back(argv[i]);
  }
  sim::ImageRunner::Image image = images::linked_image();
  if (!images::place_shared_region("neuvar", shared_at, sim::NeuvarHost::kSharedBytes, kDefaultDramBytes,
                                   &image.dram_bytes))
    return 2;
  image.console_image_line = true;
  image.no_crash_request =
      "the neural engine has no crash-log endpoint (its host talks through the framework's channels)";
  image.console_busy_limit_us = 10000;  // the handshake's waits poll the registers
  // The host's allocator (its shared region, the console's "alloc") skips
  // the firmware's RAM.
  image.ram_base = fwtest::kRamPhys;
  image.ram_bytes = fwtest::kRamBytes;
  images::extend_board<NeuvarExtensions>(image, shared_at);
  return sim::ImageRunner(image).main(static_cast<int>(args.size()), args.data());
}
