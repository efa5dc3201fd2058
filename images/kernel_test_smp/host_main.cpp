// Boots the two-CPU kernel test image under a two-core simulated SoC: the
// kernel board wires core 1 and the core-cluster controls, armed with the
// image's entry so CPU 0's start-up can release CPU 1. Prints the console
// lines and the halt; exits 0 when main returned, 1 for any other halt or
// none within the run.
#include <cstdio>
#include <string>

#include "sim/board/kernel_board.h"
#include "sim/host/loader.h"
#include "sim/host/option_table.h"

extern "C" {
extern uint8_t __ziv_image_start[];
extern uint8_t __ziv_image_end[];
void ziv_start_anywhere(uint64_t loader_argument);
}

namespace {
constexpr uint64_t kRunUs = 1000000;
constexpr uint64_t kMainReturned = 2;
}  // namespace

int main(int argc, char** argv) {
    sim::SocConfig config;
    config.cpus = 2;
    sim::OptionTable options(
        "The kernel test image on two CPUs under the simulated SoC: each pinned thread reports its CPU.");
    options.add(sim::number_option("--seed", "N", "the seed of the two cores' interleaving", &config.interleave_seed, 0,
                                   UINT64_MAX));
    if (int status = options.parse(argc, argv); status != sim::OptionTable::kRun) return status;
    sim::KernelBoard board(config);
    sim::Soc& soc = board.soc();
    board.arm_secondaries(&ziv_start_anywhere);
    board.on_console_line = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    sim::Loader loader(soc, {__ziv_image_start, static_cast<size_t>(__ziv_image_end - __ziv_image_start)},
                       sim::KernelBoard::kImageLoadAddress);
    loader.load_and_start(0, &ziv_start_anywhere);
    soc.run_for(kRunUs);
    if (!soc.halted(0)) {
        std::printf("# no halt within %llu us\n", static_cast<unsigned long long>(kRunUs));
        return 1;
    }
    std::printf("# halt %llu %s\n", static_cast<unsigned long long>(soc.cpu(0).halt_reason),
                soc.cpu(0).halt_message.c_str());
    return soc.cpu(0).halt_reason == kMainReturned ? 0 : 1;
}
