// The register bus: physical address ranges owned by device models.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

class MmioDevice {
public:
    virtual ~MmioDevice() = default;
    virtual uint64_t read(uint64_t offset, unsigned width) = 0;
    virtual void write(uint64_t offset, unsigned width, uint64_t value) = 0;
};

// An access reaches the range with the highest base at or below it and must
// fit inside that range (a block may be mapped inside a larger window).
class Bus {
public:
    void map(uint64_t base, uint64_t size, MmioDevice* device);
    void unmap(MmioDevice* device);
    // False when no device owns the address (a bus error).
    bool read(uint64_t pa, unsigned width, uint64_t* value) {
        uint64_t off;
        MmioDevice* d = find(pa, width, &off);
        if (!d) return false;
        *value = d->read(off, width);
        return true;
    }
    bool write(uint64_t pa, unsigned width, uint64_t value) {
        uint64_t off;
        MmioDevice* d = find(pa, width, &off);
        if (!d) return false;
        d->write(off, width, value);
        return true;
    }

private:
    struct Range {
        uint64_t base, size;
        MmioDevice* device;
    };
    // A range remembered for the addresses it answers: [base, base + reach),
    // where reach stops at the next range's base. Every access comes here
    // first, so it is a few instructions inline; the set is picked from the
    // address (drivers talk to a handful of registers of several blocks in
    // turn, which a short list of recent ranges kept missing), and each set
    // has two ways, so that two blocks a driver alternates between keep
    // their places even when their addresses pick the same set.
    struct Slot {
        uint64_t base = 0, reach = 0, size = 0;
        MmioDevice* device = nullptr;
    };
    static constexpr unsigned kSets = 128, kWays = 2;
    static unsigned set_of(uint64_t pa) {
        return static_cast<unsigned>((pa >> 4) ^ (pa >> 14) ^ (pa >> 24)) & (kSets - 1);
    }
    static bool answers(const Slot& s, uint64_t pa, unsigned width, uint64_t* offset) {
        uint64_t off = pa - s.base;
        if (off >= s.reach || off + width > s.size) return false;
        *offset = off;
        return true;
    }
    // A set's two ways share one cache line.
    struct alignas(64) Set {
        Slot way[kWays];
    };
    MmioDevice* find(uint64_t pa, unsigned width, uint64_t* offset) {
        const Slot* way = slots_[set_of(pa)].way;
        if (answers(way[0], pa, width, offset)) return way[0].device;
        if (answers(way[1], pa, width, offset)) return way[1].device;
        return find_range(pa, width, offset);
    }
    MmioDevice* find_range(uint64_t pa, unsigned width, uint64_t* offset);
    void forget_slots();

    std::vector<Range> ranges_;  // ordered by base, one per base
    Set slots_[kSets];
    // Per set, the way the next range found takes (the older of the two).
    uint8_t victim_[kSets] = {};
};

}  // namespace sim
