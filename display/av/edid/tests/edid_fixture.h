// EDIDs written as bytes for the decoder's tests, and a service stand-in
// that records what the decoder hands it.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "display/av/edid/lyx_av_edid.h"
#include "display/av/elements/lyx_av_timing_element.h"

namespace edid_test {

// One 128-byte EDID block. It starts as zeros, so builders set only the bytes that matter.
struct Block {
    uint8_t b[128] = {};
    // Picks the last byte so that all 128 add up to 0 modulo 256. A sum of 0x30 gives 0xD0, and a
    // sum of 0 gives 0x100, which the cast cuts to 0.
    void checksum() {
        uint8_t sum = 0;
        for (int i = 0; i < 127; ++i) sum = uint8_t(sum + b[i]);
        b[127] = uint8_t(0x100 - sum);
    }
};

// 1920x1080p at 148.5 MHz, separate sync, both polarities positive.
constexpr uint8_t kDTD1080p[18] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                                   0x2C, 0x45, 0x00, 0x40, 0x84, 0x63, 0x00, 0x00, 0x1E};

// A digital EDID 1.4 base block: vendor "GLZ", product 0x1234, serial
// 0x01020304, week 12 of 2020, 60 x 34 cm, gamma 2.2, sRGB, 1080p preferred.
inline Block baseBlock() {
    // The checksum is left at 0 here, since tests still change bytes; edidBytes fills it in at the
    // end.
    Block k;
    uint8_t* b = k.b;
    const uint8_t header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    memcpy(b, header, 8);
    // Five bits a letter with A as 1: G, L and Z are 7, 12 and 26, giving 0x1D9A. It is stored
    // high byte first, unlike the product and serial below.
    uint16_t vendor = uint16_t(('G' - 64) << 10 | ('L' - 64) << 5 | ('Z' - 64));
    b[8] = uint8_t(vendor >> 8);
    b[9] = uint8_t(vendor);
    b[10] = 0x34;
    b[11] = 0x12;
    b[12] = 0x04;
    b[13] = 0x03;
    b[14] = 0x02;
    b[15] = 0x01;
    b[16] = 12;
    // Years count from 1990, so 30 is 2020.
    b[17] = 30;
    b[18] = 1;
    b[19] = 4;
    b[20] = 0xA5;  // digital, 8 bits, DisplayPort
    b[21] = 60;
    b[22] = 34;
    // Stored as gamma times 100 less 100: 220 - 100 = 120.
    b[23] = 120;   // gamma 2.2
    b[24] = 0x06;  // sRGB default, preferred timing native, RGB 4:4:4 only
    // Chromaticity of sRGB, to 8 bits.
    const uint8_t chroma[10] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
    memcpy(b + 25, chroma, 10);
    // Pairs of 0x01 mark the eight standard timing slots as unused; zeros would not.
    for (int i = 38; i < 54; ++i) b[i] = 0x01;
    memcpy(b + 54, kDTD1080p, 18);
    for (int d = 72; d < 126; d += 18) b[d + 3] = 0x10;  // dummy descriptors
    return k;
}

// Slots are 18 bytes each from offset 54. Slot 0 holds the preferred timing, so text belongs in
// slots 1 to 3, at 72, 90 and 108. Text past 13 characters is cut and shorter text is padded with
// spaces; the caller supplies the ending newline.
inline void setDescriptor(Block& k, int slot, uint8_t tag, const char* text) {
    uint8_t* d = k.b + 54 + 18 * slot;
    memset(d, 0, 18);
    d[3] = tag;
    size_t n = strlen(text);
    for (size_t i = 0; i < 13; ++i) d[5 + i] = i < n ? uint8_t(text[i]) : uint8_t(' ');
}

// A CEA-861 extension of this revision whose data blocks are `blocks`.
inline Block ceaBlock(const std::vector<uint8_t>& blocks, uint8_t flags = 0x70, uint8_t revision = 3) {
    Block k;
    k.b[0] = 0x02;
    k.b[1] = revision;
    // Offset just past the data blocks, where detailed timings would start. The blocks must fit in
    // 123 bytes, since byte 127 is the checksum.
    k.b[2] = uint8_t(4 + blocks.size());
    k.b[3] = flags;
    if (!blocks.empty()) memcpy(k.b + 4, blocks.data(), blocks.size());
    return k;
}

inline std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline std::vector<uint8_t> dataBlock(uint8_t tag, std::vector<uint8_t> payload) {
    // The tag takes the top three bits and the length the low five, so a payload may hold at most
    // 31 bytes. Tag 7 with two bytes gives 0xE2.
    payload.insert(payload.begin(), uint8_t(tag << 5 | payload.size()));
    return payload;
}

// Joins the blocks, working on copies so the caller's stay unchanged. The extension count goes
// into the base block after its first checksum, which is why that checksum is worked out again.
inline std::vector<uint8_t> edidBytes(std::initializer_list<Block> blocks) {
    std::vector<uint8_t> out;
    for (Block k : blocks) {
        k.checksum();
        out.insert(out.end(), k.b, k.b + 128);
    }
    if (out.size() >= 128) {
        out[126] = uint8_t(blocks.size() - 1);
        uint8_t sum = 0;
        for (int i = 0; i < 127; ++i) sum = uint8_t(sum + out[i]);
        out[127] = uint8_t(0x100 - sum);
    }
    return out;
}

// Values copied out of a timing element, so a test can check them without keeping the element.
struct Added {
    uint32_t width, height, rate, vic, type;
    bool preferred;
    uint32_t rank, encodings, pixelClock;
    bool isVirtual;
};

// Stands in for the service on both sides: the public flags and display fields are the answers it
// gives, to be set before decoding, and the vectors keep what it was told in call order.
class RecordingService : public LyxAVEDIDDelegate {
public:
    std::vector<Added> elements;
    std::vector<LyxAVAudioOffer> offers;
    std::vector<uint32_t> offerBatches;
    std::vector<std::pair<std::string, uint64_t>> properties;
    uint32_t basicAudio = 0;
    bool infoFrames = true, tunnelling = false;
    std::string display;
    uint32_t product = 0;

    void addElement(LyxAVVideoTimingElement* e) override {
        // The rate keeps only the part above the low 16 bits, so any fraction is dropped.
        elements.push_back({e->getActive(0), e->getActive(1), e->getSyncRate(1) >> 16, e->getCEAShortID(),
                            e->getTimingType(), e->isPreferred(), e->getPreferenceRank(), e->getValidPixelEncodings(),
                            e->getPixelClock(), e->isVirtual()});
        e->setID(elements.size());  // as the service numbers them, from 1
    }
    void addAudioOffers(const LyxAVAudioOffer* o, uint32_t count) override {
        offers.insert(offers.end(), o, o + count);
        offerBatches.push_back(count);
    }
    void addBasicAudio(bool) override { ++basicAudio; }
    bool supportsInfoFrame(uint64_t) override { return infoFrames; }
    bool supportsHDMITunneling() override { return tunnelling; }
    bool matchesDisplay(const char* m, uint32_t p) override { return display == m && product == p; }
    void setServiceProperty(const char* key, uint64_t value) override { properties.push_back({key, value}); }
    // Searches from the newest entry, so the last value set for a key wins. All ones means the key
    // was never set.
    uint64_t property(const std::string& key) const {
        for (auto it = properties.rbegin(); it != properties.rend(); ++it)
            if (it->first == key) return it->second;
        return ~0ull;
    }
};

}  // namespace edid_test
