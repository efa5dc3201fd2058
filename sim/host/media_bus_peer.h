// A scripted media-bus peer: the neural engine's side of one endpoint,
// played by the host so that a test needs only the camera image. It owns
// the two rings in shared DRAM (it writes their headers first), reads what
// the camera writes, checks each endpoint command (marker, a request and
// not an answer, the length of its kind, the sequence running on by one, a
// transaction index that wants an answer), and answers as the neural
// engine's manager would: the ping with "hello DMBus ACK\n", a remap with
// status 0 while its table of 32 has room and status 1 beyond, an unmap,
// and a buffer message with its 212-byte answer, printing the buffers'
// record and the first bytes inside them.
//
// Lines are "peer: ..."; a broken rule is a line with "WRONG".
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/pair_runner.h"

namespace sim {

// Fields of a media-bus message: a read past its end gives 0, a write
// there does nothing (messages come from the firmware).
namespace media_bus_fields {
template <typename T>
T get(const std::vector<uint8_t>& m, size_t off) {
    T v{};
    if (off + sizeof v <= m.size()) std::memcpy(&v, &m[off], sizeof v);
    return v;
}
template <typename T>
void put(std::vector<uint8_t>& m, size_t off, T v) {
    if (off + sizeof v <= m.size()) std::memcpy(&m[off], &v, sizeof v);
}
}  // namespace media_bus_fields

class Dram;

class MediaBusPeer : public PairPeer {
public:
    struct Layout {
        uint64_t region;  // physical base of the shared region
        uint64_t region_bytes;
        uint64_t in_ring;       // the camera writes, the peer reads (physical)
        uint64_t out_ring;      // the peer writes
        uint32_t ring_bytes;    // header and data
        uint32_t doorbell_bit;  // what the peer rings
    };
    static constexpr unsigned kItems = 32;

    MediaBusPeer(Dram& dram, const Layout& layout, std::function<void(const std::string&)> say);

    void start() override;
    uint32_t on_doorbell(uint32_t bits) override;

    // The two rings alone, for a peer that plays the other side over rings
    // the firmware owns (`start` not called): the next message of the ring
    // read here, and one written to the other; false when there is none, or
    // no room.
    bool receive(std::vector<uint8_t>* payload);
    bool send(const std::vector<uint8_t>& payload) { return write(payload); }

    unsigned remapped() const { return static_cast<unsigned>(items_.size()); }
    unsigned wrong() const { return wrong_; }

private:
    struct Message {
        uint32_t type = 0, argument = 0;
        std::vector<uint8_t> payload;
    };
    bool read(Message* m);
    bool write(const std::vector<uint8_t>& payload);
    bool serve(std::vector<uint8_t>& m);
    void check(bool holds, const std::string& what);
    uint32_t rd32(uint64_t pa) const;
    void wr32(uint64_t pa, uint32_t v);

    Dram& dram_;
    Layout layout_;
    std::function<void(const std::string&)> say_;
    std::vector<std::pair<uint32_t, uint64_t>> items_;  // remapped: handle, size
    uint32_t last_sequence_ = 0;
    bool seen_ = false;
    unsigned wrong_ = 0;
};

}  // namespace sim
