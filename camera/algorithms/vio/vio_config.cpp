/*
 * Turns what the host sends into state that a frame can use without checking it again from the
 * start. A list goes through CheckEntries for its table and extents, then through the checks of
 * its own type, and CVioLists::Set copies it only after both pass; ListCount and ListEntry rely on
 * that order. The rounded sizes in sOutputSizes give the total, the room an action list is checked
 * against and the offsets WriteHeader publishes. SetEnable only decides which step is due; its
 * caller carries the step out.
 */
#include "camera/algorithms/vio/vio_config.h"

#include <string.h>

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace vio {

namespace {

// Copies the bytes, since a host's entry offset may have any alignment.
uint32_t Word(const uint8_t* p, size_t at) {
    uint32_t v;
    memcpy(&v, p + at, sizeof v);
    return v;
}
void PutWord(uint8_t* p, size_t at, uint32_t v) { memcpy(p + at, &v, sizeof v); }

// The list's entries: every offset past the offset table and with `bytes`
// of entry inside the list.
int CheckEntries(const uint8_t* list, size_t size, uint32_t bytes) {
    if (!list || size < 4) return kListShort;
    // Held in 64 bits so that neither 4 * n nor an offset plus the entry size can wrap; a count of
    // 0x40000000 would otherwise need a table of only 4 bytes.
    const uint64_t n = Word(list, 0);
    if (4 + 4 * n > size) return kListShort;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t at = Word(list, 4 + 4 * i);
        // Offsets may come in any order, and entries may overlap; they only have to stay clear of
        // the table and inside the list.
        if (at < 4 + 4 * n) return kListOffset;
        if (at + bytes > size) return kListEntry;
    }
    return kListOk;
}

}  // namespace

// Rounds up to 64, so 100 becomes 128. Zero stays zero, which the filter takes as not set up.
void SetBlobSize(sOutputSizes& s, uint32_t size) { s.blob = Aligned(size); }

void SetReserveSize(sOutputSizes& s, uint32_t reserve, uint32_t dump) {
    s.reserve = Aligned(reserve + kReserveExtra);
    s.dump = Aligned(dump);
}

uint32_t OutputSize(sOutputSizes& s) {
    // Summed again on each call, so it follows the latest setters: 128 + 2048 + 128 + 576 = 2880.
    s.output = s.blob + s.reserve + s.dump + kHeaderBytes;
    return s.output;
}

uint32_t ListCount(const uint8_t* list, size_t size) { return list && size >= 4 ? Word(list, 0) : 0; }
uint32_t ListEntry(const uint8_t* list, uint32_t i) { return Word(list, 4 + 4 * static_cast<size_t>(i)); }

int CheckOperationList(const uint8_t* list, size_t size) {
    if (const int e = CheckEntries(list, size, kOpEntryBytes)) return e;
    for (uint32_t i = 0; i < ListCount(list, size); ++i) {
        // The entry check has already put this word inside the list, so it is read without another
        // bound.
        const uint32_t pool = Word(list, ListEntry(list, i));
        if (pool != kNoPool && pool > kMaxPoolIndex) return kListPoolIndex;
    }
    return kListOk;
}

int CheckActionList(const uint8_t* list, size_t size, uint32_t room) {
    if (const int e = CheckEntries(list, size, kActionEntryBytes)) return e;
    for (uint32_t i = 0; i < ListCount(list, size); ++i) {
        const uint8_t* a = list + ListEntry(list, i);
        const uint32_t ref = Word(a, 0), index = ref & ~kLocal;
        if (index > ((ref & kLocal) ? kMaxPoolIndex : kMaxGlobalIndex)) return kListOperation;
        const uint32_t buffers = Word(a, 4 * kActionCountWord);
        if (buffers > kMaxBuffers) return kListBuffers;
        for (uint32_t b = 0; b < buffers; ++b) {
            const uint8_t* r = a + 4 * (kActionBuffersWord + kBufferWords * b);
            const uint32_t placement = Word(r, 0), offset = Word(r, 4);
            // The skip test masks off bit 31 and so comes first: all lower 31 bits set means skip,
            // whatever the top bit. Otherwise bit 31 alone means the start of the blob, and the
            // offset is ignored.
            if ((placement & kPlacementSkip) == kPlacementSkip || (placement & kPlacementBlob)) continue;
            // Only the start is tested here; stride times height is tested when the frame runs.
            if (offset >= room) return kListPlacement;
        }
    }
    return kListOk;
}

void ApplyThreshold(uint8_t* entry, size_t size, int32_t thresh) {
    if (thresh == -1 || !entry || size < kOpEntryBytes || Word(entry, 4) != kKindResKey) return;
    // Only the low 16 bits are kept, so 300 is stored as 300 and -2 as 65534.
    const auto t = static_cast<uint16_t>(thresh);
    for (uint32_t i = 0; i < kThresholds; ++i) memcpy(entry + kThresholdsAt + 2 * i, &t, sizeof t);
}

void WriteHeader(uint8_t* out, size_t size, uint32_t frame, sOutputSizes& s, uint32_t input, int32_t frameRate,
                 int32_t thresh) {
    if (!out || size < kHeaderBytes) return;
    // Words not written below read as zero, among them the offsets of an empty reserve or dump.
    memset(out, 0, kHeaderBytes);
    PutWord(out, 0, 1);
    PutWord(out, 4, frame);
    PutWord(out, 8, 4);
    PutWord(out, 12, OutputSize(s));
    PutWord(out, 32, kParamAreaAt);
    PutWord(out, 36, kParamAreaBytes);
    PutWord(out, 40, kHeaderBytes);
    PutWord(out, 44, s.blob);
    if (s.reserve) PutWord(out, 48, kHeaderBytes + s.blob);
    PutWord(out, 52, s.reserve);
    if (s.dump) PutWord(out, 56, kHeaderBytes + s.blob + s.reserve);
    PutWord(out, 60, s.dump < input ? s.dump : input);
    PutWord(out, 64, static_cast<uint32_t>(frameRate));
    PutWord(out, 68, static_cast<uint32_t>(thresh));
}

CVioLists::~CVioLists() {
    _ruzFree(mOps);
    _ruzFree(mActions);
}

int CVioLists::Set(uint64_t channel, uint32_t type, const uint8_t* data, uint32_t size, uint32_t room) {
    if (type != kOperations && type != kActions) return 0;
    const bool ops = type == kOperations;
    // The room matters to action lists only, since their buffers are placed in the output.
    const int check = ops ? CheckOperationList(data, size) : CheckActionList(data, size, room);
    if (check != kListOk) {
        CLogger::Error("WRN: ", __FILE__, __LINE__, "[%lu]: %s list refused (%d), the old one stays\n",
                       static_cast<unsigned long>(channel), ops ? "Operation" : "Action", check);
        return check;
    }
    uint8_t*& held = ops ? mOps : mActions;
    uint32_t& heldSize = ops ? mOpsSize : mActionsSize;
    if (held) {
        CLogger::Error("WRN: ", __FILE__, __LINE__,
                       ops ? "[%lu]: Operation Config buffer already allocated %d, free first\n"
                           : "[%lu]: Action Config buffer already allocated %d, free first\n",
                       static_cast<unsigned long>(channel), static_cast<int>(heldSize));
        // The old copy goes before the new one is allocated, so pointers from List() end here, and
        // a failed allocation leaves the output with no list and size 0.
        _ruzFree(held);
        held = nullptr;
        heldSize = 0;
    }
    held = static_cast<uint8_t*>(_ruzMalloc(size));
    if (!held) return -8;
    memcpy(held, data, size);
    heldSize = size;
    return 0;
}

int SetEnable(sEnables& e, uint64_t channel, uint32_t value) {
    if (channel >= kOutputs) return kStepRefused;
    e.enable[channel] = value;
    bool any = false;
    for (uint32_t v : e.enable) any = any || v;
    if (any && !e.initialised) {
        // The flag changes as the step is returned, so each step is reported once and the caller
        // must act on it.
        e.initialised = true;
        return kStepInit;
    }
    if (!any && e.initialised) {
        e.initialised = false;
        return kStepDeInit;
    }
    return kStepNone;
}

}  // namespace vio
