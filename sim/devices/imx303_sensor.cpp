/*
 * Turns register writes into sensor behaviour through the constructor's hook: link training, frame
 * timing, memory page loads and bridge requests to the DPCD. The bridge and transmitter() work on
 * an attached receiver port when there is one, otherwise on a local map with a lock taken for
 * granted. Frames run while 0x0100 is 1 and trained_ holds. Bridge writes also build the payload
 * list that outgoing frames report.
 */
#include "sim/devices/imx303_sensor.h"

#include <algorithm>

namespace sim {

Imx303Sensor::Imx303Sensor(Clock& clock)
    : frames_(
          clock, [this] { return period_ns(); }, [this](uint32_t n) { send(n); }) {
    set_identity(0x03, 0x03);
    set_revision(2, 0x20);
    set_reg(0xAA33, 1);
    set_reg(0xB188, 1);
    set_on_write([this](uint16_t r, uint8_t value) {
        log_.push_back(r);
        if (r == 0xB183 && (value & 0x80)) request(value);
        if (r == 0x0103 && value == 1) set_reg(0x0100, 0);
        // Training has to be settled before stream() runs below, because stream() reads trained_;
        // likewise the reset above clears 0x0100 first.
        if (r == 0x0500 || r == 0x0510 || r == 0xD540) transmitter();
        if (r == 0x0100 || r == 0x0103 || r == 0x0500 || r == 0x0510 || r == 0xD540) stream();
        if (r == 0x3200 && value == 1) {
            const uint8_t page = reg(0x3202);
            pages_.push_back(page);
            for (unsigned i = 0; i < 64; ++i) {
                // Page 3 starts at byte 192. The 4096-byte image ends with page 63, so higher
                // pages load zeros.
                const size_t at = size_t{page} * 64 + i;
                set_reg(static_cast<uint16_t>(0x3204 + i), at < nvm_.size() ? nvm_[at] : 0);
            }
            set_reg(0x3201, 1);
        }
    });
}

Imx303Sensor::~Imx303Sensor() { frames_.stop(); }

uint64_t Imx303Sensor::period_ns() const {
    // The largest product, 65535 x 65535 x 10^9, is about 4.3 x 10^18 and still fits in 64 bits.
    return uint64_t{word(0x0156)} * word(0x015A) * 1000000000ull / pixel_clock_hz();
}

void Imx303Sensor::send(uint32_t number) {
    const Frame f{number,       word(0x0178), word(0x017A),
                  word(0x0156), word(0x015A), word(0x015A) * 1000000000ull / pixel_clock_hz(),
                  period_ns(),  streams()};
    if (on_frame_) on_frame_(f);
}

std::vector<Imx303Sensor::Payload> Imx303Sensor::streams() const {
    if (!(bridge_read(0x111) & 1) || reg(0x0111) != 1) return {};
    return payloads_;
}

// A link carries 64 time slots, slot 0 its header's: an allocation past
// them, of id 0 or of no slots takes none.
void Imx303Sensor::allocate(uint8_t slots) {
    const uint8_t id = bridge_read(0x1C0), start = bridge_read(0x1C1);
    // Dropping the id's earlier entry first lets a new allocation replace it, and a count of 0
    // remove it.
    std::erase_if(payloads_, [id](const Payload& p) { return p.id == id; });
    if (!id || !slots || !start || start + slots > 64) return;
    payloads_.push_back({id, start, slots});
    // Start 1 with 2 slots writes the id to 0x2C1 and 0x2C2. These writes go back through
    // bridge_write(), but never to 0x1C2, so they don't allocate again.
    for (unsigned k = 0; k < slots; ++k) bridge_write(0x2C1 + start + k - 1, id);
    bridge_write(0x2C0, 1);
}

uint8_t Imx303Sensor::bridge_read(uint32_t address) const {
    return link_ ? link_->dpcd_read(address & 0xFFFFF) : dpcd(address);
}

void Imx303Sensor::bridge_write(uint32_t address, uint8_t value) {
    if (link_) link_->dpcd_write(address & 0xFFFFF, value);
    else dpcd_[address] = value;
    // The count triggers the allocation, so the id and start slot must already have been written.
    if (address == 0x1C2) allocate(value);
}

uint8_t Imx303Sensor::dpcd(uint32_t address) const {
    if (address == 0x202) return trained_ ? 0x77 : 0;
    const auto it = dpcd_.find(address);
    return it == dpcd_.end() ? 0 : it->second;
}

void Imx303Sensor::request(uint8_t value) {
    const uint32_t address = uint32_t{reg(0xB180)} << 16 | uint32_t{reg(0xB181)} << 8 | reg(0xB182);
    // A request of 0xC2 has the write bit set and length 2 + 1 = 3, so three bytes go from
    // 0xB190-0xB192 to consecutive addresses.
    const unsigned length = (value & 0x0F) + 1u;
    for (unsigned i = 0; i < length; ++i) {
        const auto data = static_cast<uint16_t>(0xB190 + i);
        if (value & 0x40) bridge_write(address + i, reg(data));
        else set_reg(data, bridge_read(address + i));
    }
    set_reg(0xB184, 1);
    set_reg(0xB188, stuck_ ? 0 : 1);
}

void Imx303Sensor::transmitter() {
    const bool on = reg(0xD540) == 0 && reg(0x0500) == 1 && reg(0x0510) == 1;
    // The receiver is told to go idle only if the link was up. The closing "on" term keeps
    // trained_ false after that call, whatever train() returned.
    if (link_ && (on || trained_))
        trained_ = link_->train(on ? SerialLinkReceiver::Phase::Equalised : SerialLinkReceiver::Phase::Idle, kLanes,
                                link_rate_hz()) &&
                   on;
    else trained_ = on;
    set_reg(0x05C4, trained_ ? 0x4D : 0);
    set_reg(0x05C6, trained_ ? 2 : 0);
    set_reg(0x05C7, 0);
}

void Imx303Sensor::set_nvm(const std::vector<uint8_t>& image) {
    // Clearing first keeps bytes of an earlier, longer image from showing behind a shorter one.
    std::fill(nvm_.begin(), nvm_.end(), 0);
    std::copy_n(image.begin(), std::min(image.size(), nvm_.size()), nvm_.begin());
}

void Imx303Sensor::set_identity(uint8_t high, uint8_t low) {
    set_reg(0x0000, high);
    set_reg(0x0001, low);
}

void Imx303Sensor::set_revision(uint8_t revision, uint8_t chip_version) {
    set_reg(0x0008, revision);
    set_reg(0x0002, chip_version);
}

size_t Imx303Sensor::writes_to(uint16_t r) const {
    return static_cast<size_t>(std::count(log_.begin(), log_.end(), r));
}

bool Imx303Sensor::start(uint8_t address_byte) {
    if (!powered_) return false;
    ++transfers_;
    return SmbusRegisterFile16::start(address_byte);
}

}  // namespace sim
