// The host's side of the always-on endpoints' wire formats, written from
// the formats alone (no firmware header): the byte rings in shared memory
// (data size, format word, read and write index, "EBX " records padded to
// 64 bytes), and the packets in them (16-byte header, sub-packets of a
// 24-byte record header and a payload).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/dram.h"

namespace sim {

// One ring at `base` (physical) of `bytes`, granule 64, layout 7.
class WakrelRing {
public:
    static constexpr uint32_t kGranule = 64;
    static constexpr uint32_t kHeaderRoom = 64;
    static constexpr uint32_t kMagic = 0x20584245;

    WakrelRing() = default;
    WakrelRing(Dram& dram, uint64_t base, uint64_t bytes) : dram_(&dram), base_(base), bytes_(bytes) {}
    bool valid() const { return dram_ != nullptr; }
    uint64_t base() const { return base_; }

    // Lays an empty ring (the host's own rings to another firmware).
    void initialise();
    // The producer's side: false when the record does not fit.
    bool write(uint32_t sub_channel, const std::vector<uint8_t>& payload, uint32_t flags = 0);
    // The consumer's side: every record since the last read, in order.
    struct Record {
        uint32_t sub_channel, flags;
        std::vector<uint8_t> payload;
    };
    // False (and `error` set) when the ring's header or a record is
    // inconsistent; what was read before stays in `out`.
    bool read(std::vector<Record>* out, std::string* error);
    uint32_t data_size() const { return load(0); }
    uint32_t read_index() const { return load(kHeaderRoom); }
    uint32_t write_index() const { return load(kHeaderRoom + kGranule); }
    uint32_t format() const { return load(4); }
    void store(uint64_t offset, uint32_t value);

private:
    uint32_t load(uint64_t offset) const;
    uint64_t data() const { return base_ + kHeaderRoom + 2 * kGranule; }

    Dram* dram_ = nullptr;
    uint64_t base_ = 0, bytes_ = 0;
};

struct WakrelRecord {
    uint32_t length = 0;
    uint8_t version = 2, category = 0;
    uint16_t type = 0, value = 0;
    uint64_t timestamp = 0;
    uint16_t flags = 0;
    uint32_t extra = 0;
    std::vector<uint8_t> payload;
};

// A packet of sub-packets as bytes (version 2 unless given).
std::vector<uint8_t> wakrel_packet(const std::vector<WakrelRecord>& records, uint16_t sequence = 0,
                                   uint8_t version = 2);
WakrelRecord wakrel_record(uint16_t type, uint8_t category, uint16_t value, std::vector<uint8_t> payload);
// The sub-packets of a packet; false when the bytes are not a packet.
bool wakrel_parse_packet(const std::vector<uint8_t>& bytes, std::vector<WakrelRecord>* out, uint16_t* sequence);

template <typename T>
void put_le(std::vector<uint8_t>& v, T value, size_t bytes = sizeof(T)) {
    for (size_t i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(uint64_t(value) >> (8 * i)));
}
inline uint64_t get_le(const std::vector<uint8_t>& v, size_t at, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes && at + i < v.size(); ++i) value |= uint64_t(v[at + i]) << (8 * i);
    return value;
}

}  // namespace sim
