// The base's default auto-exposure tables, as (exposure in ms, gain) pairs
// turned into entries of nanoseconds and 8.8 gains.
#include "camera/foundation/device/tuning_params.h"

namespace tuning_defaults {
namespace {

// The cast truncates, so adding 0.5 first rounds to nearest: 8.33333 ms becomes 8333330 ns, and a
// gain of 1.33203 (340.9997 in 8.8) becomes 341, not 340.
constexpr sAETableEntry E(double ms, double gain) {
    return {static_cast<uint64_t>(ms * 1e6 + 0.5), static_cast<uint32_t>(gain * 256 + 0.5), 0};
}

// Taking the lists by array reference lets the compiler deduce A and B, so a count cannot drift
// from its list when pairs are added. The descriptor holds pointers only, so the lists must
// outlive it; here they are namespace constants.
template <size_t A, size_t B>
constexpr sAETableDescr typed(uint8_t type, const sAETableEntry (&a)[A], const sAETableEntry (&b)[B]) {
    return {type, a, static_cast<uint16_t>(A), b, static_cast<uint16_t>(B), 0};
}
template <size_t A, size_t B>
constexpr sAETableDescr entry(const sAETableEntry (&a)[A], const sAETableEntry (&b)[B]) {
    return {0, a, static_cast<uint16_t>(A), b, static_cast<uint16_t>(B), 0};
}
// With one list, the second is null with a count of 0, and the last field is 255 where the
// two-list forms write 0.
template <size_t A>
constexpr sAETableDescr entry(const sAETableEntry (&a)[A]) {
    return {0, a, static_cast<uint16_t>(A), nullptr, 0, 255};
}

// Wide.
constexpr sAETableEntry kW3A[] = {E(16.5667, 40), E(24.9, 64), E(33.2333, 256), E(41.6667, 256)};
constexpr sAETableEntry kW3B[] = {E(4.06667, 4), E(8.33333, 256)};
constexpr sAETableEntry kW5A[] = {E(1, 4), E(8.33333, 8), E(25, 96)};
constexpr sAETableEntry kW5B[] = {E(0.5, 2), E(4.16667, 4), E(12.5, 96)};
constexpr sAETableEntry kW2A[] = {E(4.9, 1),        E(8.23333, 4),  E(16.5667, 16),
                                  E(24.9, 18.6641), E(33.2333, 32), E(66.6667, 96)};
constexpr sAETableEntry kW2B[] = {E(4.06667, 1.5), E(6.15, 1.33203), E(8.23333, 18), E(16.6667, 96)};
constexpr sAETableEntry kW6A[] = {E(8.23333, 32), E(16.5667, 40), E(24.9, 64), E(33.2333, 256), E(41.6667, 256)};
constexpr sAETableEntry kW6B[] = {E(4.06667, 4), E(8.33333, 256)};
constexpr sAETableEntry kW4A[] = {E(16.5667, 8), E(24.9, 64), E(33.2333, 256), E(41.6667, 256)};
constexpr sAETableEntry kW4B[] = {E(4.06667, 4), E(8.33333, 256)};
// A gain of 512 is 131072 in 8.8, past 16 bits, so the gain needs its 32-bit field.
constexpr sAETableEntry kW14A[] = {E(399.9, 512), E(499.9, 512), E(999.9, 512)};
constexpr sAETableEntry kW14B[] = {E(99.9, 512), E(199.9, 512)};
// The gain may fall from one pair to the next while the exposure rises; their product still grows.
// 8.33333 x 2, 16.6667 x 1.5 and 25 x 1.33203 give about 16.7, 25 and 33.3.
constexpr sAETableEntry kWe0[] = {E(8.33333, 2),   E(16.6667, 1.5), E(25, 1.33203), E(30, 2),      E(60, 5),
                                  E(100, 4.66406), E(120, 4.26562), E(245, 96),     E(256.667, 96)};
constexpr sAETableEntry kWe1[] = {E(8.33333, 8), E(16.6667, 20), E(25, 18.6641), E(30, 32), E(60, 96), E(71.6667, 96)};
constexpr sAETableEntry kWe4A[] = {E(33.3333, 8), E(66.6667, 96)};
constexpr sAETableEntry kWe4B[] = {E(8.33333, 8), E(16.6667, 96)};
constexpr sAETableEntry kWe6[] = {E(29.9, 1),       E(33.2333, 2),     E(66.5667, 4),
                                  E(99.9, 4.66406), E(124.9, 4.25781), E(250, 96)};
// Both pairs have the same product of exposure and gain, about 33.3. All four sets use this list.
constexpr sAETableEntry kE10[] = {E(8.33333, 4), E(33.3333, 1)};

// Slot order matters: AETables walks kTypedOrder and returns the descriptor at the same index, so
// both must list the types alike. Slot 2, type 2, is also its answer for an unknown type.
constexpr sAETableDescr kWideTyped[6] = {typed(3, kW3A, kW3B), typed(5, kW5A, kW5B), typed(2, kW2A, kW2B),
                                         typed(6, kW6A, kW6B), typed(4, kW4A, kW4B), typed(14, kW14A, kW14B)};
// In AETables the slots answer entry 0, entry 1, entries 4 and 5 together, entry 6 and entry 10.
constexpr sAETableDescr kWideEntries[5] = {entry(kWe0), entry(kWe1), entry(kWe4A, kWe4B), entry(kWe6), entry(kE10)};

// Tele.
constexpr sAETableEntry kT2A[] = {E(4.9, 1),           E(8.23333, 12),  E(16.5667, 8),       E(24.9, 20),
                                  E(41.5667, 22.3984), E(49.9, 21.332), E(58.2333, 20.5703), E(66.6667, 96)};
constexpr sAETableEntry kT2B[] = {E(1.98333, 4), E(4.06667, 6), E(8.23333, 15), E(16.6667, 96)};
constexpr sAETableEntry kTe0[] = {E(8.33333, 1),  E(16.6667, 8),       E(30, 10),
                                  E(38.3333, 12), E(121.667, 17.0586), E(128.333, 17.0586)};
constexpr sAETableEntry kTe1[] = {E(0.833333, 2),      E(6.66667, 16), E(13.3333, 40),
                                  E(21.6667, 37.3398), E(30, 64),      E(36.6667, 64)};
constexpr sAETableEntry kTe6[] = {E(21.5667, 1),   E(24.9, 2.66406), E(33.2333, 3),     E(49.9, 2.66406),
                                  E(66.5667, 7.5), E(99.9, 6.66406), E(124.9, 7.46484), E(166.567, 6.39844),
                                  E(199.9, 6),     E(250, 96)};
constexpr sAETableDescr kTeleType2 = typed(2, kT2A, kT2B);
constexpr sAETableDescr kTeleE0 = entry(kTe0), kTeleE1 = entry(kTe1), kTeleE6 = entry(kTe6), kE10Descr = entry(kE10);

// Front-facing.
constexpr sAETableEntry kF3A[] = {E(16.5667, 40), E(24.9, 64), E(33.2333, 128), E(41.6667, 256)};
// Differs from Wide's type 6 list only at 33.2333 ms, where the gain is 128 instead of 256.
constexpr sAETableEntry kF6A[] = {E(8.23333, 32), E(16.5667, 40), E(24.9, 64), E(33.2333, 128), E(41.6667, 256)};
constexpr sAETableEntry kFe6[] = {E(16.5667, 1), E(33.2333, 2), E(66.6667, 28.2344), E(125, 32), E(250, 96)};
// Type 2 reuses both of Wide's lists, so an edit to kW2A or kW2B changes the two kinds together.
constexpr sAETableDescr kFrontType2 = typed(2, kW2A, kW2B), kFrontType3 = typed(3, kF3A, kW3B),
                        kFrontType6 = typed(6, kF6A, kW6B), kFrontE6 = entry(kFe6);

// Super-wide.
constexpr sAETableEntry kS2A[] = {E(8.23333, 2), E(24.9, 2.66406),    E(33.2333, 8), E(41.5667, 11.1992),
                                  E(49.9, 12),   E(58.2333, 18.2852), E(66.6667, 96)};
constexpr sAETableEntry kS2B[] = {E(1.98333, 2), E(4.06667, 1.5), E(6.15, 1.33203), E(8.23333, 2), E(16.6667, 96)};
constexpr sAETableEntry kSe6[] = {E(33.2333, 1.5), E(49.9, 1.33203), E(66.5667, 4), E(99.9, 4.66406), E(124.9, 96)};
constexpr sAETableDescr kSuperType2 = typed(2, kS2A, kS2B), kSuperE6 = entry(kSe6);

}  // namespace

const sAESet kWide = {{&kWideTyped[0], &kWideTyped[1], &kWideTyped[2], &kWideTyped[3], &kWideTyped[4], &kWideTyped[5]},
                      {&kWideEntries[0], &kWideEntries[1], &kWideEntries[2], &kWideEntries[3], &kWideEntries[4]}};
// A null slot means the kind has no table of its own: apply skips it and the destination keeps
// what it held.
const sAESet kTele = {{nullptr, nullptr, &kTeleType2, nullptr, nullptr, nullptr},
                      {&kTeleE0, &kTeleE1, nullptr, &kTeleE6, &kE10Descr}};
const sAESet kFront = {{&kFrontType3, nullptr, &kFrontType2, &kFrontType6, nullptr, nullptr},
                       {nullptr, nullptr, nullptr, &kFrontE6, &kE10Descr}};
const sAESet kSuperWide = {{nullptr, nullptr, &kSuperType2, nullptr, nullptr, nullptr},
                           {nullptr, nullptr, nullptr, &kSuperE6, &kE10Descr}};
// Slightly shorter exposures than kE10 (8333000 ns against 8333330). AETables returns this list as
// the first one whenever entry 10 is asked for.
const sAETableEntry kEntry10Fixed[2] = {E(8.333, 4), E(33.333, 1)};

}  // namespace tuning_defaults
