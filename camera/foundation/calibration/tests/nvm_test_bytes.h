// What the calibration tests share: counting printed lines, and writing a
// block-registry buffer's fields in their little-endian formats.
#pragma once
#include <math.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "framework/tests/rig.h"

// Gives a container build information or any parser the tests make.
struct NvmDualCameraTestAccess {
    static void Project(CNVMParserDualCamera* c, uint16_t project, uint16_t version = 0, uint16_t build = 0,
                        uint16_t lens = 0, uint32_t serial = 0, uint16_t plant = 0, uint16_t actuator = 0);
    static void Install(CNVMParserDualCamera* c, eBlockKind kind, CNVMBlockParser* p, const uint8_t* block);
};

namespace nvmtest {

inline size_t count(const std::string& text) {
    size_t n = 0;
    for (size_t at = fwtest::gPrinted.find(text); at != std::string::npos; at = fwtest::gPrinted.find(text, at + 1))
        ++n;
    return n;
}

// Half floats of the values the tests use (all exact).
inline uint16_t halfOf(float v) {
    if (v == 0) return 0;
    int e;
    const float m = frexpf(fabsf(v), &e);  // v = m 2^e, m in [0.5, 1)
    const uint16_t bits = static_cast<uint16_t>((e + 14) << 10 | static_cast<uint16_t>((m * 2 - 1) * 1024));
    return static_cast<uint16_t>(v < 0 ? bits | 0x8000 : bits);
}

struct Bytes {
    std::vector<uint8_t> b;
    explicit Bytes(size_t n) : b(n) {}
    void u16(size_t at, uint32_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void half(size_t at, uint16_t h) { u16(at, h); }
    void f24(size_t at, float v) {
        tagRCAM_FLOAT_24 t{};
        CNVMParserDualCamera::Float32ToFloat24(v, t);
        memcpy(&b[at], t.b, 3);
    }
    void f32(size_t at, float v) { memcpy(&b[at], &v, 4); }
    void f64(size_t at, double v) { memcpy(&b[at], &v, 8); }
};

// A container over an empty revision-4 image, its build information set.
struct Owner {
    std::vector<uint8_t> image = std::vector<uint8_t>(256);
    std::unique_ptr<CNVMParserDualCamera> own;
    CNVMParserDualCamera* c = nullptr;
    explicit Owner(uint16_t project, uint16_t version = 0, uint16_t build = 0) {
        image[0] = 0xFE;
        image[2] = 4;
        own.reset(CNVMParserDualCamera::IsSupported("Cam", nullptr, image.data(), image.size(), 0x603, 0));
        c = own.get();
        NvmDualCameraTestAccess::Project(c, project, version, build);
    }
};

// The parser of the registry's row for the key over `k`; null without one.
inline CNVMBlockParser* create(eBlockKind kind, uint16_t module, uint8_t configuration, uint8_t version,
                               CNVMParserDualCamera* owner, Bytes& k) {
    const sBlockParserRow* row = CNVMParserDualCamera::FindRow(BlockParserTable(kind), module, configuration, version);
    return row && row->create ? row->create("Blk", owner, k.b.data()) : nullptr;
}
template <class T>
std::unique_ptr<T> make(eBlockKind kind, uint16_t module, uint8_t configuration, uint8_t version,
                        CNVMParserDualCamera* owner, Bytes& k) {
    return std::unique_ptr<T>(static_cast<T*>(create(kind, module, configuration, version, owner, k)));
}

}  // namespace nvmtest
