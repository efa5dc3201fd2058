// The host's end of the ktr endpoint (endpoint 3): asks the firmware to
// describe its event ring, enables it once described, reads the records
// each "records available" notice announces from DRAM, decodes them and
// answers the index it consumed up to. Also the decoder of a ring dump.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/bounded_log.h"
#include "sim/host/host_link.h"

namespace sim {

inline constexpr size_t kKtrRecordBytes = 32;

struct KtrRecord {
    uint64_t timestamp = 0;  // timebase ticks
    uint32_t code = 0;
    uint32_t thread = 0;
    uint32_t arguments[4] = {};
    uint32_t slot = 0;  // in the ring
    // Empty when the record's bytes are its fields as written: the
    // timestamp is written last, so a slot without one holds nothing else.
    std::string unaccounted;
};

// One record from 32 little-endian bytes.
KtrRecord decode_ktr_record(const uint8_t* bytes);
// Records of a ring dump of `size` bytes (a whole number of records). With
// `from` and `to` given (slot indices, to exclusive, wrapping), the slots
// between them; otherwise every slot with a timestamp, oldest first, and
// before them every slot without one that is not all zero (unaccounted set,
// as on a slot between the indices without a timestamp). False
// with `error` for a dump that is not whole records or an index beyond it.
bool decode_ktr_ring(const uint8_t* data, size_t size, std::vector<KtrRecord>* out, std::string* error,
                     int64_t from = -1, int64_t to = -1);
// "t=123 code=0x81000010 thread=3 args=0x1 0x0 0x0 0x0"
std::string format_ktr_record(const KtrRecord& record);
// "ring at 0x400000, 36864 bytes", "records available 5..9", ...
std::string describe_ktr(bool from_host, uint64_t payload);

class KtrPeer {
public:
    static constexpr uint32_t kEndpoint = 3;
    // Host commands (bits 52..55).
    static constexpr uint32_t kAttach = 1, kEnable = 2, kConsumed = 3, kFilter = 4;

    // `keep`: how many of the latest records records() holds at least.
    explicit KtrPeer(HostLink& link, size_t keep = kModelLogKeep) : link_(link), keep_(keep) {}

    void on_message(uint64_t payload);
    // Once the host started endpoint 3: asks for the ring's description.
    void attach() { send(kAttach, 0); }
    void set_enabled(bool on) { send(kEnable, on ? 1 : 0); }
    // Filter bit of one value of the upper 16 code bits, or of every value.
    void set_filter(uint32_t value, bool on) { send(kFilter, (value & 0xFFFF) | (on ? 1ull << 16 : 0)); }
    void set_filter_all(bool on) { send(kFilter, (1ull << 17) | (on ? 1ull << 16 : 0)); }

    uint64_t ring() const { return ring_; }
    uint64_t ring_bytes() const { return ring_bytes_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t time_type() const { return time_type_; }
    uint32_t read_index() const { return read_; }
    // The records read, oldest first (at least the latest `keep`).
    const std::vector<KtrRecord>& records() const { return records_; }
    // Every record read since the start, those records() no longer holds
    // among them: records()[i] is the (read_count() - records().size() + i)th.
    uint64_t read_count() const { return read_count_; }

private:
    void send(uint32_t command, uint64_t fields) { link_.send(kEndpoint, uint64_t(command) << 52 | fields); }
    void on_geometry(uint64_t payload);
    void on_available(uint32_t write, uint32_t read);
    bool read_slot(uint32_t index, KtrRecord* out);

    HostLink& link_;
    size_t keep_;
    uint64_t read_count_ = 0;
    uint64_t ring_ = 0;
    uint64_t ring_bytes_ = 0;
    uint32_t capacity_ = 0;
    uint32_t time_type_ = 0;
    uint32_t read_ = 0;
    bool enabled_ = false;
    bool reading_ = false;
    std::vector<KtrRecord> records_;
};

}  // namespace sim
