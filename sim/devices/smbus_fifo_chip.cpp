/*
 * Makes records lazily: no timer runs, and each START first catches up with the clock. A read
 * START then snapshots the held bytes, and STOP removes as many as the master took.
 */
#include "sim/devices/smbus_fifo_chip.h"

#include <algorithm>

namespace sim {

namespace {
constexpr size_t kPadding = 256;            // 0x7F bytes past the records held
constexpr unsigned kAddressAndCommand = 3;  // address, register, address again
}  // namespace

void SmbusFifoChip::fill() {
    if (!producing()) return;
    uint64_t now = clock_.now(), period = period_ticks();
    // The period must not be zero, or this loop would not end. An empty record still advances the
    // time.
    for (; next_record_ <= now; next_record_ += period) {
        std::vector<uint8_t> record = make_record();
        if (record.empty()) continue;
        held_.insert(held_.end(), record.begin(), record.end());
        while (held_.size() > size_t(capacity_) * record_bytes_)
            held_.erase(held_.begin(), held_.begin() + record_bytes_);
    }
}

bool SmbusFifoChip::start(uint8_t address_byte) {
    // Has to come first, as the base start() takes the snapshot through read_source().
    fill();
    return SmbusRegisterFile::start(address_byte);
}

std::vector<uint8_t> SmbusFifoChip::read_source() {
    const auto& b = bus();
    data_read_ = b.size() >= 2 && b[1] == data_register_;
    if (data_read_) {
        std::vector<uint8_t> out(held_.begin(), held_.end());
        out.resize(out.size() + kPadding, 0x7F);
        return out;
    }
    if (b.size() >= 2 && b[1] == count_register_) {
        size_t records = held_.size() / record_bytes_;
        return {uint8_t(records > 255 ? 255 : records)};
    }
    return SmbusRegisterFile::read_source();
}

// The bytes read are taken.
void SmbusFifoChip::stop() {
    if (data_read_) {
        // With 15 bytes on the bus, 12 were data. The min() below keeps padding reads from erasing
        // past the end, and the base stop() must follow because it clears bus().
        size_t taken = bus().size() > kAddressAndCommand ? bus().size() - kAddressAndCommand : 0;
        held_.erase(held_.begin(), held_.begin() + std::min(taken, held_.size()));
        data_read_ = false;
    }
    SmbusRegisterFile::stop();
}

}  // namespace sim
