#include "camera/hardware/sensors/imx614/imx614_settings.h"

#include <array>

namespace {

using imx514family::kListWrites;
using imx614cfg::kConfigs;

constexpr imx514family::sListRow kRows[kConfigs] = {
    {3744, 3024, 4712, 7216, false, false, 144, 0},
    {3744, 3024, 4712, 3608, false, false, 144, 0},
    {1856, 1512, 4994, 1704, true, false, 160, 0},
    {3744, 3024, 4712, 7216, false, true, 144, 0},
};

constexpr const char* kNames[kConfigs] = {
    "IMX614_ES1_torvel",
    "IMX614_ES1_no_sifr_1080p_60fps",
    "IMX614_ES1_slo_mo_1080p_120fps",
    "IMX614_ES1_sifr_1080p_30fps",
};

// A binned mode writes 1 to the binning bytes.
constexpr std::array<imx514family::sList, kConfigs> kLists = imx514family::Lists(kRows, 1);
static_assert(kLists[0].n == kListWrites && kLists[3].n == kListWrites, "every configuration list has 106 writes");

// The certificate stream: 16 writes from 0x1200, 1046 from 0x2000 and 392
// from 0x2424 (the maker's values placeholders), closed by 0x1103 = 1 and
// 0x1113 = 1.
struct sCertificate {
    std::array<sSensorRegister, imx614cfg::kCertificateWrites> r{};
};

constexpr sCertificate MakeCertificate() {
    sCertificate c;
    size_t n = 0;
    auto run = [&](uint16_t first, size_t count) {
        for (size_t i = 0; i < count; ++i, ++n)
            c.r[n] = {static_cast<uint16_t>(first + i), static_cast<uint16_t>((n * 7 + 3) & 0xFF)};
    };
    run(0x1200, 16);
    run(0x2000, 1046);
    run(0x2424, 392);
    c.r[n++] = {0x1103, 1};
    c.r[n++] = {0x1113, 1};
    return c;
}

constexpr sCertificate kCert = MakeCertificate();
static_assert(kCert.r[1061].reg == 0x2415 && kCert.r[1453].reg == 0x25AB && kCert.r[1455].reg == 0x1113,
              "the stream's runs end where the part's regions do");

}  // namespace

namespace imx614cfg {

const sSensorRegister* Certificate(bool) { return kCert.r.data(); }

const sSensorRegister* ConfigList(uint32_t index) { return index < kConfigs ? kLists[index].r.data() : nullptr; }
const char* ConfigName(uint32_t index) { return index < kConfigs ? kNames[index] : "null"; }

}  // namespace imx614cfg
