// The VD56G0 family's lens-shading grid and host boot sequences.
#include "camera/hardware/sensors/vd56g0/vd56g0_nvm.h"

#include <string.h>

#include <initializer_list>

#include "framework/log/logger.h"

namespace vd56g0 {
namespace {

constexpr uint32_t kLscSum = 566, kGrid11 = 467, kGrid9 = 485, kHeaderBytes = 32;

uint8_t byteOf(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v)); }
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

void LscInfo(uint32_t revision, uint16_t build, uint32_t* columns, uint32_t* rows, uint32_t* bytes) {
    const uint32_t r = revision;
    if (r > 1) {
        if (columns) *columns = 9;
        if (rows) *rows = 9;
        if (bytes) *bytes = 324;
    } else if (build < 0x50) {
        if (columns) *columns = 9;
        if (rows) *rows = 11;
        if (bytes) *bytes = 396;
    }
}

void LscGrid(const uint8_t* nvm, uint32_t revision, uint16_t build, uint8_t* valid, uint8_t* table, float* xs,
             float* ys) {
    const uint32_t r = revision;
    if (!valid) return;
    const uint8_t* n = nvm;
    if (r < 2 && build >= 0x50) {
        *valid = 0;
        return;
    }
    uint32_t sum = n[kLscSum];
    if (r < 2) {
        static constexpr float kXs[9] = {0.005f, 0.1288f, 0.2525f, 0.3763f, 0.5f, 0.6238f, 0.7475f, 0.8713f, 0.995f};
        static constexpr float kYs[11] = {0.005f, 0.104f, 0.203f, 0.302f, 0.401f, 0.5f,
                                          0.599f, 0.698f, 0.797f, 0.896f, 0.995f};
        if (xs && ys) {
            memcpy(xs, kXs, sizeof kXs);
            memcpy(ys, kYs, sizeof kYs);
        }
        uint8_t g[99];
        memcpy(g, n + kGrid11, sizeof g);
        for (uint8_t b : g) sum += b;
        // The outer corners from the adjacent inner row's run toward them.
        for (uint32_t row : {0u, 10u}) {
            const uint8_t* inner = n + kGrid11 + 9 * (row == 0 ? 1 : 9);
            for (uint32_t col : {0u, 8u}) {
                const double a0 = inner[col], a1 = inner[col == 0 ? 1 : 7];
                const double base = a1 + (a0 - a1) * 0.0248 / 0.1238;
                const double here = n[kGrid11 + 9 * row + col];
                g[9 * row + col] = byteOf(base + (here - base) * 0.099 / 0.0792 + 0.5);
            }
        }
        for (uint32_t p = 0; table && p < 4; ++p) memcpy(table + 99 * p, g, sizeof g);
    } else {
        static constexpr float kPos[9] = {0.005f,   0.12875f, 0.2525f,  0.37625f, 0.5f,
                                          0.62375f, 0.7475f,  0.87125f, 0.995f};
        if (xs && ys) {
            memcpy(xs, kPos, sizeof kPos);
            memcpy(ys, kPos, sizeof kPos);
        }
        uint8_t g[81];
        memcpy(g, n + kGrid9, sizeof g);
        for (uint8_t b : g) sum += b;
        const uint32_t corners[4][2] = {{0, 10}, {8, 16}, {72, 64}, {80, 70}};
        for (const auto& c : corners) {
            const double corner = g[c[0]], inner = g[c[1]];
            g[c[0]] = byteOf((corner - inner) * 0.1238 / 0.104 + inner + 0.5);
        }
        for (uint32_t p = 0; table && p < 4; ++p) memcpy(table + 81 * p, g, sizeof g);
    }
    *valid = (sum & 0xFF) == 0 ? 1 : 0;
}

bool HostSequenceParse(const void* sequence, uint32_t length, uint16_t bootCmd, const uint8_t terminators[3],
                       const char* name, sHostBlocks* out) {
    const auto* p = static_cast<const uint8_t*>(sequence);
    if (!p || !out || length < kHeaderBytes) return false;
    const uint64_t sizes[3] = {le32(p + 4), le32(p + 8), le32(p + 12)};
    if (sizes[0] + sizes[1] + sizes[2] > length - kHeaderBytes) {
        CLogger::Print("%s: boot sequence sections do not fit its %u bytes\n", name, length);
        return false;
    }
    // A block's entry count is 16 bits wide.
    for (uint64_t size : sizes) {
        if (size / 3 + 1 > 0xFFFF) {
            CLogger::Print("%s: boot sequence section of %llu bytes refused\n", name,
                           static_cast<unsigned long long>(size));
            return false;
        }
    }
    uint32_t total = 0;
    for (uint64_t size : sizes) total += static_cast<uint32_t>(size / 3) + 1;
    out->buffer = new sSensorRegister[total + 1];
    uint32_t at = 0;
    const uint8_t* section = p + kHeaderBytes;
    for (int s = 0; s < 3; ++s) {
        const uint32_t records = static_cast<uint32_t>(sizes[s] / 3);
        sSensorRegister* start = out->buffer + at;
        uint32_t n = 0;
        for (uint32_t i = 0; i < records; ++i) {
            const uint8_t* r = section + 3 * i;
            start[n++] = {static_cast<uint16_t>(r[0] << 8 | r[1]), r[2]};
        }
        if (records == 0) {
            if (s < 2) start[n++] = {bootCmd, terminators[s]};
        } else if (start[n - 1].reg != bootCmd) {
            start[n++] = {bootCmd, terminators[s]};
        }
        out->list[s] = n ? start : nullptr;
        out->count[s] = static_cast<uint16_t>(n);
        at += n;
        section += sizes[s];
    }
    out->total = at;
    return true;
}

}  // namespace vd56g0
