// DisplayID sections written as bytes, a source over them and a delegate
// that records what the parser hands it.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "display/av/displayid/lyx_displayid_parser.h"

namespace displayid_test {

using Bytes = std::vector<uint8_t>;

// A section of version 2.0 with these blocks and its checksum.
inline Bytes section(std::initializer_list<Bytes> blocks, uint8_t extensions = 0, uint8_t version = 0x20) {
    Bytes s = {version, 0, 0, extensions};
    for (const Bytes& b : blocks) s.insert(s.end(), b.begin(), b.end());
    // The length covers the blocks alone, without the 4 header bytes, and must be set before the
    // summing because the checksum covers it too.
    s[1] = uint8_t(s.size() - 4);
    uint8_t sum = 0;
    for (uint8_t v : s) sum = uint8_t(sum + v);
    s.push_back(uint8_t(-sum));
    return s;
}

inline Bytes block(uint8_t tag, Bytes payload) {
    // The size is taken before the header goes in, so a 12-byte payload gets the length 12, not
    // 15. It has to fit one byte.
    payload.insert(payload.begin(), {tag, 0, uint8_t(payload.size())});
    return payload;
}

class Memory : public DisplayID::DataSource {
public:
    Bytes bytes;
    // Failed reads count too. A section read once without error costs two, one for the header and
    // one for the rest.
    uint32_t reads = 0;
    uint32_t read(uint32_t offset, uint8_t* out, uint32_t length) override {
        ++reads;
        // Comparing the length with what remains avoids a wrapping sum. The nonzero result goes
        // back through readSection unchanged, ending the parse.
        if (offset > bytes.size() || length > bytes.size() - offset) return 0xe00002bc;
        memcpy(out, bytes.data() + offset, length);
        return 0;
    }
};

// Logs callbacks as short strings in the order they come, so a length fix shows up before the
// result of the block it touched. Timings go to their own list without an event, and product and
// tiled hold only the last one received.
class Recorder : public DisplayID::Delegate {
public:
    std::vector<std::string> events;
    std::vector<DisplayID::Timing> timings;
    DisplayID::ProductIdentification product{};
    DisplayID::TiledTopology tiled{};
    uint32_t rereads = 0;
    void parserWillFixSectionLength(const uint8_t*, uint32_t n) override {
        events.push_back("section " + std::to_string(n));
    }
    bool parserDidReadSection(const uint8_t*, uint8_t, bool valid) override {
        events.push_back(valid ? "good" : "bad");
        return valid;
    }
    // With rereads at 2, errors 1 and 2 are granted and 3 is refused, so a bad section is read
    // three times; the default 0 gives up after the first.
    bool parserShouldRereadSection(uint32_t, uint32_t errors) override { return errors <= rereads; }
    void parserWillFixBlockLength(const uint8_t*, const uint8_t*, uint32_t n) override {
        events.push_back("block " + std::to_string(n));
    }
    void parserDidParseTiming(const uint8_t*, const uint8_t*, const DisplayID::Timing& t, const uint8_t*,
                              uint32_t) override {
        timings.push_back(t);
    }
    void parserDidParseProductIdentificationDataBlock(const uint8_t*, const uint8_t*,
                                                      const DisplayID::ProductIdentification& p) override {
        product = p;
        events.push_back("product");
    }
    void parserDidParseContainerIDDataBlock(const uint8_t*, const uint8_t*, const DisplayID::ContainerID&) override {
        events.push_back("container");
    }
    void parserDidParseTiledDisplayTopologyDataBlock(const uint8_t*, const uint8_t*,
                                                     const DisplayID::TiledTopology& t) override {
        tiled = t;
        events.push_back("tiled");
    }
};

// A type VII (or type I) descriptor: 3840x2160 at the given clock code, preferred, 16:9.
inline Bytes descriptor(uint32_t clockCode, uint8_t flags = 0x80 | 0x04) {
    // The clock code goes in lowest byte first and is one less than the count: 593999 is 594 MHz
    // in a type VII block, while type I's larger unit needs 59399.
    Bytes d = {uint8_t(clockCode), uint8_t(clockCode >> 8), uint8_t(clockCode >> 16), flags};
    auto put16 = [&](uint32_t v) {
        d.push_back(uint8_t(v));
        d.push_back(uint8_t(v >> 8));
    };
    // Active, blank, offset and sync width follow, horizontal and then vertical, each less one;
    // with the 4 bytes above they make the 20 bytes of a descriptor.
    put16(3840 - 1);
    put16(160 - 1);
    // Bit 15 marks the horizontal sync as positive; the vertical offset below leaves it clear, so
    // its polarity reads 0.
    put16((48 - 1) | 0x8000);
    put16(32 - 1);
    put16(2160 - 1);
    put16(62 - 1);
    put16(3 - 1);
    put16(5 - 1);
    return d;
}

}  // namespace displayid_test
