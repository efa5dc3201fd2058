#include "sim/core/mmu.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "sim/core/bounded_log.h"
#include "sim/core/cpu.h"
#include "sim/core/dram.h"
#include "sim/core/sanitizers.h"

namespace sim {

namespace {

constexpr uint64_t kValid = 1, kTableOrPage = 2;
constexpr uint64_t kApReadOnly = 1ull << 7;
constexpr uint64_t kAccessFlag = 1ull << 10;
constexpr uint64_t kPxn = 1ull << 53;
constexpr uint64_t kOutputTop = 1ull << 48;
constexpr uint64_t kTtbrBaddr = 0x0000FFFFFFFFFFFEull;
constexpr uint64_t kTcrEpd0 = 1ull << 7, kTcrEpd1 = 1ull << 23;
constexpr uint64_t kMaxHighAlignment = 1ull << 30;
// Where the high windows go when free: inside the application range every
// sanitizer leaves to the program on x86-64, below where the host's
// libraries and thread stacks are placed.
constexpr uint64_t kHighWindowBase = 0x7e9000000000ull, kHighWindowRoom = 1ull << 40;
#if defined(ZIV_SIM_ASAN)
// The address sanitizer's layout on x86-64: the program's low memory, its
// shadow (its pages from 0x7fff7000), then a gap the runtime keeps
// inaccessible up to the high shadow.
// A low window larger than the low memory (a device window identity-mapped
// at 8 GB) takes the gap's pages as its translations map them, each with
// its shadow, zero: every byte addressable, so an access goes on to the
// page, and a register's fault to the model.
constexpr uint64_t kAsanLowEnd = 0x7fff7000ull, kAsanGapLo = 0x8fff7000ull, kAsanGapHi = 0x2008fff7000ull;
constexpr uint64_t kAsanShadowOffset = 0x7fff8000ull;
#endif
// Stale starts kept in the deferred list before it is compacted.
constexpr size_t kStaleDeferred = 256;

// The one model whose host mappings are deferred now (a process runs one
// machine at a time in the mode that defers).
std::atomic<Mmu*> g_deferring{nullptr};

uint64_t host_page() {
    static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// The lowest address a process may map (vm.mmap_min_addr), rounded to pages:
// below it the null page and its neighbours fault whatever the tables say.
uint64_t lowest_mappable() {
    uint64_t min_addr = 65536;
    std::ifstream in("/proc/sys/vm/mmap_min_addr");
    if (in) in >> min_addr;
    uint64_t page = host_page();
    return std::max(page, (min_addr + page - 1) & ~(page - 1));
}

[[noreturn]] void fatal(const char* what, uint64_t a, uint64_t b) {
    std::fprintf(stderr, "MMU model: %s (%#llx, %#llx): %s\n", what, (unsigned long long)a, (unsigned long long)b,
                 std::strerror(errno));
    std::abort();
}

unsigned granule_shift(unsigned tg, bool high) {
    // TG0: 0 4 KB, 1 64 KB, 2 16 KB. TG1: 1 16 KB, 2 4 KB, 3 64 KB.
    if (high) return tg == 1 ? 14 : tg == 3 ? 16 : 12;
    return tg == 2 ? 14 : tg == 1 ? 16 : 12;
}

bool block_allowed(unsigned page_shift, unsigned shift) {
    unsigned per_level = page_shift - 3;
    return shift == page_shift + per_level || (page_shift == 12 && shift == 30);
}

unsigned level_of(unsigned page_shift, unsigned shift) { return 3 - (shift - page_shift) / (page_shift - 3); }

bool mergeable(const Mmu::Leaf& a, const Mmu::Leaf& b) {
    return a.kind == Mmu::Kind::Unmapped && b.kind == Mmu::Kind::Unmapped && a.level == b.level &&
           a.va + a.bytes == b.va;
}

bool same(const Mmu::Leaf& a, const Mmu::Leaf& b) {
    return a.va == b.va && a.bytes == b.bytes && a.pa == b.pa && a.kind == b.kind && a.prot == b.prot &&
           a.descriptor == b.descriptor && a.level == b.level;
}

// Gives a window's host range back; under the address sanitizer the part
// of a low window in the runtime's gap becomes the gap again, inaccessible.
void release_window(uint64_t host_lo, uint64_t end) {
#if defined(ZIV_SIM_ASAN)
    if (host_lo < kAsanLowEnd && end > kAsanLowEnd) {
        if (end > kAsanGapLo)
            mmap(reinterpret_cast<void*>(kAsanGapLo), end - kAsanGapLo, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
        end = kAsanLowEnd;
    }
#endif
    munmap(reinterpret_cast<void*>(host_lo), end - host_lo);
}

}  // namespace

Mmu::Mmu(Dram& dram) : dram_(dram), null_page_bytes_(host_page()) { forget_slots(); }

void Mmu::forget_slots() {
    for (Leaf& slot : slots_) slot = Leaf{};
}

Mmu::~Mmu() {
    Mmu* self = this;
    g_deferring.compare_exchange_strong(self, nullptr);
    for (const Window& w : windows_) {
        if (w.reserved) release_window(w.host_lo, w.base + w.bytes);
    }
}

void Mmu::add_table_memory(uint64_t pa, const uint8_t* host, uint64_t bytes) {
    for (TableMemory& m : table_memory_) {
        if (m.pa == pa) {
            m = {pa, host, bytes};
            return;
        }
    }
    table_memory_.push_back({pa, host, bytes});
}

const uint64_t* Mmu::table(uint64_t pa, uint64_t bytes) const {
    if (pa % 8) return nullptr;
    if (const uint8_t* p = dram_.host(pa, bytes)) return reinterpret_cast<const uint64_t*>(p);
    for (const TableMemory& m : table_memory_) {
        if (pa >= m.pa && bytes <= m.bytes && pa - m.pa <= m.bytes - bytes)
            return reinterpret_cast<const uint64_t*>(m.host + (pa - m.pa));
    }
    return nullptr;
}

Mmu::Geometry Mmu::geometry(Cpu& cpu, unsigned ttbr) const {
    uint64_t tcr = cpu.regs().get(reg::TCR_EL1);
    bool high = ttbr == 1;
    unsigned tsz = static_cast<unsigned>((high ? tcr >> 16 : tcr) & 0x3F);
    unsigned tg = static_cast<unsigned>((high ? tcr >> 30 : tcr >> 14) & 3);
    Geometry g{};
    g.page_shift = granule_shift(tg, high);
    g.bits = 64 - tsz;
    g.enabled = tsz != 0 && !(tcr & (high ? kTcrEpd1 : kTcrEpd0)) && g.bits > g.page_shift;
    // The kernel's rule: the level above the last when that covers the
    // region, else the one above it (with as many root entries as needed).
    unsigned per_level = g.page_shift - 3;
    unsigned second = g.page_shift + per_level;
    g.top_shift = g.bits <= second + per_level ? second : second + per_level;
    if (g.top_shift >= g.bits) g.top_shift = g.page_shift;
    g.root_pa = cpu.regs().get(high ? reg::TTBR1_EL1 : reg::TTBR0_EL1) & kTtbrBaddr;
    return g;
}

void Mmu::reserve(unsigned ttbr, unsigned bits) {
    Window& w = windows_[ttbr];
    uint64_t bytes = 1ull << bits;
    if (w.reserved && w.bytes == bytes) return;
    if (w.reserved) {
        release_window(w.host_lo, w.base + w.bytes);
        forget(w.base, w.bytes);
        if (ttbr == 0) shadows_.clear();
        w = Window{};
    }
    constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (ttbr == 0) {
        uint64_t lo = lowest_mappable();
        if (lo >= bytes) fatal("low region below the lowest mappable address", lo, bytes);
        uint64_t own = bytes;
#if defined(ZIV_SIM_ASAN)
        if (bytes > kAsanGapHi) fatal("low region reaching the address sanitizer's high shadow", lo, bytes);
        own = std::min(bytes, kAsanLowEnd);  // the rest is the runtime's until mapped
#endif
        void* p = mmap(reinterpret_cast<void*>(lo), own - lo, PROT_NONE, kFlags | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == MAP_FAILED || reinterpret_cast<uint64_t>(p) != lo) fatal("cannot reserve the low window", lo, bytes);
        w = {true, 0, bytes, lo};
        return;
    }
    // The high region's addresses are the firmware's own (its crash log's
    // map names them): at one fixed place they are the same every run, where
    // the host's own choice moved with its address-space layout. A place
    // taken (a second SoC of the process, say) falls back to the host's.
    if (bytes <= kHighWindowRoom) {
        for (uint64_t at = kHighWindowBase; at + bytes <= kHighWindowBase + kHighWindowRoom; at += bytes) {
            void* p = mmap(reinterpret_cast<void*>(at), bytes, PROT_NONE, kFlags | MAP_FIXED_NOREPLACE, -1, 0);
            if (p == reinterpret_cast<void*>(at)) {
                w = {true, at, bytes, at};
                return;
            }
            if (p != MAP_FAILED) munmap(p, bytes);
        }
    }
    uint64_t align = std::min(bytes, kMaxHighAlignment);
    void* p = mmap(nullptr, bytes + align, PROT_NONE, kFlags, -1, 0);
    if (p == MAP_FAILED) fatal("cannot reserve the high window", bytes, align);
    uint64_t start = reinterpret_cast<uint64_t>(p);
    uint64_t base = (start + align - 1) & ~(align - 1);
    if (base > start) munmap(p, base - start);
    uint64_t tail = start + bytes + align - (base + bytes);
    if (tail) munmap(reinterpret_cast<void*>(base + bytes), tail);
    w = {true, base, bytes, base};
}

uint64_t Mmu::region_base(Cpu& cpu, unsigned ttbr, unsigned bits) {
    if (ttbr > 1 || bits < 16 || bits > 47) fatal("bad translation region", ttbr, bits);
    reserve(ttbr, bits);
    apply_region(cpu, ttbr);
    return windows_[ttbr].base;
}

int Mmu::window_of(uint64_t va) const {
    for (int i = 0; i < 2; ++i) {
        const Window& w = windows_[i];
        if (w.reserved && va >= w.base && va - w.base < w.bytes) return i;
    }
    return -1;
}

bool Mmu::claims(uint64_t va) const { return va < null_page_bytes_ || window_of(va) >= 0; }

Mmu::Leaf Mmu::leaf_for(const Geometry& g, uint64_t va, unsigned shift, uint64_t d) const {
    uint64_t span = 1ull << shift;
    unsigned level = level_of(g.page_shift, shift);
    Leaf leaf{va, span, 0, Kind::Unmapped, PROT_NONE, 0, level};
    if (!(d & kValid)) return leaf;
    bool last = shift == g.page_shift;
    if (last ? !(d & kTableOrPage) : ((d & kTableOrPage) || !block_allowed(g.page_shift, shift))) return leaf;
    leaf.descriptor = d;
    leaf.pa = d & (kOutputTop - 1) & ~(span - 1);
    if (!(d & kAccessFlag)) {
        leaf.kind = Kind::NoAccessFlag;
        return leaf;
    }
    int fd = -1;
    uint64_t offset = 0;
    leaf.kind = dram_.backing(leaf.pa, &fd, &offset) ? Kind::Memory : Kind::Other;
    leaf.prot = PROT_READ | ((d & kApReadOnly) ? 0 : PROT_WRITE) | ((d & kPxn) ? 0 : PROT_EXEC);
    return leaf;
}

// A walk reads each descriptor once, whole, as the hardware walker does:
// another core may be writing the tables meanwhile.
static uint64_t descriptor(const uint64_t* entry) { return entry ? __atomic_load_n(entry, __ATOMIC_RELAXED) : 0; }

Mmu::Leaf Mmu::walk(const Geometry& g, uint64_t base, uint64_t va) const {
    uint64_t rel = va - base;
    uint64_t table_pa = g.root_pa;
    unsigned per_level = g.page_shift - 3;
    for (unsigned shift = g.top_shift;; shift -= per_level) {
        uint64_t entries = shift == g.top_shift ? 1ull << (g.bits - g.top_shift) : 1ull << per_level;
        uint64_t index = (rel >> shift) & (entries - 1);
        uint64_t entry_va = base + (rel & ~((1ull << shift) - 1));
        const uint64_t* entry = table(table_pa + index * 8, 8);
        uint64_t d = descriptor(entry);
        if (shift > g.page_shift && (d & kValid) && (d & kTableOrPage)) {
            table_pa = d & (kOutputTop - 1) & ~((1ull << g.page_shift) - 1);
            continue;
        }
        return leaf_for(g, entry_va, shift, d);
    }
}

void Mmu::walk_all(const Geometry& g, uint64_t base, uint64_t table_pa, unsigned shift, uint64_t va, uint64_t entries,
                   std::vector<Leaf>& out) const {
    const uint64_t* t = table(table_pa, entries * 8);
    unsigned per_level = g.page_shift - 3;
    for (uint64_t i = 0; i < entries; ++i) {
        uint64_t entry_va = va + (i << shift);
        uint64_t d = t ? descriptor(t + i) : 0;
        if (shift > g.page_shift && (d & kValid) && (d & kTableOrPage)) {
            uint64_t next = d & (kOutputTop - 1) & ~((1ull << g.page_shift) - 1);
            walk_all(g, base, next, shift - per_level, entry_va, 1ull << per_level, out);
            continue;
        }
        Leaf leaf = leaf_for(g, entry_va, shift, d);
        if (!out.empty() && mergeable(out.back(), leaf)) {
            out.back().bytes += leaf.bytes;
        } else {
            out.push_back(leaf);
        }
    }
}

void Mmu::apply_region(Cpu& cpu, unsigned ttbr) {
    const Window& w = windows_[ttbr];
    if (!w.reserved) return;
    Geometry g = geometry(cpu, ttbr);
    if (!g.enabled || (1ull << g.bits) != w.bytes) {
        apply({w.base, w.bytes, 0, Kind::Unmapped, PROT_NONE, 0, 0});
        return;
    }
    std::vector<Leaf> leaves;
    walk_all(g, w.base, g.root_pa, g.top_shift, w.base, 1ull << (g.bits - g.top_shift), leaves);
    for (const Leaf& leaf : leaves) apply(leaf);
}

void Mmu::invalidate_all(Cpu& cpu) {
    for (unsigned ttbr = 0; ttbr < 2; ++ttbr) apply_region(cpu, ttbr);
}

void Mmu::invalidate_va(Cpu& cpu, uint64_t va, bool defer) {
    int w = window_of(va);
    if (w < 0) return;
    Geometry g = geometry(cpu, static_cast<unsigned>(w));
    if (!g.enabled || (1ull << g.bits) != windows_[w].bytes) return;
    apply(walk(g, windows_[w].base, va), defer);
}

bool Mmu::forget(uint64_t va, uint64_t bytes) {
    forget_slots();
    bool accessible = false;
    uint64_t end = va + bytes;
    auto it = leaves_.upper_bound(va);
    if (it != leaves_.begin()) --it;
    while (it != leaves_.end() && it->first < end) {
        Entry old = it->second;
        uint64_t old_end = old.leaf.va + old.leaf.bytes;
        if (old_end <= va) {
            ++it;
            continue;
        }
        accessible |= old.leaf.kind == Kind::Memory && !old.deferred;
        it = leaves_.erase(it);
        if (old.deferred) --deferred_count_;
        if (old.leaf.va < va) {
            Entry left = old;
            left.leaf.bytes = va - old.leaf.va;
            leaves_.emplace(left.leaf.va, left);
            if (left.deferred) ++deferred_count_;  // its start is listed already
        }
        if (old_end > end) {
            Entry right = old;
            right.leaf.va = end;
            right.leaf.bytes = old_end - end;
            if (right.leaf.kind != Kind::Unmapped) right.leaf.pa = old.leaf.pa + (end - old.leaf.va);
            it = leaves_.emplace(right.leaf.va, right).first;
            ++it;
            if (right.deferred) note_deferred(right.leaf.va);
        }
    }
    return accessible;
}

void Mmu::note_deferred(uint64_t va) {
    deferred_.push_back(va);
    ++deferred_count_;
}

// Once nothing is deferred the list empties and another model may defer;
// a list grown long with stale starts keeps only the live ones.
void Mmu::compact_deferred() {
    if (deferred_count_ == 0) {
        deferred_.clear();
        Mmu* self = this;
        g_deferring.compare_exchange_strong(self, nullptr);
        return;
    }
    if (deferred_.size() <= 2 * deferred_count_ + kStaleDeferred) return;
    std::sort(deferred_.begin(), deferred_.end());
    deferred_.erase(std::unique(deferred_.begin(), deferred_.end()), deferred_.end());
    std::erase_if(deferred_, [this](uint64_t va) {
        auto it = leaves_.find(va);
        return it == leaves_.end() || !it->second.deferred;
    });
}

bool Mmu::may_defer() {
    if (g_deferring.load() == this) return pthread_equal(deferring_thread_, pthread_self());
    deferring_thread_ = pthread_self();
    Mmu* none = nullptr;
    return g_deferring.compare_exchange_strong(none, this);
}

bool Mmu::map_deferred() {
    if (deferred_count_ == 0) return false;
    std::sort(deferred_.begin(), deferred_.end());
    Leaf run{};
    for (uint64_t va : deferred_) {
        auto it = leaves_.find(va);
        if (it == leaves_.end() || !it->second.deferred) continue;  // stale, or a repeat
        it->second.deferred = false;
        const Leaf& leaf = it->second.leaf;
        if (run.bytes && run.va + run.bytes == leaf.va && run.pa + run.bytes == leaf.pa && run.prot == leaf.prot &&
            window_of(run.va) == window_of(leaf.va)) {
            run.bytes += leaf.bytes;
            continue;
        }
        if (run.bytes) host_map(run);
        run = leaf;
    }
    if (run.bytes) host_map(run);
    deferred_.clear();
    deferred_count_ = 0;
    g_deferring.store(nullptr);
    return true;
}

Mmu* Mmu::deferring_at(uint64_t va) {
    Mmu* mmu = g_deferring.load();
    if (!mmu || !pthread_equal(mmu->deferring_thread_, pthread_self()) || !mmu->claims(va)) return nullptr;
    return mmu;
}

void Mmu::apply(Leaf leaf, bool defer) {
    // A block that runs past the end of DRAM (or of the image) is memory up
    // to the end and outside it beyond.
    int fd = -1;
    uint64_t offset = 0;
    if (uint64_t held = leaf.kind == Kind::Memory ? dram_.backing(leaf.pa, &fd, &offset) : 0;
        held && held < leaf.bytes) {
        Leaf rest = leaf;
        leaf.bytes = held;
        rest.va += leaf.bytes;
        rest.pa += leaf.bytes;
        rest.bytes -= leaf.bytes;
        rest.kind = dram_.backing(rest.pa, &fd, &offset) ? Kind::Memory : Kind::Other;
        apply(leaf, defer);
        apply(rest, defer);
        return;
    }
    // A leaf the tables still give as it was (a page invalidated and walked
    // again) is mapped already: the host's mapping is left as it is. Where
    // the range had no host access, a deferring invalidation leaves it so: a
    // page of memory is mapped at its first access, anything else needs no
    // change.
    if (auto it = leaves_.find(leaf.va); it == leaves_.end() || !same(it->second.leaf, leaf)) {
        bool accessible = forget(leaf.va, leaf.bytes);
        bool deferred = defer && !accessible && leaf.kind == Kind::Memory && may_defer();
        leaves_.emplace(leaf.va, Entry{leaf, deferred});
        map_shadow(leaf);
        if (deferred) {
            note_deferred(leaf.va);
        } else if (!defer || accessible || leaf.kind == Kind::Memory) {
            host_map(leaf);
        }
        compact_deferred();
    }
    applied_.push_back(leaf);
    bound_log(applied_, kKeptApplied);
}

void Mmu::host_map(const Leaf& leaf) {
    int w = window_of(leaf.va);
    if (w < 0) return;
    uint64_t lo = std::max(leaf.va, windows_[w].host_lo);
    uint64_t hi = leaf.va + leaf.bytes;
    if (lo >= hi) return;
    void* at = reinterpret_cast<void*>(lo);
    if (leaf.kind != Kind::Memory) {
#if defined(ZIV_SIM_ASAN)
        if (w == 0 && hi > kAsanLowEnd) {
            drop_in_gap(lo, hi);
            return;
        }
#endif
        void* p = mmap(at, hi - lo, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
        if (p == MAP_FAILED) fatal("cannot drop a mapping", lo, hi - lo);
        return;
    }
    // A run of pages may go on from the arena into the image: each part
    // maps its own file.
    int fd = -1;
    uint64_t file_offset = 0;
    uint64_t held = dram_.backing(leaf.pa + (lo - leaf.va), &fd, &file_offset);
    if (held == 0) fatal("no memory behind a page", lo, leaf.pa);
    if (held < hi - lo) {
        Leaf rest = leaf;
        rest.va = lo + held;
        rest.pa = leaf.pa + (rest.va - leaf.va);
        rest.bytes = hi - rest.va;
        hi = rest.va;
        host_map(rest);
    }
    off_t offset = static_cast<off_t>(file_offset);
    void* p = mmap(at, hi - lo, leaf.prot, MAP_SHARED | MAP_FIXED, fd, offset);
    if (p == MAP_FAILED && (leaf.prot & PROT_EXEC))  // a host that refuses executable shared memory
        p = mmap(at, hi - lo, leaf.prot & ~PROT_EXEC, MAP_SHARED | MAP_FIXED, fd, offset);
    if (p == MAP_FAILED) fatal("cannot map DRAM", lo, static_cast<uint64_t>(offset));
}

#if defined(ZIV_SIM_ASAN)
// A range without host access that reaches past the sanitizer's low memory:
// the sanitizer's shadow is left as it is, and the shadows made for pages
// in the gap stay.
void Mmu::drop_in_gap(uint64_t lo, uint64_t hi) {
    constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED;
    auto remap = [](uint64_t a, uint64_t b, int prot) {
        if (a < b && mmap(reinterpret_cast<void*>(a), b - a, prot, kFlags, -1, 0) == MAP_FAILED)
            fatal("cannot drop a mapping", a, b - a);
    };
    remap(lo, std::min(hi, kAsanLowEnd), PROT_NONE);
    remap(std::max(lo, kAsanGapLo), hi, PROT_NONE);
    for (auto [s, e] : shadows_) remap(std::max(s, lo), std::min(e, hi), PROT_READ | PROT_WRITE);
}
#endif

void Mmu::map_shadow(const Leaf& leaf) {
#if defined(ZIV_SIM_ASAN)
    // Its shadow is made when the leaf is, mapped to the host or not: the
    // sanitizer reads it before every access.
    uint64_t lo = std::max(leaf.va, windows_[0].host_lo), hi = leaf.va + leaf.bytes;
    if (window_of(leaf.va) != 0 || hi <= kAsanLowEnd || leaf.kind == Kind::Unmapped) return;
    if (lo < kAsanGapLo) fatal("a translation over the address sanitizer's shadow", lo, hi);
    auto overlaps = [](uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a < d && c < b; };
    // A shadow may lie in device space (the shadow of the region's top
    // 32 MB falls just below 10 GB, in the camera's device window, where no register
    // block lies): those pages read as zero memory in this build, not as
    // the bus. Over DRAM it would hide the memory, which stops the model.
    bool device = leaf.kind == Kind::Other;
    for (auto [s, e] : shadows_) {
        if (!device && overlaps(lo, hi, s, e)) fatal("a translation over a shadow range", lo, s);
    }
    uint64_t page = host_page();
    uint64_t s = ((lo >> 3) + kAsanShadowOffset) & ~(page - 1);
    uint64_t e = (((hi + 7) >> 3) + kAsanShadowOffset + page - 1) & ~(page - 1);
    for (auto [cs, ce] : shadows_) {
        if (cs <= s && e <= ce) return;  // made before
    }
    for (const auto& [va, entry] : leaves_) {
        Kind k = entry.leaf.kind;
        if (k != Kind::Unmapped && k != Kind::Other && overlaps(s, e, va, va + entry.leaf.bytes))
            fatal("a shadow range over a translation", s, va);
    }
    if (mmap(reinterpret_cast<void*>(s), e - s, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) == MAP_FAILED)
        fatal("cannot map a shadow range", s, e);
    shadows_.emplace_back(s, e);
#else
    (void)leaf;
#endif
}

const Mmu::Leaf* Mmu::find_leaf(uint64_t va) const {
    if (!claims(va)) return nullptr;  // the leaves lie inside the windows
    auto it = leaves_.upper_bound(va);
    if (it == leaves_.begin()) return nullptr;
    --it;
    const Leaf& leaf = it->second.leaf;
    if (va - leaf.va >= leaf.bytes) return nullptr;
    Leaf& slot = slots_[slot_of(va)];
    slot = leaf;
    return &slot;
}

std::optional<Mmu::Leaf> Mmu::lookup(uint64_t va) const {
    if (const Leaf* leaf = leaf_at(va)) return *leaf;
    if (!claims(va)) return std::nullopt;
    uint64_t page = host_page();
    return Leaf{va & ~(page - 1), page, 0, Kind::Unmapped, PROT_NONE, 0, 0};
}

uint32_t Mmu::fault_status(uint64_t va) const {
    std::optional<Leaf> leaf = lookup(va);
    if (!leaf) return kFaultTranslation;
    switch (leaf->kind) {
        case Kind::Unmapped: return kFaultTranslation | leaf->level;
        case Kind::NoAccessFlag: return kFaultAccessFlag | leaf->level;
        case Kind::Memory: return kFaultPermission | leaf->level;
        case Kind::Other: break;
    }
    return kFaultExternal;  // a device or image page: plain host loads cannot reach it
}

}  // namespace sim
