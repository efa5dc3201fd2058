#include "camera/foundation/calibration/nv_storage_sections.h"

#include <string.h>

#include "framework/log/logger.h"
#include "framework/util/ruz_util.h"

namespace {

bool AllBytes(const uint8_t* data, uint32_t length, uint8_t value) {
    for (uint32_t i = 0; i < length; ++i)
        if (data[i] != value) return false;
    return true;
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The section's symbols' values 0-33, -1 for any other character.
int Base34Value(char c) {
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    for (int i = 0; i < 34; ++i)
        if (kAlphabet[i] == c) return i;
    return -1;
}

}  // namespace

CNVStorageSectionBanks::CNVStorageSectionBanks(const char* name, CObject* parent, const uint8_t* data, uint32_t length,
                                               eProtectionType type, uint32_t maxBanks)
    : CDeviceDriver(name, parent, kDeviceIdNone),
      mMaxBanks(maxBanks),
      mBanks(new uint8_t*[maxBanks ? maxBanks : 1]()),
      mBankSize(0),
      mBanksAllocated(0),
      mBank(0),
      mProtection(type) {
    if (data && length) {
        Init(length);
        Write(0, data, length);
    }
}

CNVStorageSectionBanks::~CNVStorageSectionBanks() {
    Reset();
    delete[] mBanks;
}

uint32_t CNVStorageSectionBanks::Reset() {
    for (uint32_t b = 0; mBanks && b < mMaxBanks; ++b) {
        delete[] mBanks[b];
        mBanks[b] = nullptr;
    }
    mBankSize = 0;
    mBanksAllocated = 0;
    mBank = 0;
    return 0;
}

void CNVStorageSectionBanks::Init(uint32_t size) {
    if (size == 0 || mBanksAllocated != 0) return;
    mBankSize = size;
    SetBank(0);
}

uint32_t CNVStorageSectionBanks::SetBank(uint32_t bank) {
    if (bank >= mMaxBanks || !mBanks) return 0;
    mBank = bank;
    if (!mBanks[bank] && mBankSize) {
        mBanks[bank] = new uint8_t[mBankSize]();
        if (mBanks[bank]) ++mBanksAllocated;
    }
    return mBanks[bank] != nullptr;
}

uint32_t CNVStorageSectionBanks::Read(int32_t offset, void* dst, uint32_t length) const {
    const uint8_t* bank = GetDataPointer();
    if (offset < 0 || !dst || length == 0 || !bank) return 0;
    if (static_cast<uint64_t>(offset) + length > mBankSize) return 0;
    memcpy(dst, bank + offset, length);
    return 1;
}

uint32_t CNVStorageSectionBanks::Write(int32_t offset, const void* src, uint32_t length) {
    uint8_t* bank = GetDataPointer();
    if (offset < 0 || !src || length == 0 || !bank) return 0;
    if (static_cast<uint64_t>(offset) + length > mBankSize) return 0;
    memcpy(bank + offset, src, length);
    return 1;
}

CNVStorageSectionBanks::eProtectionType CNVStorageSectionBanks::SetProtection(eProtectionType type) {
    const eProtectionType before = mProtection;
    mProtection = type;
    return before;
}

uint32_t CNVStorageSectionBanks::U16(uint32_t offset) const {
    const uint8_t* d = GetDataPointer();
    return static_cast<uint32_t>(d[offset]) | static_cast<uint32_t>(d[offset + 1]) << 8;
}

namespace {

bool FixAt(uint8_t* data, size_t length, uint8_t* code, int position) { return eccFix8(data, length, code, position); }
bool FixAt(uint8_t* data, size_t length, uint16_t* code, int position) {
    return eccFix16(data, length, code, position);
}

// The code names a flipped bit modulo its range (2^7 positions for the byte
// code, so past 15 bytes of a section); each position it cannot tell from
// the named one is tried, and the correction is kept only when exactly one
// of them makes the CRC agree: the true bit always does, so a second match
// (the CRC's own chance) leaves the bank refused rather than guessed.
// `crcOk` reads the bank as it stands.
template <typename Code, typename CrcOk>
bool MendOneBit(uint8_t* data, size_t length, Code* code, int position, unsigned positionBits, CrcOk crcOk) {
    const uint64_t lastPosition = static_cast<uint64_t>(length) * 8 + 8 * sizeof(Code);
    int matched = -1, matches = 0;
    for (uint64_t at = static_cast<uint32_t>(position); at <= lastPosition; at += uint64_t{1} << positionBits) {
        Code trial = *code;
        if (!FixAt(data, length, &trial, static_cast<int>(at))) break;
        if (crcOk()) {
            matched = static_cast<int>(at);
            ++matches;
        }
        FixAt(data, length, &trial, static_cast<int>(at));  // undo
    }
    if (matches != 1) return false;
    FixAt(data, length, code, matched);
    return true;
}

}  // namespace

int CNVStorageSectionBanks::Validate(eProtectionType type) {
    if (type == eProtectionNone) return 1;
    if (type != eProtectionByte && type != eProtectionWord) return 0;
    uint8_t* d = GetDataPointer();
    const uint32_t n = mBankSize;
    if (type == eProtectionByte) {
        if (!d || n < 3) return 0;
        if (d[n - 2] == 0xFF && d[n - 1] == 0xFF) return 0;
        const auto crcOk = [&] { return (CRC32(d, n - 2) & 0xFF) == d[n - 2]; };
        if (crcOk()) return 1;
        if (AllBytes(d, n, 0)) return 0;
        const int position = eccCheck8(d, n - 1, d[n - 1]);
        if (position <= 0) return 0;
        uint8_t code = d[n - 1];
        if (!MendOneBit(d, n - 1, &code, position, 7, crcOk)) return 0;
        d[n - 1] = code;
        return 1;
    }
    if (!d || n < 7) return 0;
    uint16_t code = static_cast<uint16_t>(d[n - 2] | d[n - 1] << 8);
    if (Le32(d + n - 6) == 0xFFFFFFFFu && code == 0xFFFF) return 0;
    const auto crcOk = [&] { return CRC32(d, n - 6) == Le32(d + n - 6); };
    if (crcOk()) return 1;
    if (AllBytes(d, n, 0)) return 0;
    const int position = eccCheck16(d, n - 2, code);
    if (position <= 0) return 0;
    if (!MendOneBit(d, n - 2, &code, position, 15, crcOk)) return 0;
    d[n - 2] = static_cast<uint8_t>(code);
    d[n - 1] = static_cast<uint8_t>(code >> 8);
    return 1;
}

void CNVStorageSectionBanks::Info() const {
    CDeviceDriver::Info();
    CLogger::Print("  Class: CNVStorageSection\n");
    CLogger::Print("   Bank Size       = %d\n", static_cast<int>(mBankSize));
    CLogger::Print("   Bank Count      = %d\n", static_cast<int>(mBanksAllocated));
    CLogger::Print("   Current Bank    = %d\n", static_cast<int>(mBank));
    CLogger::Print("   Protection Type = %d\n", static_cast<int>(mProtection));
}

// ---- serial number

CNVStorageSerialNumberSection::CNVStorageSerialNumberSection(const char* name, CObject* parent, const uint8_t* data,
                                                             uint32_t length, uint32_t maxBanks)
    : CNVStorageSectionBanks(name, parent, data, length, eProtectionByte, maxBanks),
      mType(0),
      mDecoded(false),
      mSerial{} {}

uint32_t CNVStorageSerialNumberSection::SetBank(uint32_t bank) {
    mType = 0;
    mDecoded = false;
    mSerial[0] = 0;
    return CNVStorageSectionBanks::SetBank(bank);
}

uint32_t CNVStorageSerialNumberSection::DetermineFormat() {
    const uint8_t* d = GetDataPointer();
    mType = 0;
    if (!d) return 0;
    switch (d[0]) {
        case 1:
        case 2:
        case 3:
        case 4: mType = d[0]; break;
        case 7: mType = 5; break;
        case 15: mType = 6; break;
        default: return 0;
    }
    return 1;
}

int CNVStorageSerialNumberSection::ValidateOwn() {
    if (!CNVStorageSectionBanks::Validate(Protection())) return 0;
    if (mType == 0) DetermineFormat();
    static constexpr uint8_t kFormatByte[] = {0, 1, 2, 3, 4, 7, 15};
    const uint8_t* d = GetDataPointer();
    return mType != 0 && mType < sizeof kFormatByte && GetSize() >= kBytes && d[0] == kFormatByte[mType];
}

int32_t CNVStorageSerialNumberSection::GetNVMRevision() {
    const uint8_t* d = GetDataPointer();
    return d ? d[0] : -1;
}

bool CNVStorageSerialNumberSection::DecodedSerial() {
    if (mType != 2 && mType != 3 && mType != 4 && mType != 6) DetermineFormat();
    if (mType != 2 && mType != 3 && mType != 4 && mType != 6) return false;
    if (GetSize() < kBytes) return false;
    if (!mDecoded) {
        char text[18];
        if (stringDecodeBase34(GetDataPointer() + 13, 11, text, sizeof text) != static_cast<int>(sizeof text))
            return false;
        memcpy(mSerial, text, sizeof mSerial);
        mSerial[17] = 0;
        mDecoded = true;
    }
    return true;
}

int32_t CNVStorageSerialNumberSection::GetModuleID() {
    const uint8_t* d = GetDataPointer();
    if (!d || GetSize() < kBytes) return -1;
    if (mType == 0) DetermineFormat();
    if (mType == 1) return static_cast<int32_t>(d[21] | d[22] << 8 | d[23] << 16);
    if (!DecodedSerial()) return -1;
    int32_t id = 0;
    for (int i = 7; i <= 10; ++i) {
        const int v = Base34Value(mSerial[i]);
        if (v < 0) return -1;
        id = id * 34 + v;
    }
    return id;
}

int CNVStorageSerialNumberSection::GetDate(stDate* date) {
    const uint8_t* d = GetDataPointer();
    if (!date || !d || GetSize() < kBytes) return 0;
    if (mType == 0) DetermineFormat();
    if (mType == 1) {
        date->year = static_cast<uint16_t>(2010 + (d[18] & 0x0F));
        date->month = d[19] & 0x3F;
        date->day = d[20] & 0x07;
        return 1;
    }
    if (!DecodedSerial()) return 0;
    const int y = Base34Value(mSerial[3]), w0 = Base34Value(mSerial[4]), w1 = Base34Value(mSerial[5]),
              day = Base34Value(mSerial[6]);
    if (y < 0 || w0 < 0 || w1 < 0 || day < 0) return 0;
    date->year = static_cast<uint16_t>(2010 + y);
    date->month = static_cast<uint8_t>(34 * w0 + w1);
    date->day = static_cast<uint8_t>(day);
    return 1;
}

int CNVStorageSerialNumberSection::GetModuleConfig(stModuleConfig* config) {
    const uint8_t* d = GetDataPointer();
    if (!config || !d || GetSize() < kBytes) return 0;
    if (mType == 0) DetermineFormat();
    if (mType == 0) return 0;
    *config = {};
    config->bytes[1] = d[1];
    if (mType == 5) return 1;  // format 7 carries byte 1 only
    config->bytes[2] = d[2];
    config->bytes[3] = d[3] >> 4;
    config->bytes[4] = d[4] >> 4;
    config->bytes[6] = d[6] >> 4;
    config->bytes[5] = d[7] >> 4;
    config->bytes[0] = mType == 1 ? d[16] : d[11];
    config->value = static_cast<uint16_t>(U16(26));
    return 1;
}

const char* CNVStorageSerialNumberSection::GetSerialNumString() { return DecodedSerial() ? mSerial : nullptr; }

// ---- colour

CNVStorageColorCalSection::CNVStorageColorCalSection(const char* name, CObject* parent, const uint8_t* data,
                                                     uint32_t length, uint32_t maxBanks)
    : CNVStorageSectionBanks(name, parent, data, length, eProtectionByte, maxBanks) {}

int CNVStorageColorCalSection::ValidateOwn() {
    if (!CNVStorageSectionBanks::Validate(Protection())) return 0;
    return GetSize() >= kBytes && (GetDataPointer()[0] & 0x0E) == 0;
}

int32_t CNVStorageColorCalSection::GetMode() {
    const uint8_t* d = GetDataPointer();
    return d ? d[0] & 0x0F : -1;
}

int32_t CNVStorageColorCalSection::Field(uint32_t offset) const {
    if (!GetDataPointer() || GetSize() < offset + 2) return -1;
    return static_cast<int32_t>(U16(offset));
}

uint32_t CNVStorageColorCalSection::GetIndicatorLEDCorrectionFactor() const {
    if (!GetDataPointer() || GetSize() < 11) return 0x4000;
    uint32_t v = U16(9);
    if (v == 0 || v == 0xFFFF) v = 1024;
    v = v < 512 ? 512 : v > 1280 ? 1280 : v;
    return ((1u << 30) / v + 32) >> 6;
}

// ---- lens shading

CNVStorageLscCal::CNVStorageLscCal(const char* name, CObject* parent, const uint8_t* data, uint32_t length,
                                   uint32_t maxBanks, uint32_t layout)
    : CNVStorageSectionBanks(name, parent, data, length, eProtectionWord, maxBanks), mLayout(layout) {}

int CNVStorageLscCal::ValidateOwn() { return CNVStorageSectionBanks::Validate(Protection()) && mLayout != 0; }

bool CNVStorageLscCal::Present() const {
    if (mLayout != 1) return false;
    const uint8_t* d = GetDataPointer();
    return !d || (d[0] & 0x0D) == 1;
}

const uint8_t* CNVStorageLscCal::Plane(uint32_t offset) const {
    const uint8_t* d = GetDataPointer();
    return d && GetSize() >= offset + kPlaneBytes ? d + offset : nullptr;
}

// ---- defect pixels

CNVStorageDpc::CNVStorageDpc(const char* name, CObject* parent, const uint8_t* data, uint32_t length, uint32_t maxBanks)
    : CNVStorageSectionBanks(name, parent, data, length, eProtectionWord, maxBanks), mLayout(0) {
    if (data && length) DetermineFormat();
}

uint32_t CNVStorageDpc::DetermineFormat() {
    const uint8_t* d = GetDataPointer();
    const uint32_t nibble = d ? d[0] >> 4 : 0;
    mLayout = nibble == 1 || nibble == 2 ? nibble : 0;
    return mLayout != 0;
}

int CNVStorageDpc::ValidateOwn() {
    if (!CNVStorageSectionBanks::Validate(Protection())) return 0;
    if (mLayout == 0) DetermineFormat();
    const uint8_t* d = GetDataPointer();
    return mLayout != 0 && d[0] == (mLayout == 2 ? 0x21 : 0x11);
}

int32_t CNVStorageDpc::GetCount() const {
    if (mLayout == 0 || !GetDataPointer() || GetSize() < 3) return -1;
    return static_cast<int32_t>(U16(1));
}

int32_t CNVStorageDpc::GetCount(uint32_t entryBytes, uint32_t room) const {
    const int32_t stored = GetCount();
    if (stored < 0) return -1;
    const uint32_t held = entryBytes && GetSize() > 9 ? (GetSize() - 9) / entryBytes : 0;
    uint32_t n = static_cast<uint32_t>(stored);
    if (n > held) n = held;
    if (n > room) n = room;
    if (n != static_cast<uint32_t>(stored))
        CLogger::Print("%s: defect count %d cut to %u\n", Name(), static_cast<int>(stored), static_cast<unsigned>(n));
    return static_cast<int32_t>(n);
}

const uint8_t* CNVStorageDpc::GetPixelArray() const {
    const uint8_t* d = GetDataPointer();
    return mLayout != 0 && d && GetSize() > 3 ? d + 3 : nullptr;
}
