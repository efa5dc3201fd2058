// Boots the kernel test image under the simulated SoC and shows what it
// prints, with the virtual time of each line, until it halts.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/board/kernel_board.h"
#include "sim/host/loader.h"

extern "C" {
extern uint8_t __ziv_image_start[];
extern uint8_t __ziv_image_end[];
void ziv_start_anywhere(uint64_t loader_argument);
}

namespace {

constexpr uint64_t kDefaultRunUs = 1000000;
constexpr uint64_t kStepUs = 1000;

const char* reason_text(uint64_t reason) {
  switch (reason) {
    case 2: return "main returned";
    case 3: return "unhandled exception";
    case 4: return "abort";
    default: return "stopped";
  }
}

int usage() {
  std::fprintf(stderr, "usage: kernel-test-aon [--host auto] [--run-us US]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t run_us = kDefaultRunUs;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--host") && i + 1 < argc) {
      if (std::strcmp(argv[++i], "auto") != 0) {
        std::fprintf(stderr, "kernel-test-aon: only --host auto is available for this image\n");
        return 64;
      }
    } else if (!std::strcmp(argv[i], "--run-us") && i + 1 < argc) {
      run_us = std::strtoull(argv[++i], nullptr, 10);
    } else {
      return usage();
    }
  }

  sim::KernelBoard board;
  board.on_console_line = [&board](const std::string& line) {
    std::printf("[%9llu us] %s\n", static_cast<unsigned long long>(board.soc().now_us()), line.c_str());
    std::fflush(stdout);
  };
  board.soc().on_halt = [](const sim::HaltReport& h) {
    std::printf("[%9llu us] # halt %llu (%s) %s\n", static_cast<unsigned long long>(h.time_us),
                static_cast<unsigned long long>(h.reason), reason_text(h.reason), h.message.c_str());
    std::fflush(stdout);
  };
  sim::Loader loader(board.soc(), {__ziv_image_start, static_cast<size_t>(__ziv_image_end - __ziv_image_start)},
                     sim::KernelBoard::kImageLoadAddress);
  std::printf("# loading %s: %zu bytes at 0x%llx\n", argv[0], static_cast<size_t>(__ziv_image_end - __ziv_image_start),
              static_cast<unsigned long long>(sim::KernelBoard::kImageLoadAddress));
  loader.load_and_start(0, &ziv_start_anywhere);
  for (uint64_t t = 0; t < run_us && !board.soc().halted(0); t += kStepUs) board.soc().run_for(kStepUs);
  if (!board.soc().halted(0)) std::printf("# still running after %llu us\n", static_cast<unsigned long long>(run_us));
  return 0;
}
