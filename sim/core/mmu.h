// The MMU model. The kernel builds real arm64 descriptors in its own memory;
// this model holds the host address windows of the two translation regions
// and, on each TLB invalidation the kernel issues, walks the kernel's tables
// and applies what they say to real host mappings:
//  - a valid page or block whose output lies in DRAM becomes a shared
//    mapping of the DRAM arena with the descriptor's permissions, and one
//    whose output lies in the image, when the loader gave the image a file,
//    a shared mapping of that file (a second view of the image's pages, a
//    guarded stack's say);
//  - a valid one whose output lies elsewhere (device registers) stays
//    inaccessible to plain loads, but its VA -> PA translation is kept for
//    the register accessors;
//  - an invalid entry (or one without the access flag) is PROT_NONE.
// Between invalidations the host mappings stand for the TLB: a descriptor
// written without an invalidation does not take effect, as on hardware.
//
// An invalidation of one page may defer the host mapping it gives (the
// firmware maps a buffer page by page, and most of its pages are never
// touched by a core): where the range had no host access before, it stays
// inaccessible until the first host access faults there, and then every
// deferred page is mapped at once, a run of contiguous pages with one call.
// The translation itself (lookup, leaf_at, fault_status, applied) is
// applied at once either way; only the host's page tables lag.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace sim {

class Cpu;
class Dram;

class Mmu {
public:
    enum class Kind : uint8_t {
        Unmapped,      // invalid descriptor: translation fault
        NoAccessFlag,  // valid, access flag clear: access-flag fault
        Memory,        // DRAM, host-mapped
        Other,         // valid, outside DRAM: translation kept, no host access
    };

    // What the translation of one range was, as last applied.
    struct Leaf {
        uint64_t va;
        uint64_t bytes;
        uint64_t pa;
        Kind kind;
        int prot;             // host protection (PROT_*) of a Memory leaf
        uint64_t descriptor;  // the descriptor it came from (0 for Unmapped)
        unsigned level;       // lookup level of that descriptor (0-3)
    };

    // Data-abort fault status codes (ESR_EL1.DFSC) without the level.
    static constexpr uint32_t kFaultTranslation = 0x04, kFaultAccessFlag = 0x08, kFaultPermission = 0x0C,
                              kFaultExternal = 0x10;

    explicit Mmu(Dram& dram);
    ~Mmu();
    Mmu(const Mmu&) = delete;
    Mmu& operator=(const Mmu&) = delete;

    // The virtual base of translation region `ttbr` (0 low, 1 high) of
    // 2^bits bytes. The low region starts at 0; the high region is a host
    // window reserved here on first use. Reserving a window applies the
    // tables `cpu` names at once, as a full invalidation would.
    uint64_t region_base(Cpu& cpu, unsigned ttbr, unsigned bits);

    // Host memory outside DRAM that holds translation tables (the image).
    void add_table_memory(uint64_t pa, const uint8_t* host, uint64_t bytes);

    // TLB maintenance: every core's, since the host mappings are shared.
    void invalidate_all(Cpu& cpu);
    // With `defer`, a host mapping it gives may be deferred (see above): for
    // a machine whose cores and host code run on this one thread only.
    void invalidate_va(Cpu& cpu, uint64_t va, bool defer = false);

    // Makes every deferred host mapping; true when there was one. For the
    // fault bridge, in signal context on the thread that deferred them: it
    // allocates nothing and takes no lock.
    bool map_deferred();
    // The model with deferred mappings that claims `va`, for a fault on the
    // calling thread; nullptr when none.
    static Mmu* deferring_at(uint64_t va);

    // True for an address the model answers for: inside a reserved window,
    // or in the null page.
    bool claims(uint64_t va) const;
    // The translation of `va` as last applied (nullopt outside the windows).
    std::optional<Leaf> lookup(uint64_t va) const;
    // The applied leaf that covers `va`, or nullptr where none does (outside
    // the windows, or a part of one nothing was applied to). Valid until the
    // next application or invalidation. Every register access asks this
    // first, so a leaf found before answers inline.
    const Leaf* leaf_at(uint64_t va) const {
        const Leaf* leaf = &slots_[slot_of(va)];
        return va - leaf->va < leaf->bytes ? leaf : find_leaf(va);
    }
    // Fault status code (with level) of an access to `va` that the host
    // refused, from what was last applied.
    uint32_t fault_status(uint64_t va) const;

    // The applications to host mappings in order (the latest kKeptApplied
    // at least), for tests.
    static constexpr size_t kKeptApplied = 4096;
    const std::vector<Leaf>& applied() const { return applied_; }
    void clear_applied() { applied_.clear(); }

private:
    struct Window {
        bool reserved = false;
        uint64_t base = 0;  // virtual base of the region
        uint64_t bytes = 0;
        uint64_t host_lo = 0;  // first host address reserved (the low window skips the null page)
    };
    struct Geometry {
        bool enabled;
        unsigned page_shift;
        unsigned bits;
        unsigned top_shift;
        uint64_t root_pa;
    };

    Geometry geometry(Cpu& cpu, unsigned ttbr) const;
    int window_of(uint64_t va) const;
    const uint64_t* table(uint64_t pa, uint64_t bytes) const;
    void reserve(unsigned ttbr, unsigned bits);
    void apply_region(Cpu& cpu, unsigned ttbr);
    // Walks the tables from the top down and returns the leaf `va` reaches.
    Leaf walk(const Geometry& g, uint64_t base, uint64_t va) const;
    void walk_all(const Geometry& g, uint64_t base, uint64_t table_pa, unsigned shift, uint64_t va, uint64_t span,
                  std::vector<Leaf>& out) const;
    Leaf leaf_for(const Geometry& g, uint64_t va, unsigned shift, uint64_t descriptor) const;
    void apply(Leaf leaf, bool defer = false);
    void host_map(const Leaf& leaf);
    void map_shadow(const Leaf& leaf);
    void drop_in_gap(uint64_t lo, uint64_t hi);
    // Drops the leaves over the range; true when part of it had host access.
    bool forget(uint64_t va, uint64_t bytes);
    void note_deferred(uint64_t va);
    void compact_deferred();
    bool may_defer();

    Dram& dram_;
    Window windows_[2];
    struct TableMemory {
        uint64_t pa;
        const uint8_t* host;
        uint64_t bytes;
    };
    std::vector<TableMemory> table_memory_;
    struct Entry {
        Leaf leaf;
        bool deferred;  // a Memory leaf whose host mapping is not made yet (no host access there)
    };
    std::map<uint64_t, Entry> leaves_;  // valid translations by virtual start
    // Starts of deferred leaves (with stale ones: a start is checked against
    // the leaves when mapped); `deferred_count_` counts the live ones.
    std::vector<uint64_t> deferred_;
    size_t deferred_count_ = 0;
    pthread_t deferring_thread_{};
    // Copies of the leaves lookups found, one slot per host page's hash
    // (register accesses go round several devices' pages again and again; a
    // copy here spares a walk to the map's node); any change of the leaves
    // drops them. An empty slot is a leaf of no bytes.
    static constexpr unsigned kSlots = 64;
    static unsigned slot_of(uint64_t va) { return static_cast<unsigned>((va >> 12) ^ (va >> 20)) & (kSlots - 1); }
    const Leaf* find_leaf(uint64_t va) const;
    void forget_slots();
    mutable Leaf slots_[kSlots];
    std::vector<Leaf> applied_;
    uint64_t null_page_bytes_;
    // Under the address sanitizer, the shadow ranges mapped for pages the
    // low window took from the runtime's gap (map_shadow).
    std::vector<std::pair<uint64_t, uint64_t>> shadows_;
};

}  // namespace sim
