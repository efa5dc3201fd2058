// Boots the display image under the simulated SoC and plays its host: the
// kernel's services as for every image, and Glazon's own driver on the ktr
// endpoint (sim/host/glazon_peer.h). The host patches the records the
// display firmware needs from it: the panel's timing tag 'dspT', the role
// word 'role' and the chip revision 'SOCR', the firmware's short name and
// boot arguments that turn the start-up notes on and give the ktr recorder
// its early buffer, and the boot information that lets the display read
// its own boot arguments ('BtIn': version 3, flags bit 0, ready), the
// extra heap region in DRAM ('RHB1', 'RHS1') that holds what the image's
// own heap cannot (the frame-information trace's 2.6 MB ring), with
// "lyxdsb=1" to publish the DSB chip's service; the pipeline drives the
// panel through the AV model's video interface. Options: see
// sim/host/image_runner.h; besides them, --frame-dump DIR writes every
// frame the scan-out shows as DIR/frame-NNNNNN.png, --swap-loop N[,DEPTH]
// submits N more swaps after the client's calls, DEPTH (2) out at once;
// --refuse-d452 and --stuck-swap add the host's faults after those calls,
// --stuck-pipe a stop on a pipe that completes nothing before the quiesce
// (sim/host/glazon_host_faults.cpp); --plug-polls EP has the host read
// property "name" back to back on endpoint EP (32 or 42) while the
// external sink is plugged and trained; --script FILE plays the host
// driver's calls of FILE after the client's own (sim/host/glazon_script.cpp).
#include <cstdio>
#include <string>
#include <vector>

#include "sim/board/glazon_board.h"
#include "sim/host/glazon_peer.h"
#include "sim/host/image_runner.h"
#include "ziv/config.h"

extern "C" {
extern uint8_t __ziv_image_start[];
extern uint8_t __ziv_image_end[];
void ziv_start_anywhere(uint64_t loader_argument);
}

namespace {

// The loader's extra heap: above everything the host hands out, never
// handed out itself.
constexpr uint64_t kExtraHeapPhys = 0x0F000000;
constexpr uint64_t kExtraHeapBytes = 0x00300000;

// --swap-loop N[,DEPTH]: at most one shown and one queued.
constexpr uint64_t kMaxSwaps = 1000000;
constexpr uint64_t kMaxSwapDepth = 2;
// The default run covers a swap loop at four frames (60 Hz) a swap, after
// the scenario's own second.
constexpr uint64_t kSwapBudgetUs = 4 * 16667;
constexpr uint64_t kScenarioRunUs = 1000000;

bool take_swap_loop(const std::string& text, uint64_t* loop_swaps) {
    const size_t comma = text.find(',');
    uint64_t swaps = 0, depth = 2;
    if (!sim::parse_number(std::string_view(text).substr(0, comma), &swaps) || swaps == 0 || swaps > kMaxSwaps)
        return false;
    if (comma != std::string::npos &&
        (!sim::parse_number(std::string_view(text).substr(comma + 1), &depth) || depth == 0 || depth > kMaxSwapDepth))
        return false;
    sim::GlazonPeer::set_swap_loop(static_cast<unsigned>(swaps), static_cast<unsigned>(depth));
    *loop_swaps = swaps;
    return true;
}

// A script is a few hundred lines; it is read and checked whole before
// the boot, so a bad line stops nothing half way.
constexpr size_t kMaxScriptBytes = 1 << 20;

bool take_script(const std::string& path, std::string* why) {
    std::vector<uint8_t> bytes;
    std::vector<sim::GlazonScriptLine> lines;
    if (!sim::read_file(path, kMaxScriptBytes, &bytes, why) || !sim::glazon_check_script(bytes, &lines, why))
        return false;
    sim::GlazonPeer::set_script(std::move(lines));
    return true;
}

std::vector<sim::Option> glazon_options(std::string* dump, uint64_t* swaps) {
    return {
        sim::directory_option("--frame-dump", "DIR",
                              "write every frame shown as DIR/frame-NNNNNN.png, each picture's layers in swaps.txt",
                              dump),
        {"--swap-loop", "N[,DEPTH]", "the client submits N more swaps after its calls, DEPTH out at once", "none",
         "N of 1.." + std::to_string(kMaxSwaps) + ", then ,DEPTH of 1.." + std::to_string(kMaxSwapDepth) + " (2)",
         [swaps](const std::vector<std::string>& v, std::string*) { return take_swap_loop(v[0], swaps); }},
        sim::flag_option("--refuse-d452", "after the client's calls the memory host refuses a swap's extra block",
                         [] { sim::GlazonPeer::set_refuse_range(true); }),
        sim::flag_option("--stuck-swap", "after the client's calls a swap enables bit 31, which nothing completes",
                         [] { sim::GlazonPeer::set_stuck_swap(true); }),
        sim::flag_option("--stuck-pipe",
                         "before the quiesce the pipe completes nothing and the host asks the driver's stop",
                         [] { sim::GlazonPeer::set_stuck_pipe(true); }),
        {"--script", "FILE", "play the host driver's calls of FILE after the client's own", "none",
         "a readable script file of at most " + std::to_string(kMaxScriptBytes) + " bytes with at least one command",
         [](const std::vector<std::string>& v, std::string* why) { return take_script(v[0], why); }},
        sim::choice_option(
            "--plug-polls", "read property \"name\" back to back on that endpoint while the sink is plugged",
            {"32", "42"}, [](size_t i) { sim::GlazonPeer::set_plug_polls(i ? 42 : 32); }, "none"),
    };
}

}  // namespace

int main(int argc, char** argv) {
    std::string dump;
    sim::ImageRunner::Image image{{__ziv_image_start, static_cast<size_t>(__ziv_image_end - __ziv_image_start)},
                                  &ziv_start_anywhere,
                                  ZIV_CONFIG_IMAGE_NAME,
                                  ZIV_CONFIG_PAGE_SIZE};
    image.summary = "The display firmware under the simulated SoC, its host driver model on the other side.";
    uint64_t swaps = 0;
    image.options = glazon_options(&dump, &swaps);
    image.configure = [&swaps](sim::ImageRunner::Image& image) {
        image.run_us = kScenarioRunUs + swaps * kSwapBudgetUs;
        return std::string();
    };
    image.extend_board = [&dump](sim::KernelBoard& board) -> std::unique_ptr<sim::BoardExtension> {
        auto glazon = std::make_unique<sim::GlazonBoard>(board);
        if (!dump.empty()) glazon->display().scanout().set_dump_dir(dump);
        return glazon;
    };
    image.make_peer = [](sim::HostLink& link, sim::BoardExtension* board) -> std::unique_ptr<sim::HostPeer> {
        return std::make_unique<sim::GlazonPeer>(link, static_cast<sim::GlazonBoard*>(board));
    };
    image.patches = {{"dspT", 0, 0, "DispTargetK45"},
                     {"role", 0, 4},       // role 0, comms selector and pipe 0, location 0
                     {"SOCR", 0x10, 4},    // revision B0
                     {"McRA", 0x1000, 4},  // the link's frames: 4 KiB units, eight to a stream
                     {"name", 0, 0, "glazon"},
                     {"RHB1", kExtraHeapPhys, 8},
                     {"RHS1", kExtraHeapBytes, 4},
                     {"bArg", 0, 0, "glazon-qumb-log=0x804a lyx_ktr_mask=1 lyxdsb=1"},
                     {"BtIn", 0, 0, "", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}}};
    // The platform expert needs the panel's tag at start in both modes.
    image.console_patches = true;
    image.ram_base = kExtraHeapPhys;
    image.ram_bytes = kExtraHeapBytes;
    return sim::ImageRunner(image).main(argc, argv);
}
