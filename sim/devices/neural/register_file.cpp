/*
 * Keeps a sparse set of 32-bit registers and serves them on the bus. Each attached range gets a
 * Window, which turns bus accesses into word reads and writes on the owning RegisterFile. Values
 * sit in pages where paged() says so and in an ordered map otherwise, and words never stored read
 * as 0. An interceptor may take over an access before storage and log are touched.
 */
#include "sim/devices/neural/register_file.h"

#include <algorithm>

namespace sim {

// One claimed range; offsets are relative to the file's base.
class RegisterFile::Window : public MmioDevice {
public:
    Window(RegisterFile& owner, uint64_t start) : owner_(owner), start_(start) {}
    // A 64-bit access is the two words, low one first.
    uint64_t read(uint64_t offset, unsigned width) override {
        const uint64_t low = owner_.read(start_ + offset);
        // With 1 in the low word and 2 in the high one the result is 0x200000001. The low word is
        // read first, which matters when an interceptor acts on reads.
        return width == 8 ? low | owner_.read(start_ + offset + 4) << 32 : low;
    }
    void write(uint64_t offset, unsigned width, uint64_t value) override {
        owner_.write(start_ + offset, static_cast<uint32_t>(value));
        if (width == 8) owner_.write(start_ + offset + 4, static_cast<uint32_t>(value >> 32));
    }

private:
    RegisterFile& owner_;
    uint64_t start_;
};

RegisterFile::RegisterFile() = default;
RegisterFile::~RegisterFile() = default;

void RegisterFile::attach(Bus& bus, uint64_t base, std::vector<std::pair<uint64_t, uint64_t>> ranges) {
    for (const auto& [start, end] : ranges) {
        // The bus is given the address of the heap object, so growth of windows_ does not move a
        // mapped device.
        windows_.push_back(std::make_unique<Window>(*this, start));
        bus.map(base + start, end - start, windows_.back().get());
    }
}

void RegisterFile::detach(Bus& bus) {
    // Unmapping comes before clear, which destroys the devices.
    for (auto& w : windows_) bus.unmap(w.get());
    windows_.clear();
}

uint32_t RegisterFile::reg(uint64_t offset) const {
    if (paged(offset)) {
        const uint64_t page = offset >> kPageBits;
        // A page that was never written reads as 0 and is not created by the read.
        return page < pages_.size() && pages_[page] ? (*pages_[page])[(offset & ((1u << kPageBits) - 1)) >> 2] : 0;
    }
    auto it = values_.find(offset);
    return it == values_.end() ? 0 : it->second;
}

void RegisterFile::store(uint64_t offset, uint32_t value) {
    if (!paged(offset)) {
        values_[offset] = value;
        return;
    }
    const uint64_t page = offset >> kPageBits;
    // Only the table of pointers grows here; a page itself is allocated at its first store.
    if (page >= pages_.size()) pages_.resize(page + 1);
    if (!pages_[page]) pages_[page] = std::make_unique<Page>();  // zeroed
    (*pages_[page])[(offset & ((1u << kPageBits) - 1)) >> 2] = value;
}

void RegisterFile::clear_range(uint64_t first, uint64_t last) {
    if (first <= last) {
        values_.erase(values_.lower_bound(first), values_.upper_bound(last));
        const uint64_t end = std::min<uint64_t>(last, kPagedBytes - 1);
        // Limits the loop to pages in the table, so a huge last costs nothing extra; a range
        // starting beyond the paged area gets 0 and skips the loop.
        const uint64_t pages = first < kPagedBytes ? std::min<uint64_t>((end >> kPageBits) + 1, pages_.size()) : 0;
        for (uint64_t page = first >> kPageBits; page < pages; ++page) {
            if (!pages_[page]) continue;
            // The bounds are bytes and hi is inclusive. A first of 6 starts clearing at word 8,
            // leaving the word at 4 as it was.
            const uint64_t lo = std::max(first, page << kPageBits), hi = std::min(end, ((page + 1) << kPageBits) - 1);
            // The words inside [lo, hi]: from the first at or above lo.
            for (uint64_t at = (lo + 3) & ~uint64_t{3}; at <= hi; at += 4)
                (*pages_[page])[(at & ((1u << kPageBits) - 1)) >> 2] = 0;
        }
    }
    note_change(first, last);
}

// Returns the values oldest first, and only those written while logging was on and not taken by
// the interceptor.
std::vector<uint32_t> RegisterFile::writes(uint64_t offset) const {
    std::vector<uint32_t> out;
    for (const Access& a : log_)
        if (a.write && a.offset == offset) out.push_back(a.value);
    return out;
}

uint64_t RegisterFile::read(uint64_t offset) {
    uint32_t answered = 0;
    // An answer from the interceptor bypasses the stored value and is not logged.
    if (intercept_ && intercept_(offset, false, answered)) return answered;
    const uint32_t value = reg(offset);
    if (logging_) log_.push_back({offset, false, value});
    return value;
}

void RegisterFile::write(uint64_t offset, uint32_t value) {
    if (intercept_ && intercept_(offset, true, value)) return;
    store(offset, value);
    note_change(offset, offset);
    if (logging_) log_.push_back({offset, true, value});
    // The callback runs last, so reg already returns the new value inside it.
    if (on_write_) on_write_(offset, value);
}

}  // namespace sim
