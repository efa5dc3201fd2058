// Boots the neural-engine firmware under the simulated SoC with the host
// model of the neural-engine driver (sim/host/neuvar_host.h) beside the
// engine's board models (sim/board/neuvar_board.h).
// --shared-at 0xADDR places the host-shared region there (the DRAM arena
// grows to hold it) instead of where the host's allocator puts it.

#include "images/framework_test/platform.h"
#include "images/linked_image.h"
#include "images/pair_layout.h"
#include "sim/host/framework_console.h"
#include "sim/board/kernel_board.h"
#include "sim/board/neuvar_board.h"
#include "sim/host/neuvar_host.h"

namespace {

struct NeuvarExtensions : sim::BoardExtension {
    NeuvarExtensions(sim::KernelBoard& board, uint64_t shared_at) : engine(board), host(board) {
        host.attach_engine(engine);
        if (shared_at) host.place_region(shared_at);
    }
    void console_attach(std::function<void(const std::string&)> print) override {
        host.console_attach(std::move(print));
    }
    bool console_command(const std::string& line) override { return host.console_command(line); }
    std::vector<std::string> console_help() const override { return sim::framework_console_help(); }
    void host_memory(HostAllocator allocate) override { host.host_memory(std::move(allocate)); }
    void pair_rung(uint32_t) override { host.pair_camera_rang(); }
    sim::NeuvarBoard engine;
    sim::NeuvarHost host;
};

}  // namespace

constexpr uint64_t kDefaultDramBytes = 256ull << 20;
constexpr uint64_t kMaxSharedAt = images::kSharedRegionLimit - sim::NeuvarHost::kSharedBytes;

// The pair run with the camera's image (images/pair_layout.h).
sim::NeuvarHost::PairLink pair_link(std::vector<uint8_t> canned, uint64_t deaf_after_us, uint32_t program_id) {
    using namespace zvpair;
    sim::NeuvarHost::PairLink l;
    l.region = kNeuralRegion;
    l.region_bytes = kNeuralRegionBytes;
    l.pair = kPair;
    l.pair_bytes = kPairBytes;
    l.to_neural = kPair + kRingToNeural;
    l.to_camera = kPair + kRingToCamera;
    l.ring_bytes = kRingBytes;
    l.table = kBlockTable;
    l.doorbell = kDoorbell;
    l.doorbell_value = kDoorbellValue;
    l.program_buffer_bytes = kProgramBufferBytes;
    l.canned = std::move(canned);
    l.deaf_after_us = deaf_after_us;
    l.program_id = program_id;
    return l;
}

int main(int argc, char** argv) {
    uint64_t shared_at = 0;
    std::vector<uint8_t> canned;
    uint64_t deaf_after_us = 0;
    uint32_t program_id = 0;
    bool paired = false;
    std::string files_dir;
    sim::ImageRunner::Image image = images::linked_image();
    image.summary = "The neural engine's firmware under the simulated SoC, its host driver model on the other side.";
    image.options = {
        sim::address_option("--shared-at", "the host-shared region there (the DRAM arena grows to hold it)", &shared_at,
                            0x1000, kMaxSharedAt, 0x1000),
        sim::file_option("--canned-output", "FILE", "a pair run: what a finished program writes into its output buffer",
                         &canned, zvpair::kProgramBufferBytes, "the synthetic face program's map"),
        sim::number_option("--deaf-after-us", "US",
                           "a pair run: from then on the camera's doorbell no longer reaches the engine "
                           "(an engine that stopped answering)",
                           &deaf_after_us, 1, uint64_t{1} << 40),
        sim::number_option("--program-id", "N",
                           "a pair run: the built-in id of the package's one program (the camera's "
                           "requests for program 0 are refused when it is not 0)",
                           &program_id, 0, 15),
        sim::directory_option("--dump-dir", "DIR",
                              "the debug files the firmware writes on the host (program, call, statistics and "
                              "run-to-TD dumps) saved under DIR as they come",
                              &files_dir)};
    image.pairable = true;
    image.pair_heap_base = zvpair::kNeuralHeap;
    image.pair_heap_bytes = zvpair::kHeapBytes;
    image.pair_options = {"--canned-output", "--deaf-after-us", "--program-id"};
    image.configure = [&shared_at, &paired](sim::ImageRunner::Image& image) -> std::string {
        paired = image.paired;
        const uint64_t shared_end = shared_at + sim::NeuvarHost::kSharedBytes;
        if (shared_at && shared_end > kDefaultDramBytes) image.dram_bytes = shared_end;
        return {};
    };
    image.console_image_line = true;
    image.no_crash_request =
        "the neural engine has no crash-log endpoint (its host talks through the framework's channels)";
    image.console_busy_limit_us = 10000;  // the handshake's waits poll the registers
    // The host's allocator (its shared region, the console's "alloc") skips
    // the firmware's RAM.
    image.ram_base = fwtest::kRamPhys;
    image.ram_bytes = fwtest::kRamBytes;
    image.extend_board = [&](sim::KernelBoard& board) -> std::unique_ptr<sim::BoardExtension> {
        auto e = std::make_unique<NeuvarExtensions>(board, shared_at);
        if (paired) e->host.pair_with_camera(pair_link(canned, deaf_after_us, program_id));
        if (!files_dir.empty()) e->host.save_files_to(files_dir);
        return e;
    };
    return sim::ImageRunner(image).main(argc, argv);
}
