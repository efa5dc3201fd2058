/*
 * Prepares the host-shared window in simulated DRAM and later reads back what the firmware left
 * there. lay_out has to run first, because it zeroes the low part of the window and then writes
 * the pointers to the rings. Pointers are stored as va(offset), while host accesses go to
 * phys(offset) of the same offset. The ring readers share drain for the indexes; trace, statistics
 * and events also pass through take. read_affected relies on a HostView that read_events and
 * read_stats have already filled.
 */
#include "sim/host/grafel_readers.h"

#include <cstring>

#include "sim/core/dram.h"
#include "sim/host/grafel_records.h"
#include "sim/host/host_link.h"

namespace sim::grafel_host {

namespace {

// Fields of the first region, the second region and the configuration
// block (the firmware's numbers).
constexpr uint64_t kRtEventRing = 0xd0, kRtLogControls = 0xe0, kRtLogSlots = 0xe8, kRtTraceControl = 0xf0,
                   kRtTraceEntries = 0xf8, kRtStatsRing = 0x100, kRtPowerRecord = 0x188, kRtRecovery = 0x190,
                   kRtUtilization = 0x198, kRtHwConfig = 0x1a8, kRtLogTexts = 0x1b0, kRtSlotTables = 0x170;
constexpr uint64_t kHwTimeOffset = 0x120, kHwTraceMask = 0x128, kHwProgressInterval = 0x130, kHwSecureFlush = 0x134,
                   kHwCounterCount = 0x14c, kHwUnitBound = 1120;
// Both are relative to kSecond. The header follows the list directly: 272 entries of 8 bytes are
// 0x880 bytes, and 0xAC64 + 0x880 = 0xB4E4.
constexpr uint64_t kAffectedList = 0xAC64, kAffectedHeader = 0xB4E4;
constexpr uint32_t kEntries = 256, kLogChannels = 6;
constexpr uint32_t kWrite = 16;

uint64_t read64(Dram& d, uint64_t offset) {
    uint64_t v = 0;
    d.read(phys(offset), &v, 8);
    return v;
}

// Records are 24 bytes, so index 11 ends at 0x120, where kHwTimeOffset begins; a higher index
// would overwrite the settings that follow the table.
void put_window(Dram& d, unsigned index, uint64_t base, uint64_t bytes) {
    uint64_t at = kHwConfig + 24ull * index;
    write64(d, at, base);
    write64(d, at + 8, bytes);
    write32(d, at + 16, 1);
}

// Entries [read, write) of a ring whose control lies at `control`.
template <typename F>
void drain(Dram& d, uint64_t control, F each) {
    // Equal indexes mean an empty ring, so at most 255 entries can be pending. With read 254 and
    // write 1 the loop visits 254, 255 and 0. The write index is sampled once; entries added later
    // wait for the next call.
    uint32_t read = read32(d, control) & 0xFF, write = read32(d, control + kWrite) & 0xFF;
    for (uint32_t i = read; i != write; i = (i + 1) & 0xFF) each(i);
    // Stored only after the callbacks have finished, since moving the read index gives the entries
    // back for reuse.
    write32(d, control, write);
}

// Reads entry n of `bytes` at `entries`, decodes it and clears it (so a
// field the firmware writes at the wrong offset shows as a stray byte the
// next time the entry is used).
template <typename Decode>
void take(Dram& d, uint64_t entries, uint32_t n, uint32_t bytes, Decode decode, std::vector<std::string>& out) {
    std::vector<uint8_t> raw(bytes), zero(bytes, 0);
    d.read(phys(entries + uint64_t(bytes) * n), raw.data(), bytes);
    Decoded r = decode(raw.data());
    out.push_back(r.line);
    out.insert(out.end(), r.failures.begin(), r.failures.end());
    // Has to follow the decode and come before drain moves the read index, or the wipe could hit a
    // newly written entry.
    d.write(phys(entries + uint64_t(bytes) * n), zero.data(), bytes);
}

}  // namespace

uint32_t read32(Dram& d, uint64_t offset) {
    uint32_t v = 0;
    d.read(phys(offset), &v, 4);
    return v;
}
void write32(Dram& d, uint64_t offset, uint32_t value) { d.write(phys(offset), &value, 4); }
void write64(Dram& d, uint64_t offset, uint64_t value) { d.write(phys(offset), &value, 8); }

void lay_out(Dram& d, const Windows& w, const Options& o) {
    // One MiB reaches past the last ring, whose 256 entries of 56 bytes from 0xE1000 end at
    // 0xE4800. Zeroing leaves each ring's two indexes equal, hence empty. It also erases the kick
    // ring pointers at the start of kRuntime, so lay_kick_rings has to run afterwards.
    std::vector<uint8_t> zero(0x100000, 0);
    d.write(phys(0), zero.data(), zero.size());
    write64(d, kInitBlock + 0x00, va(kInitSequence));  // its one record: type 0, the end
    write64(d, kInitBlock + 0x10, va(kRuntime));
    write64(d, kInitBlock + 0x18, va(kSecond));
    write64(d, kInitBlock + 0x20, va(kRequestRecord));
    write32(d, kInitBlock + 0xa0, o.allocations_enabled);
    write64(d, kRequestRecord, va(kCacheControl));
    write64(d, kRequestRecord + 8, va(kCacheEntries));
    write64(d, kRequestRecord + 16, o.serial);
    write64(d, kRuntime + kRtEventRing, va(kEventControl));
    write64(d, kRuntime + kRtEventRing + 8, va(kEventEntries));
    write64(d, kRuntime + kRtLogControls, va(kLogControls));
    write64(d, kRuntime + kRtLogSlots, va(kLogSlots));
    write64(d, kRuntime + kRtLogTexts, va(kLogTexts));
    write64(d, kRuntime + kRtTraceControl, va(kTraceControl));
    write64(d, kRuntime + kRtTraceEntries, va(kTraceEntries));
    write64(d, kRuntime + kRtStatsRing, va(kStatsControl));
    write64(d, kRuntime + kRtStatsRing + 8, va(kStatsEntries));
    write64(d, kRuntime + kRtPowerRecord, va(kPowerRecord));
    write64(d, kRuntime + kRtRecovery, va(kRecovery));
    write64(d, kRuntime + kRtUtilization, va(kUtilization));
    write64(d, kRuntime + kRtHwConfig, va(kHwConfig));
    for (uint32_t dm = 0; dm < 3; ++dm) write64(d, kRuntime + kRtSlotTables + 8 * dm, va(slot_table(dm)));
    put_window(d, 0, w.holvo, 0x20000);
    put_window(d, 1, w.gpu, 0x8000000);
    put_window(d, 10, w.sleep, 0x4000);
    write64(d, kHwConfig + kHwTimeOffset, o.time_offset);
    write32(d, kHwConfig + kHwTraceMask, o.trace_mask);
    write32(d, kHwConfig + kHwProgressInterval, 24000);
    write32(d, kHwConfig + kHwSecureFlush, o.secure_flush);
    write32(d, kHwConfig + kHwCounterCount, 0);
    write32(d, kHwConfig + kHwUnitBound, 4);
    write32(d, kHwConfig + 0x798, 1);          // hang detection on
    // Needs a non-zero seed, as the zeroed memory would already read as the firmware's start
    // value.
    write32(d, kSecond + 0xaaa0, 0xFFFFFFFF);  // the firmware writes 0 at start, 1 when its threads start
}

std::vector<std::string> read_log(Dram& d) {
    std::vector<std::string> out;
    for (uint32_t c = 0; c < kLogChannels; ++c)
        drain(d, kLogControls + 32ull * c, [&](uint32_t n) {
            // The ring entry holds not the text but the number of a text slot in the same channel.
            // The mask keeps it within that channel's 256 slots: channel 2 with slot 3 reads text
            // 2 * 256 + 3 = 515.
            uint32_t slot = read32(d, kLogSlots + 56ull * (c * kEntries + n) + 8) & 0xFF;
            uint64_t text = kLogTexts + 216ull * (c * kEntries + slot);
            // The extra byte stays zero, so a text that fills all 200 bytes is still terminated.
            char chars[201] = {};
            d.read(phys(text + 16), chars, 200);
            out.push_back(
                host_format("gfx log %u #%u at %llu: %s", c, read32(d, text + 4), ull(read64(d, text + 8)), chars));
        });
    return out;
}

std::vector<std::string> read_trace(Dram& d, HostView* seen) {
    HostView local;
    // Without a caller's view the local one has now = 0, which turns the time checks off.
    HostView& view = seen ? *seen : local;
    std::vector<std::string> out;
    drain(d, kTraceControl, [&](uint32_t n) {
        take(
            d, kTraceEntries, n, kTraceBytes, [&](const uint8_t* e) { return decode_trace(e, view); }, out);
    });
    return out;
}

std::vector<std::string> read_stats(Dram& d, HostView* seen) {
    HostView local;
    HostView& view = seen ? *seen : local;
    std::vector<std::string> out;
    drain(d, kStatsControl, [&](uint32_t n) {
        take(
            d, kStatsEntries, n, kStatsBytes, [&](const uint8_t* e) { return decode_stats(e, view); }, out);
    });
    return out;
}

std::vector<std::string> read_events(Dram& d, HostView* seen) {
    HostView local;
    HostView& view = seen ? *seen : local;
    std::vector<std::string> out;
    drain(d, kEventControl, [&](uint32_t n) {
        take(
            d, kEventEntries, n, kEventBytes, [&](const uint8_t* e) { return decode_event(e, view); }, out);
    });
    return out;
}

// Needs a view that has seen both a kind-4 report and statistics record 7: report_failing starts
// at 0, which is a valid slot, and the process comparison at the end is unconditional.
// `process_of` must not be null. Unlike the ring readers, this clears nothing.
std::vector<std::string> read_affected(Dram& d, const HostView& seen, uint32_t (*process_of)(uint32_t)) {
    std::vector<uint8_t> raw(8 * kAffectedEntries), header(28);
    d.read(phys(kSecond + kAffectedList), raw.data(), raw.size());
    d.read(phys(kSecond + kAffectedHeader), header.data(), header.size());
    AffectedList list;
    Decoded r = decode_affected(raw.data(), header.data(), &list);
    std::vector<std::string> out{r.line};
    out.insert(out.end(), r.failures.begin(), r.failures.end());
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok) out.push_back("gfx check: recovery report: " + what + ": FAILED");
    };
    uint32_t failing = seen.report_failing;
    // stamp_slot is decoded from seven bits, so 128 elements cover each possible index without a
    // range check.
    std::vector<int> first(128, -1);
    for (size_t i = 0; i < list.entries.size(); ++i) {
        const AffectedEntry& a = list.entries[i];
        if (failing != kNoCommand)
            expect(!a.guilty || a.stamp_slot == failing, host_format("entry %zu guilty, slot %u", i, a.stamp_slot));
        if (first[a.stamp_slot] < 0) {
            first[a.stamp_slot] = int(i);
            continue;
        }
        // The second entry of a command is its slot's; the first, in flight.
        const AffectedEntry& f = list.entries[size_t(first[a.stamp_slot])];
        // The printed value puts the bits back in their raw positions, 2 for guilty and 4 for
        // same-process.
        expect(!f.guilty && !f.same_process, host_format("in-flight entry of slot %u marked 0x%x", a.stamp_slot,
                                                         (f.guilty ? 2 : 0) | (f.same_process ? 4 : 0)));
        expect(a.same_process == (process_of(a.stamp_slot) == list.failing_process),
               host_format("slot entry of stamp slot %u: same-process %u", a.stamp_slot, a.same_process));
        if (a.stamp_slot == failing) expect(a.guilty, "the failing command's slot entry is not guilty");
    }
    if (failing != kNoCommand) {
        // Catches a failing command listed only once, for which the checks on a second entry above
        // never run.
        uint32_t n = 0;
        for (const AffectedEntry& a : list.entries) n += a.stamp_slot == failing;
        expect(n == 2, host_format("the failing command (slot %u) listed %u times, not twice", failing, n));
        expect(
            list.failing_process == process_of(failing),
            host_format("header process 0x%x, the failing command's 0x%x", list.failing_process, process_of(failing)));
        expect(list.active_slots >= 1, "no active slot counted");
    }
    expect(seen.stats_process == list.failing_process,
           host_format("statistics record 7 names process 0x%x", seen.stats_process));
    return out;
}

// Reads the offset back from the configuration block, so the result matches what the firmware was
// given; lay_out must have run.
uint64_t host_now(Dram& d, uint64_t timebase) { return timebase + read64(d, kHwConfig + kHwTimeOffset); }

}  // namespace sim::grafel_host
