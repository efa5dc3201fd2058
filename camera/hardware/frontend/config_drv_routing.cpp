// Data sources: their stored routing (a routing word with the bank, go and
// destination set 535..559 in bits 4..28, and an extended word with
// destinations 560..578 that applies to one go only), the go itself and
// the input selects of the destinations that take one.
#include "camera/foundation/device/device_assert.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/hardware/engine/sanity_check.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "framework/log/logger.h"

namespace {
constexpr uint32_t kDestNone = 0, kDestPairA = 4, kDestPairB = 8, kDestFirst = 535, kDestExtended = 560,
                   kDestLast = 578;
constexpr uint32_t kPairAMask = 0x2800, kPairBMask = 0x5000;  // 546 + 548, 547 + 549
constexpr uint64_t kGo0 = 0x308, kExtended0 = 0x14C, kExtended1 = 0x1E0, kSet1 = 0x274;
constexpr uint32_t kDestSetBits = 0x1FFFFFF, kExtendedBits = 0x7FFFF;

// The destination's bits before the shift into the routing word (25 and
// up: the extended word's), 0 for none or one the block does not know.
uint64_t DestinationMask(uint32_t destination) {
    if (destination == kDestPairA) return kPairAMask;
    if (destination == kDestPairB) return kPairBMask;
    if (destination < kDestFirst || destination > kDestLast) return 0;
    return 1ull << (destination - kDestFirst);
}

uint32_t FepIndex(uint32_t source) {
    return CIspRTResourceManager::instance ? CIspRTResourceManager::instance->GetFEPIndex(source) : 0;
}

bool OneOf(uint32_t v, std::initializer_list<uint32_t> set) {
    for (uint32_t s : set)
        if (v == s) return true;
    return false;
}
}  // namespace

uint32_t CConfigDrvRidez::RoutingWord(uint32_t source) const { return source < kDataSources ? mRouting[source] : 0; }
uint32_t CConfigDrvRidez::ExtendedWord(uint32_t source) const { return source < kDataSources ? mExtended[source] : 0; }

uint32_t CConfigDrvRidez::SourceGo(uint32_t source, uint32_t bank, uint32_t bank2) {
    DEVICE_ASSERT(source < kDataSources);
    if (bank2 == 255) bank2 = bank;
    const uint32_t go = (mRouting[source] & ~3u) | (bank & 1) << 1 | 1;
    RegWrite32(kExtended0 + 4 * source, mExtended[source]);
    RegWrite32(kExtended1 + 4 * source, bank2 ? mExtended[source] : 0);
    RegWrite32(kSet1 + 4 * source, bank2 ? (mRouting[source] >> 4) & kDestSetBits : 0);
    // The ISP engine's DMA sanity check reports only: its answer is not used.
    if (CIspEngineSanityCheckRidez* check = CIspEngineSanityCheckRidez::instance)
        check->DMASanityCheck(source, bank, bank2, go, reinterpret_cast<uintptr_t>(mRegisterBase));
    RegWrite32(kGo0 + 4 * source, go);
    const uint32_t readBack = RegRead32(kGo0 + 4 * source);
    mExtended[source] = 0;  // the extended destinations apply to one go
    return readBack & 1;
}

void CConfigDrvRidez::DataDestinationSet(uint32_t source, uint32_t destination, bool enable) {
    DEVICE_ASSERT(source < kDataSources);
    const uint64_t mask = DestinationMask(destination);
    if (!mask) return;
    uint32_t& word = destination >= kDestExtended ? mExtended[source] : mRouting[source];
    const uint32_t bits = destination >= kDestExtended ? static_cast<uint32_t>(mask >> 25) & kExtendedBits
                                                       : static_cast<uint32_t>(mask) << 4;
    word = enable ? word | bits : word & ~bits;
}

void CConfigDrvRidez::DataDestinationConfig(uint32_t source, uint32_t destination, uint32_t bank) {
    DEVICE_ASSERT(source < kDataSources);
    const uint64_t mask = destination == kDestNone ? 0 : DestinationMask(destination);
    if (destination != kDestNone && !mask) {
        // An unknown destination has no bit: leave the routing as it was.
        RUZ_ERR(__FILE__, "DataDestinationConfig: no destination %u\n", destination);
        return;
    }
    if (destination == kDestNone) {
        mRouting[source] &= 0xE000000Eu;  // bits 1..3 and 29..31
        mExtended[source] &= ~kExtendedBits;
    } else if (mask >> 25) {
        mExtended[source] |= static_cast<uint32_t>(mask >> 25) & kExtendedBits;
        mRouting[source] &= ~1u;
    } else {
        mRouting[source] = (mRouting[source] | static_cast<uint32_t>(mask) << 4) & ~1u;
    }
    if (destination == 560 || destination == 561) {
        uint32_t value = 0;
        if (source >= 5 && source <= 10) value = source;
        else if (source == 11) value = destination == 560 ? 5 : 6;
        RegWrite32(destination == 560 ? 0x6D4 : 0x6D8, value);
    } else if (destination == 546 || destination == 547) {
        uint32_t value = 0;
        if (source <= 4) value = (FepIndex(source) + 11) & 0x3F;
        else if (source <= 9) value = source;
        else if (source == 11) value = 5;
        RegWrite32(destination == 546 ? 0x6E0 : 0x6E8, value);
        RegWrite32(destination == 546 ? 0x10034 : 0x10038, value);
    }
    mRouting[source] = (mRouting[source] & ~2u) | (bank & 1) << 1;
}

void CConfigDrvRidez::InSel(uint32_t select, uint32_t destination) {
    const uint32_t a = select >= 1 && select <= 10 ? select : 0;
    const uint32_t b = select >= 5 && select <= 14 ? select : 0;
    const bool sifLike = select >= 5 && select <= 10;
    if (destination >= 535 && destination <= 539) {
        RegWrite32(0xAE8 + 4 * (destination - 535), a);
    } else if (destination >= 540 && destination <= 543) {
        RegWrite32(0x6C4 + 4 * (destination - 540), a);
    } else if (destination == 544 || destination == 545) {
        RegWrite32(destination == 544 ? 0xAE0 : 0xAE4, a);
    } else if (destination == 546 || destination == kDestPairA) {
        RegWrite32(0x6E0, b);
        RegWrite32(0x10034, b);
    } else if (destination == 547 || destination == kDestPairB) {
        RegWrite32(0x6E8, b);
        RegWrite32(0x10038, b);
    } else if (destination == 548) {
        RegWrite32(0x6E4, sifLike || OneOf(select, {15, 16, 17, 19, 48, 50}) ? select : 0);
    } else if (destination == 549) {
        RegWrite32(0x6EC, sifLike || OneOf(select, {15, 16, 17, 19, 49, 51}) ? select : 0);
    }
}
