// A block of plain 32-bit registers (a 64-bit access covers two): reads give what was last written (or
// the preset value), every access is logged. The neural engine's register
// space outside its task manager, its power tables and its mode-switch
// block are such files; tests preset values with poke().
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class RegisterFile {
public:
    struct Access {
        uint64_t offset;
        bool write;
        uint32_t value;
        bool operator==(const Access&) const = default;
    };

    RegisterFile();
    ~RegisterFile();

    // Claims [base + start, base + end) for every range given.
    void attach(Bus& bus, uint64_t base, std::vector<std::pair<uint64_t, uint64_t>> ranges);
    void detach(Bus& bus);

    uint32_t reg(uint64_t offset) const;
    void poke(uint64_t offset, uint32_t value) {
        store(offset, value);
        note_change(offset, offset);
    }
    // Every register from `first` to `last` (inclusive) reads 0 again.
    void clear_range(uint64_t first, uint64_t last);
    // Counts the stores (writes, pokes, clears) that touch [first, last], so
    // a model that derives state from those registers re-derives it only
    // when one of them may have changed.
    void watch(uint64_t first, uint64_t last) {
        watch_first_ = first;
        watch_last_ = last;
    }
    uint64_t watched_changes() const { return watched_changes_; }
    const std::vector<Access>& log() const { return log_; }
    void clear_log() { log_.clear(); }
    // Tests read the log; a long image run, whose models never do, turns it
    // off (the log and writes() then stay empty) so its memory stays flat.
    void keep_log(bool on) {
        logging_ = on;
        if (!on) log_ = {};
    }
    // The values written to one register, in order.
    std::vector<uint32_t> writes(uint64_t offset) const;
    // Called after each write (offset from base, value).
    void set_on_write(std::function<void(uint64_t, uint32_t)> fn) { on_write_ = std::move(fn); }
    // Asked first on every access (offset from base, write, value in or
    // out): true when it answered the access itself, which is then neither
    // stored nor logged.
    using Intercept = std::function<bool(uint64_t, bool, uint32_t&)>;
    void set_intercept(Intercept fn) { intercept_ = std::move(fn); }

private:
    class Window;
    uint64_t read(uint64_t offset);
    void write(uint64_t offset, uint32_t value);

    std::vector<std::unique_ptr<Window>> windows_;
    void note_change(uint64_t first, uint64_t last) {
        if (first <= watch_last_ && last >= watch_first_) ++watched_changes_;
    }

    // The words of the first 64 MiB of offsets in pages of 4 KiB, made as
    // they are first written (a register never written reads 0 either way):
    // a device's registers are read and written millions of times a run, and
    // a page and an index are two loads where a tree was a walk. Offsets not
    // on a word, or above, keep a map.
    static constexpr unsigned kPageBits = 12;
    static constexpr uint64_t kPagedBytes = uint64_t{1} << 26;
    using Page = std::array<uint32_t, (size_t{1} << kPageBits) / 4>;
    static bool paged(uint64_t offset) { return offset < kPagedBytes && !(offset & 3); }
    void store(uint64_t offset, uint32_t value);
    std::vector<std::unique_ptr<Page>> pages_;
    std::map<uint64_t, uint32_t> values_;
    uint64_t watch_first_ = 1, watch_last_ = 0, watched_changes_ = 0;
    std::vector<Access> log_;
    bool logging_ = true;
    std::function<void(uint64_t, uint32_t)> on_write_;
    Intercept intercept_;
};

}  // namespace sim
