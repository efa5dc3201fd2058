#include "camera/foundation/device/block_drivers.h"

#include "camera/foundation/device/device_assert.h"

namespace {

struct sFormat {
    const char* name;
    uint8_t bits;
};

constexpr sFormat kUnknown = {"UNKNOWN", 0};
constexpr sFormat kFormats[CDMADrv::kFormats] = {
    {"RAW8", 8},
    {"RAW10", 10},
    {"RAW12", 12},
    {"RAW14", 14},
    {"RAW16", 16},
    kUnknown,
    kUnknown,
    kUnknown,
    {"ARGB565", 16},
    {"ARGB8888", 32},
    {"ARGB16", 64},
    kUnknown,
    kUnknown,
    kUnknown,
    kUnknown,
    kUnknown,
    {"YCC4228_1Plane", 16},
    {"YCC42210_1Plane", 32},
    {"YCC4228_2Plane", 16},
    {"YCC42210_2Plane", 32},
    {"YCC4208_2Plane", 12},
    {"YCC42010_2Plane", 24},
    kUnknown,
    kUnknown,
    kUnknown,
    kUnknown,
    kUnknown,
    kUnknown,
    kUnknown,
    kUnknown,
    kUnknown,
    kUnknown,
    {"Stats_RGB", 32},
    {"Stats_sRGBlinear", 32},
    {"Stats_sRGB", 32},
    {"Stats_YCC", 32},
    {"Stats_camYCC", 32},
    {"Stats_AFBayerYF0", 8},
    {"Stats_AFBayerYF1", 8},
    {"Stats_AFCamYF0", 8},
    {"Stats_AFCamYF1", 8},
};

const sFormat& format(uint32_t f) {
    DEVICE_ASSERT(f < CDMADrv::kFormats);
    return kFormats[f];
}

}  // namespace

const char* CDMADrv::GetDMAPixelFormatString(uint32_t f) { return format(f).name; }

uint32_t CDMADrv::GetBitsPerPixel(uint32_t f) { return format(f).bits; }

void sRegisterBanks::Select(uint32_t bank) {
    DEVICE_ASSERT(bank <= 1);
    inUse = bank;
    base = bank ? bank1 : bank0;
}

CGOCDrv::CGOCDrv(const char* name, CObject* parent, void* base)
    : CObject(name, parent), mBanks{base, nullptr, nullptr, 0} {}

CGOCDrv::CGOCDrv(const char* name, CObject* parent, void* bank0, void* bank1)
    : CObject(name, parent), mBanks{bank0, bank0, bank1, 0} {}

void CGOCDrv::Info() const {
    CObject::Info();
    RuzOutputter out = Out();
    if (!out || !mBanks.base) return;
    out("  Base addr: %p (bank0 %p, bank1 %p)\n", mBanks.base, mBanks.bank0, mBanks.bank1);
    out("  Register bank in use: %d\n", static_cast<int>(mBanks.inUse));
}

CLSCDrv::CLSCDrv(const char* name, CObject* parent, void* bank0, void* bank1, void* block0, void* block1)
    : CObject(name, parent), mBanks{bank0, bank0, bank1, 0}, mDMA(nullptr), mBlocks{block0, block1} {}
