// The host driver's side of the buffer exchange: a "BUF_H2T" lender and a
// "BUF_T2H" consumer. Once the firmware says its pools are attached, the
// host lends a luma buffer as a single entry and a packet of three
// descriptors (a chroma buffer, an empty descriptor, a second luma
// buffer), posting as the ring has room, and checks each answer in place.
// Every packet the firmware sends is read and checked against what was
// lent (addresses, tags, pool ids, the fill the firmware wrote, the
// cleaned bit, the pin and the metadata) and answered with its address.
// Everything it sees is printed as "host: " lines; a fault says WRONG.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "sim/host/framework_wire.h"

namespace sim {

class Dram;

class FrameworkBufferHost {
public:
    // What the host lends, at these offsets in the shared region.
    static constexpr uint64_t kLuma0At = 0xA0000, kChromaAt = 0xB0000, kLuma1At = 0xC0000, kPacketAt = 0xA8000;
    static constexpr uint32_t kLumaTag = 0x1234, kChromaTag = 0x5678, kLuma1Tag = 0x9ABC;
    // The text with which the firmware asks for the lendings.
    static constexpr const char* kReadyText = "fw: PoolMan: pools attached";

    FrameworkBufferHost(Dram& dram, const fwire::RingEntry& entry, std::function<void(const std::string&)> say,
                        std::function<void()> ring_h2t);
    // The host-shared region of the boot block.
    void set_region(uint64_t base, uint64_t bytes) {
        base_ = base;
        bytes_ = bytes;
    }
    // The rings, once the table is read back.
    void rings(uint64_t h2t, uint32_t h2t_depth, uint64_t t2h, uint32_t t2h_depth);
    void on_text(const std::string& text);
    void serve_h2t();
    // Reads the packets posted on "BUF_T2H" and answers them; true when it
    // answered one (the caller rings the firmware).
    bool serve_t2h();

private:
    struct Request {
        uint64_t address;
        uint32_t length, argument;
    };
    void post_next();
    void check_packet(uint64_t at, uint32_t length, uint32_t argument);
    std::string descriptor(const fwire::BufDescriptor& d, bool& ok);
    uint64_t field(uint64_t entry, uint32_t offset);
    void set_field(uint64_t entry, uint32_t offset, uint64_t v);

    uint64_t luma0() const { return base_ + kLuma0At; }
    uint64_t chroma() const { return base_ + kChromaAt; }
    uint64_t luma1() const { return base_ + kLuma1At; }
    uint64_t packet() const { return base_ + kPacketAt; }

    Dram& dram_;
    const fwire::RingEntry& entry_;
    uint64_t base_ = 0, bytes_ = 0;
    std::function<void(const std::string&)> say_;
    std::function<void()> ring_h2t_;
    uint64_t h2t_ = 0, t2h_ = 0;
    uint32_t h2t_depth_ = 0, t2h_depth_ = 0;
    std::deque<Request> queued_;
    std::deque<Request> posted_;
    uint32_t h2t_write_ = 0, h2t_read_ = 0, t2h_read_ = 0, answers_ = 0;
    bool lent_ = false;
};

}  // namespace sim
