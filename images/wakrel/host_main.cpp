// Boots the always-on image under the simulated SoC on Wakrel's board
// (sim/board/wakrel_board.h) and plays its host: the kernel's services as
// for every image, and the hub's driver on its mailbox endpoints with the
// SMC and camera at the far end of its interrupt endpoints
// (sim/host/wakrel_peer.h). Options: see sim/host/image_runner.h; besides
// them, --hub-load US runs the steady load of sensors and voice trigger for
// US in place of the scenario, --script FILE a developer's requests
// (sim/host/wakrel_script.h).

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
// A script is a few hundred lines; it runs from the endpoints' start-up
// (about 1 s) for its waits and each request's answer time, with room.
constexpr size_t kMaxScriptBytes = 1 << 20;
constexpr uint64_t kScriptStartUs = 5000000, kScriptLineUs = 200000;

bool take_script(const std::string& path, uint64_t* run_us, std::string* why) {
    std::vector<uint8_t> bytes;
    if (!sim::read_file(path, kMaxScriptBytes, &bytes, why)) return false;
    std::vector<sim::WakrelScriptLine> lines;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
    if (!sim::wakrel_parse_script(std::string(bytes.begin(), bytes.end()), dir, &lines, why)) return false;
    *run_us = kScriptStartUs;
    for (const sim::WakrelScriptLine& line : lines) *run_us += line.us + kScriptLineUs;
    sim::WakrelPeer::set_script(std::move(lines));
    return true;
}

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
    uint64_t script_run_us = 0;
    image.options = {
        hub_load,
        {"--script", "FILE", "the host driver's requests of FILE in place of the scenario", "the scenario",
         "a readable script of at most " + std::to_string(kMaxScriptBytes) + " bytes, every line one the host can send",
         [&script_run_us](const std::vector<std::string>& v, std::string* why) {
             return take_script(v[0], &script_run_us, why);
         }}};
    image.configure = [&hub_load_us, &script_run_us](sim::ImageRunner::Image& image) -> std::string {
        if (hub_load_us && script_run_us) return "--hub-load and --script each replace the scenario: give one";
        if (hub_load_us) {
            sim::WakrelPeer::set_load_scene(hub_load_us);
            image.run_us = hub_load_us + kHubLoadLeadUs;
        }
        if (script_run_us) image.run_us = script_run_us;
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
