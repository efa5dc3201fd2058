// The host side of Glazon's shared-memory endpoints, as codecs over the
// host's memory: the iop rings (the host writes the firmware's receive
// ring and reads its transmit ring), OPUX packets and the framework's
// binary serialization. Nothing here trusts the firmware's bytes: every
// read is bounded by what the ring or the packet holds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/dram.h"

namespace sim {

// One ring at `base` in host memory, 64-byte alignment, layout 7.
class GlazonRing {
public:
    static constexpr uint32_t kAlign = 64;
    static constexpr uint32_t kHeader = 64 + 2 * kAlign;  // read index at 64, write at 128, data at 192
    GlazonRing() = default;
    GlazonRing(Dram* dram, uint64_t base, uint32_t size) : dram_(dram), base_(base), size_(size) {}
    bool valid() const { return dram_ != nullptr; }
    // The producer's side: false when the packet does not fit.
    bool write(uint32_t type, const std::vector<uint8_t>& payload);
    // The consumer's side: every packet up to the write index; a malformed
    // ring yields an error text and nothing more.
    struct Packet {
        uint32_t type;
        std::vector<uint8_t> bytes;
    };
    std::vector<Packet> read(std::string* error);

private:
    uint32_t word(uint32_t offset) const;
    void set_word(uint32_t offset, uint32_t value);
    Dram* dram_ = nullptr;
    uint64_t base_ = 0;
    uint32_t size_ = 0;
};

// OPUX sub-packets.
struct OpuxSubPacket {
    uint8_t category = 0;
    uint16_t type = 0;
    uint16_t sequence = 0;
    uint32_t response_size = 0;
    std::vector<uint8_t> payload;
};
std::vector<uint8_t> opux_encode(const std::vector<OpuxSubPacket>& subpackets, uint16_t transaction);
// False (and the reason) when the packet is malformed.
bool opux_decode(const std::vector<uint8_t>& packet, std::vector<OpuxSubPacket>* out, std::string* error);

// Binary serialization: a decoded value.
struct QumbValue {
    enum Kind { kDictionary, kArray, kNumber, kString, kData, kBoolean, kReference } kind = kNumber;
    uint64_t number = 0;
    std::string text;
    std::vector<uint8_t> data;
    std::vector<std::pair<QumbValue, QumbValue>> entries;  // dictionary
    std::vector<QumbValue> members;                        // array
    const QumbValue* find(const std::string& key) const;
};
bool qumb_decode(const uint8_t* bytes, size_t size, QumbValue* out, std::string* error);
// A dictionary's string under `key`; empty when there is none (or no dictionary).
std::string qumb_text(const QumbValue* dictionary, const char* key);
std::vector<uint8_t> qumb_encode_number(uint64_t value);
// A dictionary of strings, in the order given.
std::vector<uint8_t> qumb_encode_strings(const std::vector<std::pair<std::string, std::string>>& entries);
// "{name="x", count=1}" style, one line, nesting shown.
std::string qumb_render(const QumbValue& value, int depth = 3);

}  // namespace sim
