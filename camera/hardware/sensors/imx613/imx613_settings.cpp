#include "camera/hardware/sensors/imx613/imx613_settings.h"

#include <array>
#include <utility>

#include "camera/hardware/sensors/imx603/imx603_family_lists.h"
#include "camera/hardware/sensors/imx613/imx613_regs.h"

namespace {

using namespace imx613reg;

using imx603family::sModeRow;

// The revision 0-1 table and the revision 2 one (modes 2 and 3 differ).
constexpr sModeRow kRows[2][6] = {{{4224, 3024, 0, 30717, 106, 2360, 3600, 0, 10, 0},
                                   {4224, 4768, 0, 15360, 106, 2360, 7200, 320, 10, 0},
                                   {2112, 1188, 1, 61440, 98, 2550, 1668, 324, 10, 0},
                                   {2112, 1512, 1, 30720, 98, 2550, 3332, 0, 10, 0},
                                   {4224, 6048, 0, 15360, 106, 2360, 7200, 0, 10, 0},
                                   {4224, 2384, 0, 30717, 106, 2360, 3600, 320, 10, 0}},
                                  {{4224, 3024, 0, 30717, 106, 2360, 3600, 0, 10, 0},
                                   {4224, 4768, 0, 15360, 106, 2360, 7200, 320, 10, 0},
                                   {2112, 1188, 1, 61440, 102, 2464, 1724, 324, 10, 0},
                                   {2112, 1512, 1, 30720, 102, 2464, 3448, 0, 10, 0},
                                   {4224, 6048, 0, 15360, 106, 2360, 7200, 0, 10, 0},
                                   {4224, 2384, 0, 30717, 106, 2360, 3600, 320, 10, 0}}};

constexpr uint32_t kFine[6] = {6072, 6072, 6656, 6656, 6072, 6072};

constexpr sImx613Readout kReadout[6] = {{0, 4223, 0, 3023, 0, 0, 8, 16},   {0, 4223, 320, 2703, 0, 0, 8, 16},
                                        {0, 4223, 320, 2703, 0, 2, 8, 16}, {0, 4223, 0, 3023, 0, 0, 8, 16},
                                        {0, 4223, 0, 3023, 0, 0, 8, 16},   {0, 4223, 320, 2703, 0, 0, 8, 16}};

constexpr sCImageSensorConfig Record(const sModeRow& r, uint32_t mode) {
    return imx603family::Record(r, mode, kIdentityValue, kPixelClockHz);
}

template <size_t... I>
constexpr auto Table(int t, std::index_sequence<I...>) {
    return std::array<sSensorConfigEntry, sizeof...(I)>{
        sSensorConfigEntry{Record(kRows[t][I], I), nullptr, 0, "IMX613"}...};
}
constexpr auto kTable0 = Table(0, std::make_index_sequence<6>{});
constexpr auto kTable1 = Table(1, std::make_index_sequence<6>{});

// Tuning blocks come in runs of 40 consecutive registers, so that each run
// fits one bus transfer.
constexpr uint32_t kRun = 40;

template <uint32_t N>
struct sStream {
    sSensorRegister p[N];
};

// A mode stream: SIFR off, the timing, window, size and format of the
// mode, then its tuning block up to the stream's pair count.
template <uint32_t N>
constexpr sStream<N> ModeStream(const sModeRow& r, uint32_t mode, uint32_t seed) {
    sStream<N> s{};
    const uint16_t halfLine = static_cast<uint16_t>(r.lineLength / 2);
    const uint16_t yEnd = static_cast<uint16_t>(r.offsetY + (r.bin ? 2u : 1u) * r.height - 1);
    const uint16_t head[][2] = {{kSifrRatio, 0},
                                {kFrameLength, static_cast<uint16_t>((r.frameLength >> 16) & 0x7F)},
                                {kFrameLength + 1, static_cast<uint16_t>((r.frameLength >> 8) & 0xFF)},
                                {kFrameLength + 2, static_cast<uint16_t>(r.frameLength & 0xFF)},
                                {kLineLength, static_cast<uint16_t>(halfLine >> 8)},
                                {kLineLength + 1, static_cast<uint16_t>(halfLine & 0xFF)},
                                {kScanStart, static_cast<uint16_t>(r.offsetY >> 8)},
                                {kScanStart + 1, static_cast<uint16_t>(r.offsetY & 0xFF)},
                                {kScanEnd, static_cast<uint16_t>(yEnd >> 8)},
                                {kScanEnd + 1, static_cast<uint16_t>(yEnd & 0xFF)},
                                {kPixelFormat, 10},
                                {kPixelFormat + 1, 10},
                                {0x0900, r.bin},
                                {0x0901, static_cast<uint16_t>(r.bin ? 0x22 : 0x11)}};
    constexpr uint32_t kHead = sizeof head / sizeof head[0];
    for (uint32_t i = 0; i < kHead && i < N; ++i) s.p[i] = {head[i][0], head[i][1]};
    for (uint32_t i = kHead; i < N; ++i)
        s.p[i] = {static_cast<uint16_t>(kVendorMode + mode * 0x80 + (i - kHead) + (i - kHead) / kRun),
                  static_cast<uint16_t>((i * 13 + mode * 7 + seed) & 0xFF)};
    return s;
}

// The common stream: the register-access sequence, then the tuning block.
template <uint32_t N>
constexpr sStream<N> CommonStream(uint32_t seed) {
    sStream<N> s{};
    s.p[0] = {kAccessKey, kAccessSequence[0]};
    s.p[1] = {kAccessKey, kAccessSequence[1]};
    s.p[2] = {kAccessA, kAccessSequence[2]};
    s.p[3] = {kAccessB, kAccessSequence[3]};
    for (uint32_t i = 4; i < N; ++i)
        s.p[i] = {static_cast<uint16_t>(kVendorCommon + i + i / kRun), static_cast<uint16_t>((i * 29 + seed) & 0xFF)};
    return s;
}

// Four distinct mode streams a variant: 4224 x 3024 (modes 0 and 4),
// 4224 x 2384 (modes 1 and 5: the SIFR modes stream half their height),
// and the binned 2 and 3.
template <uint32_t N>
struct sModeSet {
    sStream<N> full, half, bin2, bin3;
};
template <uint32_t N>
constexpr sModeSet<N> Modes4(int t, uint32_t seed) {
    return {ModeStream<N>(kRows[t][0], 0, seed), ModeStream<N>(kRows[t][5], 5, seed),
            ModeStream<N>(kRows[t][2], 2, seed), ModeStream<N>(kRows[t][3], 3, seed)};
}
// The TN streams are of the revision-2 parts (their version is the TY
// revision-2 one): their binned modes run the revision-2 table's lines, the
// ones the driver times them by.
constexpr auto kTnModes = Modes4<44>(1, 1);
constexpr auto kTyModes = Modes4<42>(0, 2);
constexpr auto kTyEs2Modes = Modes4<44>(1, 3);
constexpr auto kTnCommon = CommonStream<833>(1);
constexpr auto kTyCommon = CommonStream<1134>(2);
constexpr auto kTyEs2Common = CommonStream<833>(3);

template <uint32_t N>
constexpr sSensorRegUpdate U(const sStream<N>& s, const char* name) {
    return {s.p, N, name};
}

const sSensorRegUpdate kTnEntries[7] = {U(kTnModes.full, "TN_4224x3024"), U(kTnModes.half, "TN_4224x2384"),
                                        U(kTnModes.bin2, "TN_2112x1188"), U(kTnModes.bin3, "TN_2112x1512"),
                                        U(kTnModes.full, "TN_4224x3024"), U(kTnModes.half, "TN_4224x2384"),
                                        U(kTnCommon, "TN_common")};
const sSensorRegUpdate kTyEntries[7] = {U(kTyModes.full, "TY_4224x3024"), U(kTyModes.half, "TY_4224x2384"),
                                        U(kTyModes.bin2, "TY_2112x1188"), U(kTyModes.bin3, "TY_2112x1512"),
                                        U(kTyModes.full, "TY_4224x3024"), U(kTyModes.half, "TY_4224x2384"),
                                        U(kTyCommon, "TY_common")};
const sSensorRegUpdate kTyEs2Entries[7] = {
    U(kTyEs2Modes.full, "TY_ES2_4224x3024"), U(kTyEs2Modes.half, "TY_ES2_4224x2384"),
    U(kTyEs2Modes.bin2, "TY_ES2_2112x1188"), U(kTyEs2Modes.bin3, "TY_ES2_2112x1512"),
    U(kTyEs2Modes.full, "TY_ES2_4224x3024"), U(kTyEs2Modes.half, "TY_ES2_4224x2384"),
    U(kTyEs2Common, "TY_ES2_common")};

const sImx613Variant kVariants[imx613cfg::eVariants] = {
    {kTnEntries, 6, 0x00020104, "TN"}, {kTyEntries, 6, 0x00010108, "TY"}, {kTyEs2Entries, 6, 0x00020104, "TY"}};

}  // namespace

namespace imx613cfg {

const sSensorConfigEntry* Modes(bool es2, uint32_t* count) {
    if (count) *count = 6;
    return es2 ? kTable1.data() : kTable0.data();
}

uint32_t FineIntegration(int32_t mode) { return mode >= 0 && mode < 6 ? kFine[mode] : 0; }

const sImx613Readout* Readout(int32_t mode) { return mode >= 0 && mode < 6 ? &kReadout[mode] : nullptr; }

const sImx613Variant& Variant(eVariant v) { return kVariants[v < eVariants ? v : eTN]; }

}  // namespace imx613cfg
