// The camera's side of one media-bus endpoint at ring level, played by a
// host model standing in for the camera firmware. The neural engine's
// firmware owns the two rings (it writes their headers when the endpoint
// is set); this side writes its endpoint commands to one, rings the
// engine's receive doorbell, and reads the other when the firmware rings
// the camera's doorbell page. The ring format is MediaBusPeer's.
//
// What it checks of the firmware: every message it reads carries the
// marker and a length within what was read; an answer brings back a
// transaction index this side handed out and still awaits, with the
// command it was asked, in its command's length (ping 76 with its
// acknowledging text, remap and unmap 56 with the request's handle, a
// buffer message's answer the request's first 44 bytes with length 212
// and a zero body); every reserved header field is zero. The firmware's own buffer messages (a
// service's answers) are kept with their buffers and inline data and
// answered as a manager answers them. A broken rule is a "camera: WRONG"
// line.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/host/media_bus_peer.h"

namespace sim {

class Dram;

class MediaBusCameraPeer {
public:
    struct Layout {
        uint64_t region, region_bytes;  // the shared region (physical)
        uint64_t to_neural, to_camera;  // the rings (physical): the camera writes the first
        uint32_t ring_bytes;            // header and data, each
    };
    struct Buffer {
        uint32_t handle;
        uint64_t offset, size;
        bool operator==(const Buffer&) const = default;
    };
    // A buffer message of the firmware to this side.
    struct Delivery {
        uint32_t sap;
        std::vector<Buffer> buffers;
        std::vector<uint8_t> data;
    };
    enum : uint32_t { kPing = 0, kRemap = 1, kUnmap = 2, kBuffers = 3 };

    MediaBusCameraPeer(Dram& dram, const Layout& layout, std::function<void()> ring_neural,
                       std::function<void(const std::string&)> say);

    // Requests to the firmware; each wants an answer.
    void remap(uint32_t handle, uint64_t size);
    void unmap(uint32_t handle, uint64_t size);
    void send_buffers(uint32_t sap, const std::vector<Buffer>& buffers, const std::vector<uint8_t>& data);

    // The firmware rang the camera: reads everything it wrote.
    void on_doorbell();

    const std::vector<Delivery>& deliveries() const { return deliveries_; }
    // Answers taken, by command; remaps answered with a status other than 0.
    unsigned answered(uint32_t command) const;
    unsigned refused_remaps() const { return refused_remaps_; }
    size_t awaited() const { return awaited_.size(); }
    unsigned wrong() const { return wrong_ + rings_.wrong(); }

private:
    void request(uint32_t command, std::vector<uint8_t> message);
    void take_answer(const std::vector<uint8_t>& m);
    bool take_delivery(std::vector<uint8_t>& m);
    void check(bool holds, const std::string& what);
    bool reserved_zero(const std::vector<uint8_t>& m);
    void check_answer(const std::vector<uint8_t>& m, const std::vector<uint8_t>& request);

    MediaBusPeer rings_;  // reads to_camera, writes to_neural
    std::function<void()> ring_neural_;
    std::function<void(const std::string&)> say_;
    std::map<uint16_t, std::vector<uint8_t>> awaited_;  // transaction index: the request as sent
    std::map<uint32_t, unsigned> answered_;
    uint16_t next_index_ = 0;
    uint32_t sequence_ = 0;
    unsigned refused_remaps_ = 0, wrong_ = 0;
    std::vector<Delivery> deliveries_;
};

}  // namespace sim
