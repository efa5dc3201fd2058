// What every framework image's host model does the same way on the
// channel rings: find the channels a doorbell names, read the "TERMINAL"
// texts the firmware posted, and answer "SHAREDMALLOC" over the
// host-shared region: freed blocks are taken again first (first fit), new
// ones from the region's unused end. Each host keeps its own ring
// positions and prints in its own words.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "sim/core/dram.h"
#include "sim/host/framework_wire.h"

namespace sim {

class FrameworkHostRings {
public:
    FrameworkHostRings(Dram& dram, fwire::RingEntry entry) : dram_(dram), entry_(entry) {}
    // The host-shared region the host gave in its boot block: texts and
    // blocks outside it are refused. Blocks are handed out on `align`.
    void set_region(uint64_t base, uint64_t bytes, uint64_t align = 0x1000) {
        base_ = base;
        bytes_ = bytes;
        align_ = align;
    }
    bool in_region(uint64_t at, uint64_t length) const {
        return at >= base_ && length <= bytes_ && at - base_ <= bytes_ - length;
    }

    uint64_t field(uint64_t entry, uint32_t offset) const;
    void set_field(uint64_t entry, uint32_t offset, uint64_t value);

    // Calls `channel` with the index of every channel whose group is rung.
    template <class Table>
    static void for_each_rung(const Table& layout, uint32_t bits,
                              const std::function<void(uint32_t channel, uint32_t group)>& channel) {
        for (uint32_t g = 0; g < 32; ++g) {
            if (!((bits >> g) & 1)) continue;
            for (uint32_t i = 0; i < fwire::kChannelCount; ++i)
                if (layout.channels[i].group == g) channel(i, g);
        }
    }

    // The next text posted on the ring at `*read`: given back, `*read`
    // moved on; false when none is posted. A text outside the shared region
    // or longer than a slot is not read (`*refused`).
    bool take_text(uint64_t ring, uint32_t depth, uint32_t* read, uint64_t* kind, std::string* text, bool* refused);

    // Answers every posted request: an allocation takes whole blocks on the
    // region's grid from a freed block or else from `*next` (0 when the
    // region is used up), anything else is a free; only the free of a block
    // handed out here makes its room reusable.
    // True when one was answered (the caller rings the channel's group).
    // With `remap`, a request with neither address nor length is a remap of
    // the block whose handle is its argument: answered with the block's
    // address and size as `remap` finds them, or 0 for a handle it does not
    // know (a free or unmap of a remapped block stays a free).
    struct Allocation {
        bool free;
        uint64_t length, tag, answer, freed;
        bool remap = false;
    };
    using Remap = std::function<bool(uint32_t handle, uint64_t* address, uint64_t* size)>;
    // Allocations `place` takes are answered where it puts them, with its
    // argument (a handle the peer remaps by); a free that `unplace` takes
    // stays out of this region's blocks.
    using Place = std::function<bool(uint64_t length, uint64_t tag, uint64_t* at, uint64_t* argument)>;
    using Unplace = std::function<bool(uint64_t at)>;
    void set_place(Place place, Unplace unplace) {
        place_ = std::move(place);
        unplace_ = std::move(unplace);
    }
    bool serve_allocations(uint64_t ring, uint32_t depth, uint32_t* read, uint64_t* next,
                           const std::function<void(const Allocation&)>& answered, const Remap& remap = nullptr);

    // The same blocks for the host's own use (buffers it lends): a block on
    // the region's grid, 0 when none is left, and its release.
    uint64_t allocate(uint64_t bytes, uint64_t* next);
    void release(uint64_t at);

private:
    Dram& dram_;
    fwire::RingEntry entry_;
    uint64_t base_ = 0, bytes_ = 0, align_ = 0x1000;
    std::map<uint64_t, uint64_t> live_, holes_;  // address -> bytes
    Place place_;
    Unplace unplace_;
};

}  // namespace sim
