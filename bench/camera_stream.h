// The camera's streaming session for the benches: Kaltro's channel 4 (the
// simulated CSI-2 sensor behind the bridge chip, 640 x 480 at 25 fps) with
// its pools laid out, buffers lent, configuration 0 selected and the
// channel started; then, as a driver does, one buffer of each pool lent
// again for every frame, so the stream never runs dry; at the end the
// channel's stop and its buffers back. Beside it the largest mode the
// sensor drivers stream: K71x's rear IMX405 on channel 0 (4224 x 3176 at
// 60 fps over its serial link) into full-size pictures, every delivered
// buffer lent again; Kaltro's channel 4 in the CSI-2 sensor's 1920 x 1080
// configuration, a moving texture before it, so every picture is new; and
// Y6x's IMX603 in its 4224 x 6048 mode into pictures of that size.
#pragma once
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

namespace camera_stream {

constexpr const char* kImage = "zizazoz";
constexpr const char* kPlatform = "0x100e3";
// The sensor model's line time: a frame's exposure ends with its last line.
constexpr double kLineUs = 20;

// BUFFER_POOL_CONFIG_SET of channel 4: its 37 words, those given set.
inline std::string pool_config(std::initializer_list<std::pair<unsigned, uint32_t>> set) {
    uint32_t words[37] = {4};
    for (auto [at, v] : set) words[at] = v;
    std::string line = "0x117";
    for (uint32_t w : words) line += " " + std::to_string(w);
    return line + "\n";
}

// `text` written at `path`.
inline bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

// Channel 0 of a serial-link board in configuration `mode`, into its
// picture pool 1 (luma and chroma planes of stride `width`), every
// delivered buffer lent again, for `frames` frames.
inline std::string channel0_requests(uint32_t width, uint32_t height, unsigned mode, int frames) {
    uint32_t words[37] = {0, 1, width * height, width};
    words[10] = width * height / 2, words[11] = width, words[34] = 0x40, words[35] = 2;
    std::string s = "0x0 0x11\n0x117";
    for (uint32_t w : words) s += " " + std::to_string(w);
    s += "\n@recycle\nlend 0 4 17344\nlend 1 3 " + std::to_string(width * height) + " " +
         std::to_string(width * height / 2) + "\n0x107 0 " + std::to_string(mode) + "\n0x100 0\n";
    return s + "@frames " + std::to_string(frames) + "\n0x101 0\n0x104 0\n";
}

inline std::string requests(int frames) {
    // Raw pool 3: one plane of 1152-byte lines; picture pool 1: luma and
    // chroma planes of stride 640, alignment 64.
    std::string s = "0x0 0x101\n" + pool_config({{1, 3}, {2, 0x87000}, {3, 0x480}}) +
                    pool_config({{1, 1}, {2, 0x4b000}, {3, 0x280}, {10, 0x25800}, {11, 0x280}, {34, 0x40}, {35, 2}}) +
                    "lend 136 8 17344\n"
                    "lend 137 4 307200 153600\n"
                    "lend 139 6 552960\n"
                    "0x107 4 0\n"
                    "0x100 4\n";
    for (int i = 0; i < frames; ++i) s += "@frames 1\nlend 136 1 17344\nlend 137 1 307200 153600\nlend 139 1 552960\n";
    return s + "0x101 4\n0x104 4\n";
}

// The request file of a stream of `frames` frames, at `path`.
inline bool write_requests(const std::string& path, int frames) { return write_text(path, requests(frames)); }

inline std::vector<std::string> args(const std::string& requests_path, uint64_t run_us) {
    return {"--host", "auto", "--run-us", std::to_string(run_us), "--platform", kPlatform, "--requests", requests_path};
}

// Kaltro's channel 4 at 1920 x 1080: raw pool 3, picture pool 1 (stride
// 1920), metadata pool 0; every delivered buffer lent again.
namespace hd {
constexpr uint32_t kWidth = 1920, kHeight = 1080;

inline std::string requests(int frames) {
    std::string s = "0x0 0x101\n" + pool_config({{1, 3}, {2, 0x37e600}, {3, 0xd40}}) +
                    pool_config({{1, 1},
                                 {2, kWidth * kHeight},
                                 {3, kWidth},
                                 {10, kWidth * kHeight / 2},
                                 {11, kWidth},
                                 {34, 0x40},
                                 {35, 2}}) +
                    pool_config({{1, 0}, {2, 19072}}) +
                    "lend 136 8 19072\n"
                    "lend 137 4 2073600 1036800\n"
                    "lend 139 6 3663360\n"
                    "@recycle\n"
                    "0x107 4 1\n"
                    "0x100 4\n";
    return s + "@frames " + std::to_string(frames) + "\n0x101 4\n0x104 4\n";
}

inline bool write_requests(const std::string& path, int frames) { return write_text(path, requests(frames)); }

// The texture moves 6, -4 pixels a frame.
inline std::vector<std::string> args(const std::string& requests_path, uint64_t run_us) {
    std::vector<std::string> a = camera_stream::args(requests_path, run_us);
    a.insert(a.end(), {"--scene", "texture:6,-4"});
    return a;
}
}  // namespace hd

// K71x's rear camera in its full mode.
namespace rear {
constexpr const char* kPlatform = "0xe4";
constexpr uint32_t kWidth = 4224, kHeight = 3176;
// The sensor's line (4712 clocks at 1.02 GHz, 4.62 us) reaches the
// receiver in whole microseconds: a frame's last line ends 4 us a line
// after the frame's start.
constexpr double kLineUs = 4;

inline std::string requests(int frames) { return channel0_requests(kWidth, kHeight, 0, frames); }

inline bool write_requests(const std::string& path, int frames) { return write_text(path, requests(frames)); }

inline std::vector<std::string> args(const std::string& requests_path, uint64_t run_us) {
    return {"--host", "auto", "--run-us", std::to_string(run_us), "--platform", kPlatform, "--requests", requests_path};
}
}  // namespace rear

// Y6x's BackWide IMX603 on channel 0 in its mode 4 (4224 x 6048 at 60 fps),
// its picture pool 1 of that size, every delivered buffer lent again. Its
// raw buffers need more shared memory than the default 384 MiB.
namespace wide {
constexpr const char* kPlatform = "0xe0";
constexpr uint32_t kWidth = 4224, kHeight = 6048;
// The sensor's line (2224 clocks, 2.18 us) reaches the receiver in whole
// microseconds, as the rear's does.
constexpr double kLineUs = 2;

inline std::string requests(int frames) { return channel0_requests(kWidth, kHeight, 4, frames); }

inline bool write_requests(const std::string& path, int frames) { return write_text(path, requests(frames)); }

inline std::vector<std::string> args(const std::string& requests_path, uint64_t run_us) {
    return {"--host",  "auto",       "--run-us",    std::to_string(run_us), "--platform",
            kPlatform, "--requests", requests_path, "--shared-mib",         "640"};
}
}  // namespace wide

}  // namespace camera_stream
