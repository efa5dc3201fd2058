// Boots the video-encoder firmware under the simulated SoC with the
// encoder's board (sim/board/encovo_board.h) and the host model of the
// encoder driver (sim/host/encovo_host.h). --script FILE replaces the
// built-in scenario, --stream-dir DIR keeps the parameter sets the
// firmware writes, --chip-version N sets the chip-version register,
// --shared-at 0xADDR places the host-shared region.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "images/linked_image.h"
#include "sim/host/framework_console.h"
#include "sim/board/encovo_board.h"
#include "sim/host/encovo_host.h"

namespace {

// Below 4 GiB, clear of the DRAM arena; an arena that reaches it (a shared
// region placed there) moves the image up to the kernel board's place
// (the encoder's boot block names no image).
constexpr uint64_t kLoadAddress = 0x40000000ull;
constexpr uint64_t kHighLoadAddress = 0x800000000ull;
constexpr uint64_t kMaxSharedAt = images::kSharedRegionLimit - sim::EncovoHost::kSharedBytes;
// Room below the image for a 4K client's pictures (sim/host/encovo_host.cpp).
constexpr uint64_t kDramBytes = 0x30000000ull;

struct EncovoExtensions : sim::BoardExtension {
    EncovoExtensions(sim::KernelBoard& board, uint32_t version, sim::EncovoHost::Options options)
        : encoder(board, version), host(board, encoder, std::move(options)) {}
    void console_attach(std::function<void(const std::string&)> print) override {
        host.console_attach(std::move(print));
    }
    bool console_command(const std::string& line) override { return host.console_command(line); }
    std::vector<std::string> console_help() const override {
        std::vector<std::string> lines = sim::framework_console_help();
        lines.push_back(
            "(the host model's script lines go in --script FILE under --host auto; here the script is the host)");
        return lines;
    }
    sim::EncovoBoard encoder;
    sim::EncovoHost host;
};

// A script is a few hundred lines.
constexpr size_t kMaxScriptBytes = 1 << 20;
constexpr uint64_t kMaxSide = 8192;

bool take_script(const std::string& path, std::vector<std::string>* script, std::string* why) {
    std::vector<uint8_t> bytes;
    if (!sim::read_file(path, kMaxScriptBytes, &bytes, why)) return false;
    std::string line;
    for (uint8_t b : bytes) {
        if (b != '\n') {
            line += static_cast<char>(b);
            continue;
        }
        script->push_back(line);
        line.clear();
    }
    if (!line.empty()) script->push_back(line);
    size_t commands = 0;
    if (!sim::EncovoHost::check_script(*script, &commands, why)) return false;
    if (script->empty()) script->push_back("# empty");
    return true;
}

// WxH, each side even (the pictures are 4:2:0) and at most kMaxSide.
bool take_size(std::string_view text, uint32_t* width, uint32_t* height) {
    const size_t x = text.find('x');
    uint64_t w = 0, h = 0;
    if (x == std::string_view::npos || !sim::parse_number(text.substr(0, x), &w) ||
        !sim::parse_number(text.substr(x + 1), &h))
        return false;
    if (w < 2 || h < 2 || w > kMaxSide || h > kMaxSide || w % 2 || h % 2) return false;
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return true;
}

// --frames and --size go together, and the file holds whole frames.
std::string frames_problem(const sim::EncovoHost::Options& o) {
    if (o.frames_file.empty() != (o.frames_width == 0)) return "--frames FILE and --size WxH go together";
    if (o.frames_file.empty()) return {};
    struct stat st;
    const uint64_t frame = uint64_t{o.frames_width} * o.frames_height * 3 / 2;
    if (::stat(o.frames_file.c_str(), &st) != 0 || st.st_size <= 0 || static_cast<uint64_t>(st.st_size) % frame)
        return "--frames " + o.frames_file + " holds no whole number of " + std::to_string(o.frames_width) + "x" +
               std::to_string(o.frames_height) + " 4:2:0 frames (" + std::to_string(frame) + " bytes each)";
    return {};
}

std::vector<sim::Option> encovo_options(sim::EncovoHost::Options* o, uint32_t* version) {
    std::vector<sim::Option> table = {
        {"--script", "FILE", "the host's command script in place of the built-in scenario", "the built-in scenario",
         "a readable script file of at most " + std::to_string(kMaxScriptBytes) + " bytes",
         [o](const std::vector<std::string>& v, std::string* why) { return take_script(v[0], &o->script, why); }},
        sim::directory_option("--stream-dir", "DIR", "write each client's header buffer and coded stream into DIR",
                              &o->stream_dir),
        {"--frames", "FILE", "raw planar 4:2:0 frames of --size, coded by the real-frames clients", "",
         "a readable file",
         [o](const std::vector<std::string>& v, std::string* why) {
             struct stat st;
             if (::stat(v[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                 *why = "'" + v[0] + "' is a directory, not a file of frames";
                 return false;
             }
             if (::access(v[0].c_str(), R_OK) != 0) {
                 *why = "cannot read '" + v[0] + "'";
                 return false;
             }
             o->frames_file = v[0];
             return true;
         }},
        {"--size", "WxH", "the size of the --frames pictures (with --frames)", "",
         "WxH, each side even, 2.." + std::to_string(kMaxSide),
         [o](const std::vector<std::string>& v, std::string*) {
             return take_size(v[0], &o->frames_width, &o->frames_height);
         }},
        sim::number_option("--chip-version", "N", "the chip-version register", version, 0, 0xFFFFFFFF),
        sim::address_option("--shared-at", "the host-shared region there (the DRAM arena grows to hold it)",
                            &o->shared_at, 0x1000, kMaxSharedAt, 0x1000),
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    sim::EncovoHost::Options options;
    uint32_t version = 13;
    sim::ImageRunner::Image image = images::linked_image();
    image.summary = "The video encoder's firmware under the simulated SoC, its host driver model on the other side.";
    image.options = encovo_options(&options, &version);
    image.configure = [&options](sim::ImageRunner::Image& image) {
        image.dram_bytes = std::max(image.dram_bytes, options.shared_at + sim::EncovoHost::kSharedBytes);
        if (image.dram_bytes > kLoadAddress) image.load_address = kHighLoadAddress;
        return frames_problem(options);
    };
    image.console_image_line = true;
    image.no_crash_request =
        "the encoder's crash log travels on its own endpoint 6, which takes no crash request from the host";
    image.console_busy_limit_us = 10000;  // the handshake's waits poll the registers
    image.load_address = kLoadAddress;
    image.dram_bytes = kDramBytes;
    image.extend_board = [&version, &options](sim::KernelBoard& board) -> std::unique_ptr<sim::BoardExtension> {
        return std::make_unique<EncovoExtensions>(board, version, options);
    };
    return sim::ImageRunner(image).main(argc, argv);
}
