// Boots a framework channel test image under the simulated SoC with the
// host driver model of its channels (sim/host/framework_channel_host.h).
// --no-host keeps the registers and doorbells but no host behind them;
// --log-buffer has the host name a log buffer in its boot block;
// --shared-at 0xADDR places the host-shared region there (the DRAM arena
// grows to hold it) instead of where the host's allocator puts it;
// --boot-block-at and --table-at lay the boot block or the channel table
// area there instead of in the region.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "images/framework_test/platform.h"
#include "images/linked_image.h"
#include "sim/host/framework_channel_host.h"

// Below 4 GiB, so the boot block's 32-bit words can name it; outside the
// DRAM arena and the device window.
constexpr uint64_t kLoadAddress = 0x40000000ull;
constexpr uint64_t kDefaultDramBytes = 256ull << 20;
constexpr uint64_t kHighLoadAddress = 0x800000000ull;

int main(int argc, char** argv) {
  std::vector<char*> args;
  bool present = true, log_buffer = false;
  sim::FrameworkChannelHost::Placement placement;
  auto address = [&](int i, const char* option, uint64_t* to) {
    if (i + 1 >= argc || std::strcmp(argv[i], option) != 0) return false;
    *to = std::strtoull(argv[i + 1], nullptr, 0);
    return true;
  };
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--no-host") == 0) present = false;
    else if (i > 0 && std::strcmp(argv[i], "--log-buffer") == 0) log_buffer = true;
    else if (i > 0 && (address(i, "--shared-at", &placement.shared_at) || address(i, "--boot-block-at", &placement.boot_block_at) ||
                       address(i, "--table-at", &placement.table_at)))
      ++i;
    else args.push_back(argv[i]);
  }
  sim::ImageRunner::Image image = images::linked_image();
  image.console_image_line = true;
  image.console_busy_limit_us = 10000;  // the handshake's waits poll the registers
  image.load_address = kLoadAddress;
  image.ram_base = fwtest::kRamPhys;
  image.ram_bytes = fwtest::kRamBytes;
  if (!images::place_shared_region(image.name, placement.shared_at, sim::FrameworkChannelHost::kSharedBytes,
                                   kDefaultDramBytes, &image.dram_bytes))
    return 2;
  // An arena that reaches the image's place moves the image above it (only
  // the video encoder, whose boot block names no image, can reach there).
  if (image.dram_bytes > kLoadAddress) image.load_address = kHighLoadAddress;
  images::extend_board<sim::FrameworkChannelHost>(image, static_cast<unsigned>(RUZ_BUILD), present, log_buffer,
                                                  placement);
  return sim::ImageRunner(image).main(static_cast<int>(args.size()), args.data());
}
