// Builds detector blobs for the tests: a container with the default front
// end, a small network and a keyword model, each part open to change.
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

namespace nde_test {

// One layer as the blob stores it. There is no input size, because the network takes it from the
// layer before.
struct LayerSpec {
    uint32_t kind, out;
    std::vector<uint8_t> data;
};

inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
inline void putF(std::vector<uint8_t>& b, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    put32(b, v);
}
inline void pad4(std::vector<uint8_t>& b) {
    while (b.size() % 4) b.push_back(0);
}
// Overwrites four bytes already present; used to fill header fields once their values are known.
inline void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
inline std::vector<uint8_t> floats(std::initializer_list<float> v) {
    std::vector<uint8_t> b;
    for (float f : v) putF(b, f);
    return b;
}

// A spec whose defaults build successfully, so a test can change one field and put a refusal down
// to that change.
struct BlobSpec {
    // Front end: the defaults give 13 cepstra from 400-sample windows.
    float windowLength = 250000.0f;
    uint8_t byte46 = 0, byte56 = 0;
    uint32_t rate = 16000;
    uint32_t inputDim = 13;
    std::vector<LayerSpec> layers;
    // Each model is a list of (network output index, duration) states; keywordModel and
    // fillerModel index this list.
    std::vector<std::vector<std::pair<uint32_t, float>>> models{{{0, 10.0f}}, {{1, 2.0f}}};
    uint32_t keywordModel = 0;
    int32_t fillerModel = 1;
    uint32_t decimation = 0;
    float threshold = 3.0f, refractory = 2.0f;
    uint32_t workBytes = 16384;

    BlobSpec() {
        std::vector<uint8_t> zeros;
        for (int i = 0; i < 13; i++) putF(zeros, 0.0f);
        // Kind 4 adds thirteen zero biases and so passes the features through; kind 21 is a log
        // softmax over the first 2 of those 13 values.
        layers = {{4, 13, zeros}, {21, 2, {}}};
    }

    // Writes the parameter block in its fixed order, 68 bytes in all. The order must hold: byte46
    // and byte56 land at those offsets only because 46 and 56 bytes come before them.
    std::vector<uint8_t> frontEnd() const {
        std::vector<uint8_t> b;
        putF(b, 100000.0f);
        putF(b, windowLength);
        putF(b, 0.97f);
        b.insert(b.end(), {1, 1, 0, 0});
        put32(b, 26);
        putF(b, -1.0f);
        putF(b, 7999.0f);
        putF(b, 1.0f);
        putF(b, 0.0f);
        put32(b, 12);
        put32(b, 22);
        b.insert(b.end(), {1, 0, byte46, 0});
        putF(b, 0.0f);
        putF(b, 1.0f);
        b.insert(b.end(), {byte56, 0, 0, 0});
        put32(b, 2);
        put32(b, 2);
        return b;
    }

    std::vector<uint8_t> network() const {
        std::vector<uint8_t> b(16, '#');
        // The sizes start at byte 28. Six words follow and complete the 52-byte header; the last
        // is a text length of 0, so the layer table comes right after.
        b.resize(28, 0);
        put32(b, inputDim);
        put32(b, layers.empty() ? 0 : layers.back().out);
        put32(b, uint32_t(layers.size()));
        put32(b, 0);
        put32(b, 0);
        put32(b, 0);
        std::vector<uint8_t> data;
        for (const LayerSpec& l : layers) {
            put32(b, l.kind);
            put32(b, l.out);
            // The offset counts from the start of the data area, and the size leaves out the
            // padding, so data cut short by a test is still seen as short. Padding afterwards
            // keeps the next layer's floats aligned.
            put32(b, uint32_t(data.size()));
            put32(b, uint32_t(l.data.size()));
            data.insert(data.end(), l.data.begin(), l.data.end());
            pad4(data);
        }
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }

    std::vector<uint8_t> keywords() const {
        std::vector<uint8_t> b;
        put32(b, uint32_t(models.size()));
        for (const auto& m : models) {
            put32(b, uint32_t(m.size()));
            for (auto [index, duration] : m) {
                put32(b, index);
                putF(b, duration);
            }
        }
        return b;
    }

    std::vector<uint8_t> decision() const {
        std::vector<uint8_t> b;
        put32(b, rate);
        put32(b, keywordModel);
        put32(b, uint32_t(fillerModel));
        put32(b, 2);
        put32(b, 0);
        put32(b, decimation);
        put32(b, 0);
        putF(b, threshold);
        putF(b, 0.0f);
        putF(b, refractory);
        b.insert(b.end(), {0, 0, 0, 0});
        return b;
    }

    std::vector<uint8_t> build() const {
        static const uint8_t magic[8] = {0x43, 0x42, 0x4C, 0x4F, 0x42, 0x76, 0x31, 0x0A};
        std::vector<uint8_t> b(magic, magic + 8);
        b.resize(48, 0);
        set32(b, 8, 2);
        // Stores the section's offset in the header field before appending it, then pads so that
        // the next section starts on a multiple of 4.
        auto section = [&](const std::vector<uint8_t>& s, size_t field) {
            set32(b, field, uint32_t(b.size()));
            b.insert(b.end(), s.begin(), s.end());
            pad4(b);
        };
        section(decision(), 12);
        section(frontEnd(), 16);
        // Nothing is appended between this and the network section, so fields 20 and 24 hold the
        // same offset.
        set32(b, 20, uint32_t(b.size()));
        std::vector<uint8_t> net = network(), kw = keywords();
        section(net, 24);
        set32(b, 28, uint32_t(net.size()));
        section(kw, 32);
        set32(b, 36, uint32_t(kw.size()));
        while (b.size() % 16) b.push_back(0);
        // The work area starts at a multiple of 16 and is part of the blob itself, so workBytes
        // adds to the blob's size.
        set32(b, 40, uint32_t(b.size()));
        set32(b, 44, workBytes);
        b.resize(b.size() + workBytes, 0);
        return b;
    }
};

}  // namespace nde_test
