/*
 * Carries records through a ring in simulated memory and converts them to and from packet bytes.
 * The writer advances one index and the reader the other; equal indices mean an empty ring, so a
 * write that would make them meet is refused. Records take whole 64-byte steps and are not split
 * at the end of the data: one that doesn't fit there goes to offset 0, and the reader works out
 * the same move from the length.
 */
#include "sim/host/wakrel_rings.h"

#include <cstring>

namespace sim {

namespace {

constexpr uint32_t kRecordHeader = 16;
constexpr uint32_t kFormat7 = 0x00070006;
constexpr size_t kPacketHeader = 16;
constexpr size_t kSubHeader = 24;

// Header and payload together are rounded up to 64: a payload of 48 takes 64 bytes, one of 49
// takes 128.
uint32_t padded(uint64_t length) { return uint32_t((kRecordHeader + length + 63) / 64 * 64); }

}  // namespace

uint32_t WakrelRing::load(uint64_t offset) const {
    uint32_t v = 0;
    dram_->read(base_ + offset, &v, 4);
    return v;
}

void WakrelRing::store(uint64_t offset, uint32_t value) { dram_->write(base_ + offset, &value, 4); }

void WakrelRing::initialise() {
    std::vector<uint8_t> zeros(bytes_, 0);
    dram_->write(base_, zeros.data(), zeros.size());
    // The data size leaves out the header room and the two index granules. Both indices were
    // zeroed above, so the ring starts empty.
    store(0, uint32_t(bytes_ - kHeaderRoom - 2 * kGranule));
    store(4, kFormat7);
}

bool WakrelRing::write(uint32_t sub_channel, const std::vector<uint8_t>& payload, uint32_t flags) {
    uint32_t d = data_size(), r = read_index(), w = write_index();
    if (d == 0 || r >= d || w >= d) return false;
    uint32_t total = padded(payload.size());
    // With the reader at 0 there is no free space at the front, so no wrap is tried. With d 1024,
    // r 256, w 960 and a total of 128, the record goes to 0 and the write index becomes 128.
    bool wrapped = w >= r && r != 0 && w + total > d;
    uint32_t position = wrapped ? 0 : w;
    uint32_t end = position + total;
    if ((position < r && end >= r) || end > d || (end == d && r == 0)) return false;
    uint32_t header[4] = {kMagic, uint32_t(payload.size()), sub_channel, flags};
    std::vector<uint8_t> record(total, 0);
    std::memcpy(record.data(), header, sizeof header);
    std::memcpy(record.data() + kRecordHeader, payload.data(), payload.size());
    dram_->write(data() + position, record.data(), record.size());
    // This copy of the header at the old position gives the reader the length from which it sees
    // that the record was moved to the front.
    if (wrapped && w + kGranule <= d) dram_->write(data() + w, header, sizeof header);
    // Stored last, so the index does not cover a record before its bytes are in place.
    store(kHeaderRoom + kGranule, end == d ? 0 : end);
    return true;
}

bool WakrelRing::read(std::vector<Record>* out, std::string* error) {
    uint32_t d = data_size(), r = read_index(), w = write_index();
    if (d == 0 || r >= d || w >= d) {
        *error = "ring header out of range";
        return false;
    }
    while (r != w) {
        uint32_t position = d - r < kRecordHeader ? 0 : r;
        uint32_t header[4];
        dram_->read(data() + position, header, sizeof header);
        if (header[0] != kMagic || header[1] == 0 || padded(header[1]) > d) {
            *error = "bad record header";
            return false;
        }
        if (position + padded(header[1]) > d) {
            position = 0;
            dram_->read(data(), header, sizeof header);
            if (header[0] != kMagic) {
                *error = "bad wrapped record";
                return false;
            }
        }
        Record record{header[2], header[3], std::vector<uint8_t>(header[1])};
        dram_->read(data() + position + kRecordHeader, record.payload.data(), header[1]);
        out->push_back(std::move(record));
        uint32_t end = position + padded(header[1]);
        r = end == d ? 0 : end;
        // Space is given back record by record. After an error the records already read stay in
        // out and are consumed, while the bad one is met again on the next call.
        store(kHeaderRoom, r);
    }
    return true;
}

WakrelRecord wakrel_record(uint16_t type, uint8_t category, uint16_t value, std::vector<uint8_t> payload) {
    WakrelRecord r;
    r.type = type;
    r.category = category;
    r.value = value;
    r.length = uint32_t(payload.size());
    r.extra = category == 1 ? 228 : 0;
    r.payload = std::move(payload);
    return r;
}

std::vector<uint8_t> wakrel_packet(const std::vector<WakrelRecord>& records, uint16_t sequence, uint8_t version) {
    std::vector<uint8_t> p;
    p.push_back(version);
    put_le(p, sequence);
    p.insert(p.end(), 5, 0);
    put_le(p, uint64_t(0));
    for (const WakrelRecord& r : records) {
        put_le(p, r.length);
        p.push_back(r.version);
        // The category sits in the upper four bits, so 2 is written as 0x20 and parsing shifts it
        // back.
        p.push_back(uint8_t(r.category << 4));
        put_le(p, r.type);
        put_le(p, r.value);
        put_le(p, r.timestamp);
        put_le(p, r.flags);
        put_le(p, r.extra);
        p.insert(p.end(), r.payload.begin(), r.payload.end());
    }
    return p;
}

bool wakrel_parse_packet(const std::vector<uint8_t>& bytes, std::vector<WakrelRecord>* out, uint16_t* sequence) {
    if (bytes.size() < kPacketHeader + kSubHeader || bytes[0] != 2) return false;
    *sequence = uint16_t(get_le(bytes, 1, 2));
    size_t at = kPacketHeader;
    while (bytes.size() - at >= kSubHeader) {
        WakrelRecord r;
        r.length = uint32_t(get_le(bytes, at, 4));
        r.version = bytes[at + 4];
        r.category = bytes[at + 5] >> 4;
        r.type = uint16_t(get_le(bytes, at + 6, 2));
        r.value = uint16_t(get_le(bytes, at + 8, 2));
        r.timestamp = get_le(bytes, at + 10, 8);
        r.flags = uint16_t(get_le(bytes, at + 18, 2));
        r.extra = uint32_t(get_le(bytes, at + 20, 4));
        at += kSubHeader;
        // Comparing with the bytes left avoids a sum that could overflow, and keeps at within the
        // buffer for the loop's subtraction. Records parsed before a failure remain in out.
        if (r.length > bytes.size() - at) return false;
        r.payload.assign(bytes.begin() + long(at), bytes.begin() + long(at + r.length));
        at += r.length;
        out->push_back(std::move(r));
    }
    return true;
}

}  // namespace sim
