// The register tables of the engine's tunable versions. Kinds 1, 2, 5-8
// are the same in every version; kinds 0 (the wrapper's 64-bit pairs), 3
// (engine), 4 and 9 (power-estimation tables) differ per version. The
// settings are fixed per version: every value comes from a seeded mix of
// (kind, version, entry), the rows the hardware depends on stand as
// written, and the offsets stay clear of the registers other code owns
// (chip id and core reset, the power words, DPE and PPT, LeeControl, the
// engine's kernel configuration and task manager).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <array>

#include "neural/power/tunables.h"

namespace vekt_tunables {

inline constexpr uint64_t kBase[RidezTunableManager::kKinds] = {
    0x26B000000ull, 0x26B400000ull, 0x26B840000ull, 0x26BC00000ull, 0x26B8EC000ull,
    0x26B8ED000ull, 0x26B8EE000ull, 0x26B8EF000ull, 0x26B8F0000ull, 0x26B8F4000ull};
inline constexpr const char* kName[RidezTunableManager::kKinds] = {
    "TYXO_PELLAN",     "TYXOWRAP",        "trevCtrl",        "VEKT",       "vektDpePpt",
    "vektDpePptAccp0", "vektDpePptAccp1", "vektDpePptAccp2", "vektDpeSys", "vektDpePpt_soc_dpe_lee"};

constexpr uint32_t mix(uint32_t kind, uint32_t version, uint32_t i) {
    uint32_t x = (kind + 1) * 0x9E3779B1u ^ (version + 1) * 0x85EBCA77u ^ (i + 1) * 0xC2B2AE3Du;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return x;
}

// Whole-word settings of a plain table: offsets start + stride * i.
template <uint32_t Kind, uint32_t Version, size_t N, uint32_t Start>
constexpr std::array<sTunableEntry, N> plain() {
    std::array<sTunableEntry, N> t{};
    for (uint32_t i = 0; i < N; ++i) {
        const uint32_t mask = mix(Kind, Version, i) | 0x000000FFu;
        t[i] = {Start + 4 * i, mask, mix(Kind, Version, i + 0x1000) & mask};
    }
    return t;
}

// 64-bit pairs: low halves in the even entry, high halves in the odd one.
template <uint32_t Version>
constexpr std::array<sTunableEntry, 42> pellan() {
    std::array<sTunableEntry, 42> t{};
    for (uint32_t i = 0; i < 21; ++i) {
        const uint32_t lo = mix(0, Version, i) | 0xFu, hi = mix(0, Version, i + 64) & 0x0000FFFFu;
        t[2 * i] = {0x100 + 8 * i, lo, mix(0, Version, i + 0x1000) & lo};
        t[2 * i + 1] = {0x104 + 8 * i, hi, mix(0, Version, i + 0x2000) & hi};
    }
    return t;
}

inline constexpr std::array<sTunableEntry, 2> kTyxoWrap = {
    {{0x40, 0x0000FF00u, 0x00000400u}, {0x80C, 0x60000001u, 0x60000001u}}};

constexpr std::array<sTunableEntry, 15> trevCtrl() {
    std::array<sTunableEntry, 15> t{};
    t[0] = {0x10, 0xFFu, 0x10u};
    for (uint32_t i = 0; i < 8; ++i) t[1 + i] = {0x28 + 4 * i, 0x8FFFC000u, 0x8FFFC000u};
    constexpr uint32_t rest[6] = {0x08, 0x0C, 0x14, 0x18, 0x1C, 0x20};
    for (uint32_t i = 0; i < 6; ++i) t[9 + i] = {rest[i], 0x0000FFFFu, mix(2, 0, i) & 0xFFFFu};
    return t;
}
inline constexpr auto kTrevCtrl = trevCtrl();

constexpr std::array<sTunableEntry, 25> dpeSys() {
    std::array<sTunableEntry, 25> t{};
    t[0] = {0x14, 0xFFFFFFFFu, 0x23E1u};
    const auto rest = plain<8, 0, 24, 0x18>();
    for (uint32_t i = 0; i < 24; ++i) t[1 + i] = rest[i];
    return t;
}
inline constexpr auto kDpeSys = dpeSys();
inline constexpr auto kAccp0 = plain<5, 0, 528, 0>();
inline constexpr auto kAccp1 = plain<6, 0, 528, 0>();
inline constexpr auto kAccp2 = plain<7, 0, 528, 0>();

// Entries of kind 4 by tunable version.
constexpr size_t pptCount(uint32_t v) {
    switch (v) {
        case 3: return 320;
        case 4: return 306;
        case 6: return 310;
        case 7: return 312;
        case 9: return 316;
        case 10: return 318;
        default: return 302;
    }
}

template <uint32_t V>
struct Version {
    static constexpr auto k0 = pellan<V>();
    static constexpr auto k3 = plain<3, V, 47, 0x3000>();
    static constexpr auto k4 = plain<4, V, pptCount(V), 0x600>();
    static constexpr auto k9 = plain<9, V, 105, 0x100>();
};

template <typename A>
constexpr sTunableTable table(uint32_t kind, const A& entries) {
    return {kName[kind], kBase[kind], entries.data(), static_cast<uint32_t>(entries.size())};
}

template <uint32_t V>
void fill(sTunableTable* t) {
    t[0] = table(0, Version<V>::k0);
    t[1] = table(1, kTyxoWrap);
    t[2] = table(2, kTrevCtrl);
    t[3] = table(3, Version<V>::k3);
    t[4] = table(4, Version<V>::k4);
    t[5] = table(5, kAccp0);
    t[6] = table(6, kAccp1);
    t[7] = table(7, kAccp2);
    t[8] = table(8, kDpeSys);
    t[9] = table(9, Version<V>::k9);
}

}  // namespace vekt_tunables
