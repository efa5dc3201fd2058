// A recorded host metadata record (an earlier capture's, perhaps an older
// firmware's) brought to this firmware's layout before a replay or a
// reprocessed frame uses it. The record is host data: every field is
// reached through its section with a bound check, so a section the header
// does not name, or a field past the record, is left alone and reads 0.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/records/host_metadata.h"

namespace hostmeta {

// The formats the upgrade ladder tells apart.
inline constexpr uint16_t kFormatRawIndexFixed = 0x0100, kFormatCropFixed = 0x0417, kFormatSecondDma = 0x091A,
                          kFormatGainRatio = 0x091C;
// Section numbers the upgrade and the conversions read.
inline constexpr uint32_t kSectionTiming = 1, kSectionFaces = 3, kSectionBlack = 7, kSectionLens = 9,
                          kSectionFlashInfo = 19, kSectionSplit = 54;

// The record as its header lays it out.
struct sRecordView {
    uint8_t* bytes;
    size_t size;
    // `need` bytes at `at` of section n; null when the header names no such
    // section or the field passes the record's end.
    uint8_t* Field(uint32_t n, size_t at, size_t need) const;
    bool Has(uint32_t n) const { return Field(n, 0, 1) != nullptr; }
    uint16_t Format() const;
    uint32_t Get16(uint32_t n, size_t at) const;  // 0 when absent
    uint32_t Get32(uint32_t n, size_t at) const;
    uint64_t Get64(uint32_t n, size_t at) const;
    void Put16(uint32_t n, size_t at, uint16_t v) const;  // nothing when absent
    void Put32(uint32_t n, size_t at, uint32_t v) const;
    void Put64(uint32_t n, size_t at, uint64_t v) const;
};

// The record's sections as the header names them, kept only when they lie
// inside the record in ascending order past the header: a recording with
// unsorted or oversized offsets keeps what is sound and loses the rest.
// Each kept section's length reaches the next kept one (the last, the
// record's end).
struct sInputLayout {
    uint32_t offset[kSections];
    uint32_t length[kSections];
    uint32_t kept, skipped;
};
sInputLayout InputLayoutRead(const uint8_t* rec, size_t size);

// Lays `rec` (`size` bytes recorded, `capacity` bytes of room) out as the
// table `sections` does: a section gets a place when the table enables it
// or the input has it, in section order from the header's end, its size
// rounded up to 4. Each input section moves to its place (as much of it as
// the new size holds), a place without input is cleared, and the header
// names the 64 new offsets. A section whose place passes the room gets
// none, and so does a section of no bytes. `scratch` holds `size` bytes
// (the input set aside). Returns the laid size.
uint32_t OffsetAdjust(uint8_t* rec, size_t size, size_t capacity, const sSection* sections, uint8_t* scratch);

// The steps HostMetadataUpdate ran, a bit each.
enum eUpgradeStep : uint32_t {
    kStepOldRaw = 1u << 0,       // format 0x0100 and older
    kStepLadderFirst = 1u << 1,  // the ladder's nine steps from here, one bit each
    kStepFlashInfo = 1u << 10,
    kStepSensorQuirk = 1u << 11,
    kStepCrop = 1u << 12,
    kStepBlackWords = 1u << 13,
};
inline constexpr uint32_t kLadderSteps = 9;
inline constexpr uint32_t LadderStep(uint32_t i) { return kStepLadderFirst << i; }
// The two earlier producers' firmware texts whose records at format 0x0417
// still need the crop fix-up.
inline constexpr const char* kCropProducers[2] = {"Zoro ISP 04.17.21", "Zoro ISP 04.17.22"};
// Upgrades the record's fields to the current format's meaning; returns
// the steps run. The format word itself is left as recorded.
uint32_t HostMetadataUpdate(const sRecordView& rec);

// The white-balance gains of a recording normalised to the frame's gain
// limit: with the high-resolution path the largest over the least (4.12),
// without it unity; a least gain of 0 gives limit 0 and gains 0.
struct sWbNormalised {
    uint32_t limit;
    uint16_t companion;
    uint16_t gain[4];
};
sWbNormalised WbGainsNormalise(const uint16_t gains[4], bool hrOn);

// The pixel-format code of a recording's raw format index; 0 for others.
uint8_t RawFormatCode(uint32_t index);

}  // namespace hostmeta
