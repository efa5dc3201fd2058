// Boots the video-encoder firmware under the simulated SoC with the
// encoder's board (sim/board/encovo_board.h) and the host model of the
// encoder driver (sim/host/encovo_host.h). --script FILE replaces the
// built-in scenario, --stream-dir DIR keeps the parameter sets the
// firmware writes, --chip-version N sets the chip-version register.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "images/linked_image.h"
#include "sim/board/encovo_board.h"
#include "sim/host/encovo_host.h"

namespace {

// Below 4 GiB, so the boot block's 32-bit words can name it.
constexpr uint64_t kLoadAddress = 0x40000000ull;
// Room below the image for a 4K client's pictures (sim/host/encovo_host.cpp).
constexpr uint64_t kDramBytes = 0x30000000ull;

struct EncovoExtensions : sim::BoardExtension {
  EncovoExtensions(sim::KernelBoard& board, uint32_t version, sim::EncovoHost::Options options)
      : encoder(board, version), host(board, encoder, std::move(options)) {}
  void console_attach(std::function<void(const std::string&)> print) override { host.console_attach(std::move(print)); }
  bool console_command(const std::string& line) override { return host.console_command(line); }
  sim::EncovoBoard encoder;
  sim::EncovoHost host;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  sim::EncovoHost::Options options;
  uint32_t version = 13;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && i + 1 < argc && std::strcmp(argv[i], "--script") == 0) {
      std::ifstream in(argv[++i]);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 64;
      }
      for (std::string line; std::getline(in, line);) options.script.push_back(line);
      size_t commands = 0;
      std::string error;
      if (!sim::EncovoHost::check_script(options.script, &commands, &error)) {
        std::fprintf(stderr, "encovo: --script %s: %s\n", argv[i], error.c_str());
        return 2;
      }
      if (options.script.empty()) options.script.push_back("# empty");
    } else if (i > 0 && i + 1 < argc && std::strcmp(argv[i], "--stream-dir") == 0) {
      options.stream_dir = argv[++i];
    } else if (i > 0 && i + 1 < argc && std::strcmp(argv[i], "--frames") == 0) {
      options.frames_file = argv[++i];
    } else if (i > 0 && i + 1 < argc && std::strcmp(argv[i], "--size") == 0) {
      const std::string size = argv[++i];
      const size_t x = size.find('x');
      options.frames_width = static_cast<uint32_t>(std::strtoul(size.c_str(), nullptr, 10));
      options.frames_height = x == std::string::npos ? 0 : static_cast<uint32_t>(std::strtoul(size.c_str() + x + 1, nullptr, 10));
    } else if (i > 0 && i + 1 < argc && std::strcmp(argv[i], "--chip-version") == 0) {
      version = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else {
      args.push_back(argv[i]);
    }
  }
  sim::ImageRunner::Image image = images::linked_image();
  image.console_image_line = true;
  image.no_crash_request =
      "the encoder's crash log travels on its own endpoint 6, which takes no crash request from the host";
  image.console_busy_limit_us = 10000;  // the handshake's waits poll the registers
  image.load_address = kLoadAddress;
  image.dram_bytes = kDramBytes;
  image.extend_board = [version, options](sim::KernelBoard& board) -> std::unique_ptr<sim::BoardExtension> {
    return std::make_unique<EncovoExtensions>(board, version, options);
  };
  return sim::ImageRunner(image).main(static_cast<int>(args.size()), args.data());
}
