// A reprocessed raw frame's host metadata adapts the channel: the frame's
// crops and sizes become the channel's when they differ from its own.
// Every field is read inside the metadata: a block short of the fields it
// must hold changes nothing.

#include <string.h>

#include <initializer_list>

#include "camera/control/controller/ds_controller_rilo.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kVersionAt = 0, kBlockAt = 20;
// The block's 16-bit fields (byte offsets), and the preview scaler's byte.
constexpr uint32_t kBesAt = 52, kLegacyCropByte = 43, kRawSizeAt = 24, kModeWordAt = 400, kFesCropAt = 404,
                   kFesOutAt = 412, kAuxAt = 436, kDmaAt = 492, kDmaSizeAt = 496, kFesShiftAt = 508, kLegacyRawAt = 512,
                   kDmaOffsetAt = 624, kSensorSizeAt = 628, kPreviewScalerByte = 661;
constexpr uint32_t kFieldsEnd = kSensorSizeAt + 4, kPreviewEnd = kPreviewScalerByte + 1;
constexpr uint16_t kLegacyVersion = 1047, kPreviewVersion = 1851;

struct Block {
    uint8_t b[kPreviewEnd];
    uint16_t at(uint32_t o) const {
        uint16_t v;
        memcpy(&v, b + o, sizeof v);
        return v;
    }
    void put(uint32_t o, uint16_t v) { memcpy(b + o, &v, sizeof v); }
    sDSCRect rect(uint32_t o) const { return {at(o), at(o + 2), at(o + 4), at(o + 6)}; }
};

// Metadata of the older layout: with its flag, the crops of the whole raw
// frame; else the front-end origin less its shift.
void correctLegacy(Block& k) {
    if (k.b[kLegacyCropByte]) {
        const uint16_t w = k.at(kLegacyRawAt), h = k.at(kLegacyRawAt + 2);
        for (uint32_t o : {kFesCropAt, kDmaAt, kBesAt}) k.put(o, 0), k.put(o + 2, 0);
        for (uint32_t o : {kFesCropAt + 4, kFesOutAt, kDmaSizeAt, kBesAt + 4}) k.put(o, w), k.put(o + 2, h);
        return;
    }
    k.put(kFesCropAt, static_cast<uint16_t>(k.at(kFesCropAt) - k.at(kFesShiftAt)));
    k.put(kFesCropAt + 2, static_cast<uint16_t>(k.at(kFesCropAt + 2) - k.at(kFesShiftAt + 2)));
}

uint32_t less(uint16_t a, uint16_t b) { return a > b ? static_cast<uint32_t>(a - b) : 0; }

}  // namespace

int CDSControllerRilo::RawReprocessConfigurationUpdate(sDSCChannelInfo* info, const uint8_t* meta, uint64_t bytes,
                                                       bool force) {
    if (!info || !meta || bytes < kBlockAt + 4) return -1;
    uint16_t version;
    uint32_t offset;
    memcpy(&version, meta + kVersionAt, sizeof version);
    memcpy(&offset, meta + kBlockAt, sizeof offset);
    const uint32_t need = version > kPreviewVersion ? kPreviewEnd : kFieldsEnd;
    if (offset == 0) return 0;
    if (uint64_t{offset} + need > bytes) {
        CLogger::Print("[%s] CH = 0x%x raw metadata: its block at %u needs %u of %llu bytes\n", Name(),
                       static_cast<unsigned>(info->channel), offset, need, static_cast<unsigned long long>(bytes));
        return -1;
    }
    // The corrections are the firmware's reading: the host's metadata stays as sent.
    Block k = {};
    memcpy(k.b, meta + offset, need);
    if (version < kLegacyVersion) correctLegacy(k);
    sDSCChannelInfo& r = *info;
    force = force || k.at(kRawSizeAt) != r.rawWidth || k.at(kRawSizeAt + 2) != r.rawHeight ||
            k.at(kFesOutAt) != r.rawInWidth || k.at(kFesOutAt + 2) != r.rawInHeight;
    // The active scaler is 0, 1 or 2: another byte is none.
    const uint8_t scaler = version > kPreviewVersion ? k.b[kPreviewScalerByte] : 0;
    r.previewScaler = scaler <= 2 ? scaler : 0;
    if (!force) return 0;
    const uint16_t sw = k.at(kSensorSizeAt), sh = k.at(kSensorSizeAt + 2);
    if (k.at(kModeWordAt) > 3) r.sensorOutputRect = {0, 0, sw, sh}, r.rawWidth = sw, r.rawHeight = sh;
    r.besCrop = k.rect(kBesAt), r.auxCrop = k.rect(kAuxAt);
    r.previewCrop = r.previewScaler ? &r.auxCrop : &r.besCrop;
    r.fesCrop = {less(k.at(kFesCropAt), k.at(kDmaAt)), less(k.at(kFesCropAt + 2), k.at(kDmaAt + 2)),
                 k.at(kFesCropAt + 4), k.at(kFesCropAt + 6)};
    r.fesOutputWidth = k.at(kFesOutAt), r.fesOutputHeight = k.at(kFesOutAt + 2);
    r.sensorCrop = {0, 0, sw, sh};
    r.dmaCrop = {uint32_t{k.at(kDmaAt)} + k.at(kDmaOffsetAt), uint32_t{k.at(kDmaAt + 2)} + k.at(kDmaOffsetAt + 2),
                 k.at(kDmaSizeAt), k.at(kDmaSizeAt + 2)};
    return CropRegionSet(info);
}
