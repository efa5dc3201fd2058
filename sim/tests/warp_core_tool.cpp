// Runs the warp block on one picture for the OpenCV oracle
// (warp_core_truth.py):
//   warp_core_tool COMMAND PICTURE WIDTH HEIGHT OUT_W OUT_H OUT
// COMMAND holds the command's little-endian 32-bit words, PICTURE the
// 16-bit grey samples row after row. OUT gets the grid (columns, rows,
// then x, y of each point, 32-bit) and OUT.pic the resampled picture.
// Exit 1 with the core's fault, or when the picture is refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "sim/devices/warp_core.h"

namespace {
template <typename T>
std::vector<T> read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<T> v(bytes.size() / sizeof(T));
    for (size_t i = 0; i < v.size(); ++i) {
        T t = 0;
        for (size_t b = 0; b < sizeof(T); ++b) t |= T(uint8_t(bytes[i * sizeof(T) + b])) << (8 * b);
        v[i] = t;
    }
    return v;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) return 2;
    const std::vector<uint32_t> words = read<uint32_t>(argv[1]);
    const std::vector<uint16_t> picture = read<uint16_t>(argv[2]);
    const uint32_t w = uint32_t(atoi(argv[3])), h = uint32_t(atoi(argv[4]));
    const uint32_t ow = uint32_t(atoi(argv[5])), oh = uint32_t(atoi(argv[6]));
    const sim::WarpCore::Grid g = sim::WarpCore::points(words);
    if (!g.fault.empty()) {
        std::fprintf(stderr, "%s\n", g.fault.c_str());
        return 1;
    }
    const std::vector<uint16_t> out = sim::WarpCore::resample(picture, w, h, 1, g, ow, oh);
    if (out.empty()) {
        std::fprintf(stderr, "picture refused\n");
        return 1;
    }
    std::ofstream grid(argv[7], std::ios::binary);
    const int32_t head[2] = {int32_t(g.columns), int32_t(g.rows)};
    grid.write(reinterpret_cast<const char*>(head), sizeof head);
    for (const sim::WarpCore::Point& p : g.points) {
        const int32_t xy[2] = {p.x, p.y};
        grid.write(reinterpret_cast<const char*>(xy), sizeof xy);
    }
    std::ofstream pic(std::string(argv[7]) + ".pic", std::ios::binary);
    pic.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size() * 2));
    return 0;
}
