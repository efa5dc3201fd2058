#include "camera/hardware/frontend/fe_dma.h"

#include <string.h>

#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/foundation/services/host_metadata_service.h"
#include "framework/log/logger.h"

namespace {
constexpr sFeDmaLayout kWriteLayout = {0x10, 0x14, 0x18, 0x1C, 0x20, 0x24};
constexpr sFeDmaLayout kReadLayout = {0x0C, 0x10, 0x14, 0x18, 0x1C, 0x20};
constexpr uint64_t kControl = 0x00, kBlocks = 0x04;
constexpr uint64_t kRegionOrigin = 0x2C, kRegionSize = 0x30, kCmpEnable = 0x34, kCmpParameter = 0x38,
                   kCmpAddress0 = 0x3C, kCmpAddress1 = 0x40, kCmpAddress2 = 0x44, kCmpClear = 0x54, kCmpTile = 0x58;
constexpr uint32_t k13 = 0x1FFF, k14 = 0x3FFF, kAddressBits = 0xFFFFFFC0u;
constexpr uint64_t kCmpAlign = ~0x7Full;
constexpr uint8_t kDsIdFromConfigurator = 255;
constexpr uint32_t kRoundRobinStream = 1, kRoundRobinMax = 3;

uint32_t Pair(uint32_t low, uint32_t high, uint32_t mask) { return (low & mask) | (high & mask) << 16; }
}  // namespace

CDMADrvRidez::CDMADrvRidez(const char* name, CObject* parent, void* bank0, void* bank1, const sFeDmaLayout& layout)
    : CDMADrv(name, parent, bank0, bank1), mLayout(layout), mRoundRobin(0) {}

void CDMADrvRidez::Info() const {
    if (!Enabled()) return;
    RuzOutputter out = Out();
    if (!out) return;
    const uint32_t size = Read(mLayout.size), format = (Read(mLayout.format) >> 8) & 0xFF;
    if (format >= kFormats) return;
    const uint32_t width = size & k14, height = (size >> 16) & k14;
    const uint32_t bytes = (GetBitsPerPixel(format) + 7) / 8;
    out(" %s: Width: (%04d), Height: (%04d), Size: (%d), Format: %s %s, Nblks (%d). \n", Name(),
        static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * height * bytes),
        GetDMAPixelFormatString(format), (Read(mLayout.format) >> 16) & 1 ? "UNPACKED" : "PACKED",
        static_cast<int>(Read(kBlocks) & 0x7FF));
}

void CDMADrvRidez::Config(uint32_t width, uint32_t height, uint32_t format, uint32_t pack, uint32_t compand) {
    Modify(mLayout.size, Pair(k14, k14, k14), Pair(width, height, k14));
    ConfigFormat(format, pack, compand);
}

// The entry: the driver's name (32 bytes), valid, unpacked, pixel format,
// its bits per pixel, width and height.
void CDMADrvRidez::DMAConfigInfoGet(uint64_t channel, void* metaData, uint64_t metaBytes) {
    constexpr uint32_t kNameBytes = 32;
    CHostMetaDataService* service = CHostMetaDataService::instance;
    if (!Enabled() || !service) return;
    auto* e = static_cast<uint8_t*>(
        service->DMAConfigOneSectionGet(channel, static_cast<sCIspMetaDataShared*>(metaData), metaBytes));
    if (!e) return;
    const uint32_t word = Read(mLayout.format), size = Read(mLayout.size);
    const uint32_t format = (word >> 8) & 0xFF;
    memset(e, 0, CHostMetaDataService::kEntryBytes);
    const char* name = Name();
    memcpy(e, name, strnlen(name, kNameBytes - 1));  // the entry was zeroed: the name stays terminated
    e[32] = 1;
    e[33] = static_cast<uint8_t>((word >> 16) & 1);
    e[34] = static_cast<uint8_t>(format);
    e[35] = static_cast<uint8_t>(format < kFormats ? GetBitsPerPixel(format) : 0);
    const uint16_t width = static_cast<uint16_t>(size & k14), height = static_cast<uint16_t>((size >> 16) & k14);
    memcpy(e + 36, &width, sizeof width);
    memcpy(e + 38, &height, sizeof height);
}

void CDMADrvRidez::ConfigFormat(uint32_t format, uint32_t pack, uint32_t compand) {
    uint32_t clear = 0xFFu << 8 | 1u << 16, set = (format & 0xFF) << 8 | (pack & 1) << 16;
    if (compand == 2 || (compand == 1 && format != 1)) {
        clear |= 3u << 18;
        set |= 1u << 18;
    } else if (compand == 1) {
        set |= 3u << 18;
    } else if (compand == 0) {
        clear |= 1u << 18;
    }
    Modify(mLayout.format, clear, set);
}

void CDMADrvRidez::CompandSet(bool a, bool b) {
    Modify(mLayout.format, 3u << 18, (a ? 1u << 18 : 0) | (b ? 1u << 19 : 0));
}

void CDMADrvRidez::Enable(bool on) { Modify(kControl, 1, on ? 1 : 0); }

void CDMADrvRidez::DMAConfigBaseStride(uint64_t address, uint16_t stride) {
    Modify(mLayout.base, kAddressBits, static_cast<uint32_t>(address) & kAddressBits);
    Modify(mLayout.stride, 0x3FFFFFC0u, stride & 0xFFC0u);
}

void CDMADrvRidez::DMAConfig(uint64_t address, uint16_t stride, uint16_t a, uint16_t b) {
    Modify(mLayout.fields, Pair(k13, k13, k13), Pair(a, b, k13));
    DMAConfigBaseStride(address, stride);
}

void CDMADrvRidez::PixelScaleOffsetConfig(uint16_t scale, uint16_t offset, bool enable) {
    Modify(mLayout.scale, 0x1FFFFFu, offset | (scale & 0xFu) << 16 | (enable ? 1u << 20 : 0));
}

uint8_t CDMADrvRidez::StreamId(uint32_t stream) {
    auto* config = static_cast<CSystemConfiguratorRidez*>(CSystemConfigurator::instance);
    if (!config || stream >= CSystemConfiguratorRidez::kMCacheStreams) return 0;
    const sMCacheStream& s = config->MCacheStream(stream);
    if (stream != kRoundRobinStream) return s.dsId[1];
    // The list's length first, then up to three ids, each used twice in turn.
    const uint32_t n = s.dsId[0] < 1 ? 1 : s.dsId[0] > kRoundRobinMax ? kRoundRobinMax : s.dsId[0];
    return s.dsId[1 + (mRoundRobin++ / 2) % n];
}

void CDMADrvRidez::DMASetDSId(uint32_t stream, uint8_t dsid) {
    const uint8_t id = dsid == kDsIdFromConfigurator ? StreamId(stream) : dsid;
    Modify(kControl, 0xFFu << 8, uint32_t{id} << 8);
}

void CDMADrvRidez::DMASetCacheHint(uint32_t hint) { Modify(kControl, 3u << 2, (hint & 3) << 2); }

CDMADrvRidezDst::CDMADrvRidezDst(const char* name, CObject* parent, void* bank0, void* bank1)
    : CDMADrvRidez(name, parent, bank0, bank1, kWriteLayout) {}

void CDMADrvRidezDst::CmpEnable(bool on) {
    Modify(kCmpEnable, 1, on ? 1 : 0);
    Enable(on);
}

void CDMADrvRidezDst::CmpEnableGet(uint8_t* on) {
    if (on) *on = Read(kCmpEnable) & 1;
}

void CDMADrvRidezDst::DMACmpConfig(uint64_t address, uint32_t length, uint32_t tileOffset, uint32_t parameter) {
    const uint32_t end = static_cast<uint32_t>((address + length) & kCmpAlign);
    RegWrite32(kCmpAddress0, end);
    RegWrite32(kCmpAddress2, end);
    RegWrite32(kCmpAddress1, static_cast<uint32_t>((address + length + tileOffset) & kCmpAlign));
    Modify(kCmpClear, 0x0FFFFFFFu, 0);
    Modify(kCmpParameter, 0x3FFFFFFCu, (parameter << 2) & 0x3FFFFFFCu);
}

void CDMADrvRidezDst::RegionSet(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    Modify(kRegionOrigin, Pair(k13, k13, k13), Pair(x, y, k13));
    Modify(kRegionSize, Pair(k14, k14, k14), Pair(width, height, k14));
}

void CDMADrvRidezDst::RegionGet(sBTRect* rect) {
    if (!rect) return;
    const uint32_t origin = Read(kRegionOrigin), size = Read(kRegionSize);
    *rect = {origin & k13, (origin >> 16) & k13, size & k14, (size >> 16) & k14};
}

uint32_t CDMADrvRidezDst::DMACmpTileOffsetGet() { return Read(kCmpTile) & 0x0FFFFFFFu; }

CDMADrvRidezSrc::CDMADrvRidezSrc(const char* name, CObject* parent, void* bank0, void* bank1)
    : CDMADrvRidez(name, parent, bank0, bank1, kReadLayout) {}

void CDMADrvRidezSrc::SrcSizeSet(uint16_t width, uint16_t height) {
    Modify(kReadLayout.size, Pair(k14, k14, k14), Pair(width, height, k14));
}

void CDMADrvRidezSrc::OffsetSet(uint16_t x, uint16_t y) {
    Modify(kReadLayout.fields, Pair(k13, k13, k13), Pair(x, y, k13));
}
