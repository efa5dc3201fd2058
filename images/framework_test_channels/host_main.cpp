// Boots a framework channel test image under the simulated SoC with the
// host driver model of its channels (sim/host/framework_channel_host.h).
// --no-host keeps the registers and doorbells but no host behind them;
// --log-buffer has the host name a log buffer in its boot block;
// --shared-at 0xADDR places the host-shared region there (the DRAM arena
// grows to hold it) instead of where the host's allocator puts it;
// --boot-block-at and --table-at lay the boot block or the channel table
// area there instead of in the region.
#include <vector>

#include "images/framework_test/platform.h"
#include "images/linked_image.h"
#include "sim/host/framework_channel_host.h"

// Below 4 GiB, so the boot block's 32-bit words can name it; outside the
// DRAM arena and the device window.
constexpr uint64_t kLoadAddress = 0x40000000ull;
constexpr uint64_t kDefaultDramBytes = 256ull << 20;
constexpr uint64_t kHighLoadAddress = 0x800000000ull;

// The boot block and the table area may lie anywhere the host can write
// (the firmware refuses what it may not take).
constexpr uint64_t kMaxSharedAt = images::kSharedRegionLimit - sim::FrameworkChannelHost::kSharedBytes;

std::vector<sim::Option> channel_options(bool* present, bool* log_buffer, sim::FrameworkChannelHost::Placement* at) {
    return {
        sim::flag_option("--no-host", "the registers and doorbells, but no host behind them",
                         [present] { *present = false; }),
        sim::flag_option("--log-buffer", "the host names a log buffer in its boot block", log_buffer),
        sim::address_option("--shared-at", "the host-shared region there (the DRAM arena grows to hold it)",
                            &at->shared_at, 0x1000, kMaxSharedAt, 0x1000),
        sim::address_option("--boot-block-at", "the boot block there instead of in the region", &at->boot_block_at, 1,
                            kMaxSharedAt),
        sim::address_option("--table-at", "the channel table area there instead of in the region", &at->table_at, 1,
                            kMaxSharedAt),
    };
}

int main(int argc, char** argv) {
    bool present = true, log_buffer = false;
    sim::FrameworkChannelHost::Placement placement;
    sim::ImageRunner::Image image = images::linked_image();
    image.summary =
        "A framework channel test image under the simulated SoC, its channels' host model on the other side.";
    image.main_ends_scenario = true;
    image.no_crash_request =
        "a framework test image has no crash-log endpoint (its host talks through the framework's channels)";
    image.options = channel_options(&present, &log_buffer, &placement);
    image.configure = [&placement](sim::ImageRunner::Image& image) -> std::string {
        const uint64_t shared_end = placement.shared_at + sim::FrameworkChannelHost::kSharedBytes;
        if (placement.shared_at && shared_end > kDefaultDramBytes) image.dram_bytes = shared_end;
        // An arena that reaches the image's place moves the image above it (only
        // the video encoder, whose boot block names no image, can reach there).
        if (image.dram_bytes > kLoadAddress) image.load_address = kHighLoadAddress;
        return {};
    };
    image.console_image_line = true;
    image.console_busy_limit_us = 10000;  // the handshake's waits poll the registers
    image.load_address = kLoadAddress;
    image.ram_base = fwtest::kRamPhys;
    image.ram_bytes = fwtest::kRamBytes;
    image.extend_board = [&](sim::KernelBoard& board) -> std::unique_ptr<sim::BoardExtension> {
        return std::make_unique<sim::FrameworkChannelHost>(board, static_cast<unsigned>(RUZ_BUILD), present, log_buffer,
                                                           placement);
    };
    return sim::ImageRunner(image).main(argc, argv);
}
