/*
 * Answers routing questions from constant tables and implements the indexed pool. The lookups turn
 * a source or destination into its sections, a section into its destination, and a done status bit
 * into a source; input out of range gives an empty list, 0 or -1, so callers need no check of
 * their own. The pool keeps the free elements in its FIFO base and a flag per element beside it,
 * and the two must change together for a double return to be caught.
 */
#include "camera/hardware/engine/engine_types.h"

#include <string.h>

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace ispengine {

namespace {

constexpr sSectionList kNone = {0, {}};
constexpr sSectionList one(uint8_t a) { return {1, {a}}; }
constexpr sSectionList two(uint8_t a, uint8_t b) { return {2, {a, b}}; }

// Indexed by source number, so the order of the entries is the mapping. Sources may share a
// section: 27, 28 and 29 all use 31, and source 11 uses both 11 and 12, the sections of sources 5
// and 6.
constexpr sSectionList kSourceSections[eDataSourceCount] = {
    one(1),      one(3),      one(5),  one(7),  one(9),            // 0-4
    one(11),     one(12),     one(13), one(14), one(15),           // 5-9
    two(16, 17), two(11, 12), kNone,   kNone,   kNone,   kNone,    // 10-15
    one(48),     one(49),                                          // 16, 17
    one(42),     one(43),     one(44), one(45), one(46), one(47),  // 18-23
    one(27),     one(29),     one(30),                             // 24-26
    one(31),     one(31),     one(31),                             // 27-29
    one(33),     one(34),     one(37),                             // 30-32
    one(35),     one(35),                                          // 33, 34
    one(38),     one(50),                                          // 35, 36
};

constexpr sSectionList kDestinationSections[kDestinations] = {
    one(1),
    one(3),
    one(5),
    one(7),
    one(9),  // 535-539
    one(2),
    one(4),
    one(6),
    one(8),  // 540-543
    one(22),
    one(23),  // 544, 545
    one(18),
    one(19),
    one(20),
    one(21),  // 546-549
    one(48),
    one(49),  // 550, 551
    one(42),
    one(43),
    one(44),
    one(45),  // 552-555
    kNone,
    kNone,  // 556, 557
    one(46),
    one(47),  // 558, 559
    one(24),
    one(25),
    one(26),
    one(27),  // 560-563
    one(29),
    one(30),
    one(31),
    one(32),  // 564-567
    one(51),
    one(52),  // 568, 569
    one(33),
    one(34),
    one(35),
    one(36),                // 570-573
    {4, {38, 39, 40, 41}},  // 574
    one(50),                // 575
    one(64),
    one(65),
    one(66),  // 576-578
};

struct SectionRoute {
    uint8_t section;
    uint16_t destination;
};
// Not an exact inverse of the table above: section 28 routes to 563, whose own list names only 27.
// A change to one table has to be checked against the other.
constexpr SectionRoute kSectionDestinations[] = {
    {1, 535},  {2, 540},  {3, 536},  {4, 541},  {5, 537},  {6, 542},  {7, 538},  {8, 543},  {9, 539},  {18, 546},
    {19, 547}, {20, 548}, {21, 549}, {22, 544}, {23, 545}, {24, 560}, {25, 561}, {26, 562}, {27, 563}, {28, 563},
    {29, 564}, {30, 565}, {31, 566}, {32, 567}, {33, 570}, {34, 571}, {35, 572}, {36, 573}, {38, 574}, {39, 574},
    {40, 574}, {41, 574}, {42, 552}, {43, 553}, {44, 554}, {45, 555}, {46, 558}, {47, 559}, {48, 550}, {49, 551},
    {50, 575}, {51, 568}, {52, 569}, {64, 576}, {65, 577}, {66, 578},
};

}  // namespace

const sSectionList& DefaultSectionsOfSource(uint32_t source) {
    return source < eDataSourceCount ? kSourceSections[source] : kNone;
}

const sSectionList& SectionsOfDestination(uint32_t destination) {
    if (destination < eDataDestinationFirst || destination > eDataDestinationLast) return kNone;
    return kDestinationSections[destination - eDataDestinationFirst];
}

uint32_t DestinationOfSection(uint32_t section) {
    for (const SectionRoute& r : kSectionDestinations)
        if (r.section == section) return r.destination;
    return 0;
}

// The ranges meet without a gap: front end bit 23 is source 23, back end bit 0 is source 24 and
// bit 12 is source 36. Trigger bits start later, so bit 0 is source 5 and bit 31 is source 36.
int SourceOfDoneBit(uint32_t interruptSource, uint32_t bit) {
    switch (interruptSource) {
        case eAispIntFrontEndSourceDone: return bit <= 23 ? static_cast<int>(bit) : -1;
        case eAispIntBackEndSourceDone: return bit <= 12 ? static_cast<int>(24 + bit) : -1;
        case eAispIntTriggerDone: return bit <= 31 ? static_cast<int>(bit + 5) : -1;
        default: return -1;
    }
}

}  // namespace ispengine

CPoolSecured::CPoolSecured(uint32_t count, uint32_t size, uint32_t alignment)
    : CFifo(count), mBlock(nullptr), mFirst(nullptr), mElementSize(0), mCapacity(0), mFree(0), mIsFree(nullptr) {
    const uint32_t align = alignment ? alignment : 1;
    // Rounds the size up to a multiple of the alignment, so every element is aligned once the
    // first is: 24 bytes at alignment 16 become 39 / 16 * 16 = 32.
    mElementSize = (size + align - 1) / align * align;
    // The extra bytes leave room to move the first element up to an aligned address; the unmoved
    // pointer is kept for the free.
    mBlock = _ruzCalloc(1, static_cast<size_t>(mElementSize) * count + align);
    mIsFree = static_cast<uint8_t*>(_ruzCalloc(count ? count : 1, 1));
    // On failure the capacity stays 0 and the FIFO empty, so Get and Element answer null and Index
    // answers -1.
    if (!mBlock || !mIsFree || mElementSize == 0) {
        RUZ_ERR(__FILE__, "CPoolSecured: no memory for %u elements\n", count);
        return;
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(mBlock);
    mFirst = reinterpret_cast<uint8_t*>((at + align - 1) / align * align);
    mCapacity = count;
    for (uint32_t i = 0; i < count; ++i) {
        // Fills the FIFO directly instead of through Return, so the counter stays at 0 with all
        // elements free and reads -3 when three are out.
        CFifo::Put(mFirst + static_cast<size_t>(i) * mElementSize);
        mIsFree[i] = 1;
    }
}

CPoolSecured::~CPoolSecured() {
    _ruzFree(mBlock);
    _ruzFree(mIsFree);
}

void* CPoolSecured::Get() {
    void* e = CFifo::Get();
    if (!e) return nullptr;
    mIsFree[Index(e)] = 0;
    --mFree;
    return e;
}

int CPoolSecured::Index(const void* element) const {
    const uint8_t* p = static_cast<const uint8_t*>(element);
    if (!mFirst || p < mFirst) return -1;
    const size_t off = static_cast<size_t>(p - mFirst);
    // A pointer into the middle of an element is refused too, as is one past the last element.
    if (off % mElementSize || off / mElementSize >= mCapacity) return -1;
    return static_cast<int>(off / mElementSize);
}

void* CPoolSecured::Element(uint32_t index) const {
    return mFirst && index < mCapacity ? mFirst + static_cast<size_t>(index) * mElementSize : nullptr;
}

int CPoolSecured::Return(void* element) {
    const int i = Index(element);
    if (i < 0 || mIsFree[i]) {
        RUZ_ERR(__FILE__, "CPoolSecured: %p is not an element in use\n", element);
        return -1;
    }
    // The flag changes only after the FIFO took the element; otherwise it would be marked free but
    // never handed out.
    if (CFifo::Put(element) != 0) return -1;
    mIsFree[i] = 1;
    ++mFree;
    return 0;
}
