// Boots the kernel test image under the simulated SoC and plays its host:
// `--host auto` shows what it prints, with the virtual time of each line,
// until it halts; `--host console` makes the mailbox's host side standard
// input and output (see sim/host/image_runner.h).
#include "sim/host/image_runner.h"

extern "C" {
extern uint8_t __ziv_image_start[];
extern uint8_t __ziv_image_end[];
extern const uint8_t __start___PK_LOG__string[] __attribute__((weak));
extern const uint8_t __stop___PK_LOG__string[] __attribute__((weak));
void ziv_start_anywhere(uint64_t loader_argument);
}

int main(int argc, char** argv) {
    sim::ImageRunner::Image image{{__ziv_image_start, static_cast<size_t>(__ziv_image_end - __ziv_image_start)},
                                  &ziv_start_anywhere,
                                  "kernel-test-aon",
                                  4096,
                                  {__start___PK_LOG__string, __stop___PK_LOG__string}};
    image.summary = "The kernel test image in the always-on configuration, under the simulated SoC.";
    image.main_ends_scenario = true;
    return sim::ImageRunner(image).main(argc, argv);
}
