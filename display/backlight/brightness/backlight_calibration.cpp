/*
 * Fills a calibration record from named properties by way of two tables that map a key to a
 * field's offset and expected size. Flagged keys are tried first and mark their flag when stored;
 * the DAC keys are looked at only in the DAC-code model. Scalars are copied into the record, but
 * for tables it keeps pointers into the property's own bytes, so those properties must outlive the
 * record. The built-in defaults are a separate step that the caller runs for the DAC-code model.
 */
#include "display/backlight/brightness/backlight_calibration.h"

#include <string.h>

#include "display/backlight/brightness/brq_log.h"

namespace {
constexpr const char* kSource = "BrightnessLCD";

// kFixed and kWord are both four bytes, checked and copied alike; they differ only in the text of
// the error line.
enum Kind { kFixed, kTable16, kTable32, kWord };

struct FlaggedKey {
    const char* key;
    const char* field;  // the name the error line gives
    Kind kind;
    size_t offset;
};
// Gives the byte offset that store_flagged writes to, so an entry's kind has to match its field's
// type. The list below must have exactly kBacklightCalibrationFlags entries: a shorter one would
// leave null keys for strcmp to read.
#define FIELD(m) offsetof(BacklightCalibration, m)
// Indexed by flag.
const FlaggedKey kFlagged[kBacklightCalibrationFlags] = {
    {"LmaxProduct", "lMaxProduct", kFixed, FIELD(lMaxProduct)},
    {"LmidProduct", "lMidProduct", kFixed, FIELD(lMidProduct)},
    {"LminProduct", "lMinProduct", kFixed, FIELD(lMinProduct)},
    {"nits2mAmps2ndOrderCoef", "nits2MilliAmps2ndOrderCoefficient", kFixed, FIELD(nits2mA[0])},
    {"nits2mAmps1stOrderCoef", "nits2MilliAmps1stOrderCoefficient", kFixed, FIELD(nits2mA[1])},
    {"nits2mAmps0thOrderCoef", "nits2MilliAmps0thOrderCoefficient", kFixed, FIELD(nits2mA[2])},
    {"milliAmps2DACPart1MaxCurrent", "mA2iDACTablePart1MaxCurrent", kFixed, FIELD(part1MaxCurrent)},
    {"milliAmps2DACPart2MaxCurrent", "mA2iDACTablePart2MaxCurrent", kFixed, FIELD(part2MaxCurrent)},
    {"calibratedMaxCurrent", "calibratedMaxCurrent", kFixed, FIELD(calibratedMaxCurrent)},
    {"calibratedMidCurrent", "calibratedMidCurrent", kFixed, FIELD(calibratedMidCurrent)},
    {"milliAmps2DACTablePart1", "mA2iDACTablePart1", kTable16, FIELD(mA2DACPart1)},
    {"milliAmps2DACTablePart2", "mA2iDACTablePart2", kTable16, FIELD(mA2DACPart2)},
    {"iDAC2MilliAmpsTable", "_iDAC2MilliAmpsTable", kTable32, FIELD(iDAC2mA)},
    {"mA2Nits2ndOrderCoef", "mA2Nits2ndOrderCoefficient", kFixed, FIELD(mA2Nits[0])},
    {"mA2Nits1stOrderCoef", "mA2Nits1stOrderCoefficient", kFixed, FIELD(mA2Nits[1])},
    {"mA2Nits0thOrderCoef", "mA2Nits0thOrderCoefficient", kFixed, FIELD(mA2Nits[2])},
    {"transportType", "transportType", kWord, FIELD(transportType)},
};

// The size is both the required property length and the number of bytes copied, so it has to equal
// the size of the field.
struct DacKey {
    const char* key;
    size_t size;
    size_t offset;
};
// The key letters map to powers: A, B and C are the square, linear and constant terms from nits to
// code, and D, E and F the same for code to nits.
const DacKey kDacKeys[] = {
    {"nits2iDACA", 8, FIELD(a2)},   {"nits2iDACB", 8, FIELD(a1)},
    {"nits2iDACC", 8, FIELD(a0)},   {"iDAC2NitsD", 8, FIELD(b2)},
    {"iDAC2NitsE", 8, FIELD(b1)},   {"iDAC2NitsF", 8, FIELD(b0)},
    {"miniDAC", 2, FIELD(miniDAC)}, {"midiDAC", 2, FIELD(midiDAC)},
    {"maxiDAC", 2, FIELD(maxiDAC)}, {"nitsAtMaxCode", 2, FIELD(nitsAtMaxCode)},
    {"maxCode", 4, FIELD(maxCode)},
};
#undef FIELD

bool size_fits(Kind kind, size_t length) {
    switch (kind) {
        // The entry count is kept in 16 bits, so 131070 bytes (65535 entries) is the longest table
        // taken. One entry more would make the count wrap to 0.
        case kTable16: return length != 0 && length % 2 == 0 && length / 2 <= 0xFFFF;
        case kTable32: return length >= 4;
        default: return length == 4;
    }
}

// Each format takes the same three arguments (field name, class name, unsigned long size), so one
// call can log any of them.
const char* size_error(Kind kind) {
    switch (kind) {
        case kTable16:
        case kTable32: return "[Qumb]Can't get IOFixed* value for key \"%s\" from %s object (size %lu)";
        case kWord: return "[Qumb]Can't get uint32_t value for key \"%s\" from %s object (size %lu)";
        default: return "[Qumb]Can't get IOFixed value for key \"%s\" from %s object (size %lu)";
    }
}

void store_flagged(BacklightCalibration* record, const FlaggedKey& k, const void* bytes, size_t length) {
    uint8_t* field = reinterpret_cast<uint8_t*>(record) + k.offset;
    const uint8_t* table = static_cast<const uint8_t*>(bytes);
    switch (k.kind) {
        case kTable16:
            // Copies the pointer itself, not the codes it points to. The offset then tells which
            // of the two tables gets the count; 64 bytes make 32 entries.
            memcpy(field, &table, sizeof table);
            if (k.offset == offsetof(BacklightCalibration, mA2DACPart1)) record->part1Entries = uint16_t(length / 2);
            else record->part2Entries = uint16_t(length / 2);
            break;
        case kTable32:
            memcpy(field, &table, sizeof table);
            // Rounds down, so trailing bytes that do not fill a word are not counted: 10 bytes
            // give 2 entries.
            record->iDAC2mAEntries = uint32_t(length / 4);
            break;
        default: memcpy(field, bytes, 4);
    }
}
}  // namespace

// Reads through memcpy because property bytes need not be aligned for 16-bit access. The index is
// not checked, so the caller has to keep it below the entry count.
uint16_t calibration_code(const uint8_t* table, uint32_t index) {
    uint16_t code;
    memcpy(&code, table + 2 * size_t(index), 2);
    return code;
}

void parseBrightnessProperty(BacklightCalibration* record, bool* flags, bool dacCodeModel, const char* key,
                             const void* bytes, size_t length, bool isData, const char* valueClass) {
    size_t size = isData ? length : 32;
    for (size_t flag = 0; flag < kBacklightCalibrationFlags; ++flag) {
        const FlaggedKey& k = kFlagged[flag];
        if (strcmp(key, k.key) != 0) continue;
        // A wrong type or size leaves the flag clear, and BrightnessLCD::parseCalibration then
        // drops the whole record.
        if (!isData || !size_fits(k.kind, length)) {
            BRQ_ERROR(kSource, size_error(k.kind), k.field, valueClass, (unsigned long)size);
            return;
        }
        store_flagged(record, k, bytes, length);
        flags[flag] = true;
        return;
    }
    if (!dacCodeModel) return;
    for (const DacKey& k : kDacKeys) {
        if (strcmp(key, k.key) != 0) continue;
        if (!isData || length != k.size) {
            BRQ_ERROR(kSource, "[Qumb]Can't get value for key \"%s\" from %s object (size %lu)", key, valueClass,
                      (unsigned long)size);
            return;
        }
        memcpy(reinterpret_cast<uint8_t*>(record) + k.offset, bytes, k.size);
        return;
    }
}

// Both polynomials work on values relative to full scale. In set A a relative luminance of 1 gives
// 0.999986 * 65405, which is code 65404, just under maxCode.
void applyDacCodeDefaults(BacklightCalibration* r, bool setB) {
    if (setB) {
        r->a2 = 0.118260983195517, r->a1 = 0.880315005828112, r->a0 = 0.0005;
        r->b2 = -0.121544503287762, r->b1 = 1.121667217903, r->b0 = -0.00049795640912;
        r->maxiDAC = 65535, r->maxCode = 65535;
    } else {
        r->a2 = 0.076140135234571, r->a1 = 0.922553144268509, r->a0 = 0.001292516920897;
        r->b2 = -0.077674685417676, r->b1 = 1.07892359968507, r->b0 = -0.001302304413454;
        r->maxiDAC = 65405, r->maxCode = 65405;
    }
    // Common to both sets. In set A the lowest code, 567, stands for about 4.4 nits.
    r->miniDAC = 567;
    r->midiDAC = 17370;
    r->nitsAtMaxCode = 550;
}
