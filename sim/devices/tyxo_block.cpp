/*
 * Stores the register window as plain bytes and logs each bus access, while peek() and poke()
 * reach the same bytes unlogged.
 */
#include "sim/devices/tyxo_block.h"

#include <cstring>

#include "sim/core/bounded_log.h"

namespace sim {

namespace {
bool fits(uint64_t offset, unsigned width, size_t size) {
    // Subtracting instead of adding keeps a huge offset from wrapping past the check. At 0x15FFFC,
    // 4 bytes fit and 8 do not.
    return (width == 4 || width == 8) && offset <= size && width <= size - offset;
}
}  // namespace

uint64_t TyxoBlock::peek(uint64_t offset, unsigned width) const {
    if (!fits(offset, width, bytes_.size())) return 0;
    uint64_t value = 0;
    std::memcpy(&value, &bytes_[offset], width);
    return value;
}

void TyxoBlock::poke(uint64_t offset, uint64_t value, unsigned width) {
    if (!fits(offset, width, bytes_.size())) return;
    std::memcpy(&bytes_[offset], &value, width);
}

std::vector<TyxoBlock::Access> TyxoBlock::writes() const {
    std::vector<Access> out;
    for (const Access& a : log_)
        if (a.write) out.push_back(a);
    return out;
}

uint64_t TyxoBlock::read(uint64_t offset, unsigned width) {
    uint64_t value = peek(offset, width);
    log_.push_back({offset, width, false, value});
    bound_log(log_, kModelLogKeep);
    return value;
}

void TyxoBlock::write(uint64_t offset, unsigned width, uint64_t value) {
    // The log keeps the value as written, before the status register's clearing rule changes it.
    log_.push_back({offset, width, true, value});
    bound_log(log_, kModelLogKeep);
    // Written ones clear: 0b1011 stored and 0b0010 written leaves 0b1001.
    if (offset == kCacheErrorStatus && width == 8) value = peek(offset) & ~value;
    poke(offset, value, width);
}

}  // namespace sim
