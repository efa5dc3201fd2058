// Boots the always-on image under the simulated SoC on Wakrel's board
// (sim/board/wakrel_board.h) and plays its host: the kernel's services as
// for every image, and the hub's driver on its mailbox endpoints with the
// SMC and camera at the far end of its interrupt endpoints
// (sim/host/wakrel_peer.h). Options: see sim/host/image_runner.h; besides
// them, --hub-load US runs the steady load of sensors and voice trigger for
// US in place of the scenario.

#include "images/linked_image.h"
#include "sim/board/wakrel_board.h"
#include "sim/host/wakrel_peer.h"

extern "C" {
extern const uint8_t __start___PK_LOG__string[] __attribute__((weak));
extern const uint8_t __stop___PK_LOG__string[] __attribute__((weak));
extern const uint8_t __start___zma_log_string[] __attribute__((weak));
extern const uint8_t __stop___zma_log_string[] __attribute__((weak));
}

namespace {

// `--host auto` runs the whole host scenario unless told otherwise: the
// scenario ends near 136 s of virtual time (docs/alwayson.md).
constexpr uint64_t kScenarioRunUs = 146000000;
constexpr uint64_t kMaxHubLoadUs = 86400ull * 1000000;
// --hub-load: the load is held from some 30 ms after the boot; the default
// run covers it with this to spare.
constexpr uint64_t kHubLoadLeadUs = 1000000;

}  // namespace

int main(int argc, char** argv) {
    uint64_t hub_load_us = 0;
    sim::ImageRunner::Image image = images::linked_image();
    image.summary = "The always-on hub's firmware under the simulated SoC, its host driver model on the other side.";
    image.run_us = kScenarioRunUs;
    sim::Option hub_load = sim::number_option(
        "--hub-load", "US", "a steady load of sensors and the voice trigger for US in place of the scenario",
        &hub_load_us, 1, kMaxHubLoadUs);
    hub_load.fallback = "the scenario";
    image.options = {hub_load};
    image.configure = [&hub_load_us](sim::ImageRunner::Image& image) -> std::string {
        if (!hub_load_us) return {};
        sim::WakrelPeer::set_load_scene(hub_load_us);
        image.run_us = hub_load_us + kHubLoadLeadUs;
        return {};
    };
    image.pklog_strings = {__start___PK_LOG__string, __stop___PK_LOG__string};
    images::attach<sim::WakrelBoard, sim::WakrelPeer>(image);
    // The motion log's formats, as the host's tools take them from the image.
    if (__start___zma_log_string)
        sim::WakrelPeer::set_motion_formats({__start___zma_log_string, __stop___zma_log_string});
    // The random-number device's seed records, as the host's loader sets them.
    image.patches = {{"ECID", 0x7761'6b72'656c'0001ull, 8}, {"NONC", 0x0123'4567'89ab'cdefull, 8}};
    // The board-identity word the proximity service checks.
    image.patches.push_back({"nexp", 1, 4});
    // The baseband is present on this board.
    image.patches.push_back({"bbOn", 1, 4});
    return sim::ImageRunner(image).main(argc, argv);
}
