/*
 * Asks the memory map whether the DMA ranges a source is about to use are wired. DMASanityCheck
 * turns the source number, the go word and the source's destination word into section numbers, and
 * Section checks the channels of each. Both share the records, counters and running answer, which
 * are reset at the start of a check and guarded by mLock. The records outlast the call, until a
 * later check resets the counters and overwrites them.
 */
#include "camera/hardware/engine/sanity_check.h"

#include "camera/foundation/device/system_configurator.h"
#include "framework/mmu/mmu.h"
#include "ziv/device.h"
#include "ziv/thread.h"

namespace {

constexpr uint8_t kNone = 0xFF;
// One word per source, 4 bytes apart: source 5 reads 0x160.
constexpr uint32_t kDestinationWord = 0x14C;

// The sections of a source's own inputs.
struct sSections {
    uint8_t n, s[4];
};
// Source 3 gives section 7 and source 7 gives section 13. Sources 12 to 15 and those above 36 have
// no sections of their own.
constexpr sSections SourceSections(uint32_t source) {
    if (source <= 4) return {1, {static_cast<uint8_t>(1 + 2 * source)}};
    if (source <= 9) return {1, {static_cast<uint8_t>(11 + (source - 5))}};
    if (source == 10) return {2, {16, 17}};
    if (source == 11) return {2, {11, 12}};
    if (source <= 15) return {0, {}};
    constexpr uint8_t k16[] = {48, 49, 42, 43, 44, 45, 46, 47};
    if (source <= 23) return {1, {k16[source - 16]}};
    constexpr uint8_t k24[] = {27, 29, 30};
    if (source <= 26) return {1, {k24[source - 24]}};
    if (source <= 29) return {1, {31}};
    constexpr uint8_t k30[] = {33, 34, 37};
    if (source <= 32) return {1, {k30[source - 30]}};
    if (source <= 34) return {1, {35}};
    if (source <= 36) return {2, {38, 50}};
    return {0, {}};
}

// Go-word bit 4 + j.
constexpr uint8_t kGoSections[25] = {1,  3,  5,  7,  9,  2,  4,  6,  8,     22,    23, 18, 19,
                                     20, 21, 48, 49, 42, 43, 44, 45, kNone, kNone, 46, 47};
// Destination-word bit k.
constexpr sSections kDestinationSections[19] = {{1, {24}}, {1, {25}}, {1, {26}}, {1, {27}}, {1, {29}},
                                                {1, {30}}, {1, {31}}, {1, {32}}, {1, {51}}, {1, {52}},
                                                {1, {33}}, {1, {34}}, {1, {35}}, {1, {36}}, {4, {38, 39, 40, 41}},
                                                {1, {50}}, {1, {64}}, {1, {65}}, {1, {66}}};

}  // namespace

// Longer lengths are refused because the map takes an int. On that early 0 the out values are left
// unwritten; otherwise a negative wired length is reported as 0.
int CIspEngineSanityCheck::CheckAgainstCMMU(uint64_t address, uint64_t length, uint64_t* start, uint64_t* wiredLength) {
    CMMU* mmu = CMMU::instance;
    if (!mmu || length > 0x7FFFFFFF) return 0;
    void* s = nullptr;
    int wired = 0;
    const int answer = mmu->IfWired(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
                                    static_cast<int>(length), &s, &wired);
    if (start) *start = reinterpret_cast<uintptr_t>(s);
    if (wiredLength) *wiredLength = static_cast<uint64_t>(wired < 0 ? 0 : wired);
    return answer;
}

// A channel answering 0 is not counted, and its record slot is reused for the next one. One
// negative answer fixes mAnswer at -1, whatever follows.
void CIspEngineSanityCheckRidez::Section(uint32_t section, bool allKinds, uint32_t bank, uint64_t window) {
    const uint8_t* ids = nullptr;
    const uint32_t n = CISPLogicalDMAManagerRidez::SectionChannels(section, &ids);
    for (uint32_t i = 0; ids && i < n; ++i) {
        _DMASanityCheckResult& r = mRecords[mNext];
        const int answer = CISPLogicalDMARidez::CheckDMAAddrAndLengthById(ids[i], allKinds, bank, window, r);
        if (!answer) continue;
        ++mKept;
        if (mNext < kRecords - 1) ++mNext;  // from the 32nd on, each overwrites the last
        if (answer < 0) mAnswer = -1;
        else if (mAnswer == 0) mAnswer = 1;
        if (!r.formatBit16) mAllFlagged = false;
    }
}

int CIspEngineSanityCheckRidez::DMASanityCheck(uint32_t source, uint32_t bank, uint32_t, uint32_t go, uint64_t window) {
    if (!(CSystemConfigurator::BootArgGet(kBootArg) & kBootBit) || source > 36) return 0;
    _ziv_thread* self = _ziv_thread_get_current_thread_pointer();
    // A thread already inside only raises the depth, since waiting for a lock it holds itself
    // would never end.
    if (mDepth && mOwner == self) {
        ++mDepth;
    } else {
        ZIV_lock_lock(&mLock);
        mOwner = self, mDepth = 1;
    }
    mKept = 0, mNext = 0, mAnswer = 0, mAllFlagged = true;
    const uint32_t destinations = ZIV_reg_read32(window + kDestinationWord + 4 * source);
    const sSections own = SourceSections(source);
    for (uint32_t i = 0; i < own.n; ++i) Section(own.s[i], false, bank, window);
    // Taken before the loops below, so that only channels of the source's own sections decide it.
    // With none kept, mAllFlagged is still true and the condition is false.
    const bool condition = !mAllFlagged && source >= 5 && source <= 11 && (go >> 9 & 0x3F);
    for (uint32_t j = 0; j < 25; ++j)
        if ((go >> (4 + j) & 1) && kGoSections[j] != kNone) Section(kGoSections[j], true, bank, window);
    for (uint32_t k = 0; k < 19; ++k)
        if (destinations >> k & 1)
            for (uint32_t i = 0; i < kDestinationSections[k].n; ++i)
                Section(kDestinationSections[k].s[i], true, bank, window);
    // mKept goes on counting past the array, so it is limited to 32 before it bounds the loop.
    const uint32_t kept = mKept < kRecords ? mKept : kRecords;
    if (mAnswer == -1)
        for (uint32_t i = 0; i < kept; ++i)
            if (mRecords[i].status < 0) mRecords[i].failed = 1;
    // With the condition, 1 becomes -2 and -1 becomes -3; 0 is unchanged.
    const int answer = mAnswer == 1 && condition ? -2 : mAnswer == -1 && condition ? -3 : mAnswer;
    if (--mDepth == 0) {
        // Cleared while the lock is still held; after the unlock it could erase the next owner's
        // entry.
        mOwner = nullptr;
        ZIV_lock_unlock(&mLock);
    }
    return answer;
}
