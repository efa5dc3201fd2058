// The IMX303's module NVM: its reading through the part's page window, the
// module information, the per-module lens shading, and the packed defect
// categories into a sorted list and each mode's static table. Reads stay
// inside the 4096-byte image whatever the module's own counts say.
#include <stdlib.h>
#include <string.h>

#include "camera/hardware/sensors/imx303/image_sensor_imx303.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

namespace {

constexpr uint16_t kEcc = 0x3300, kPageSelect = 0x3202, kPageLoad = 0x3200, kPageStatus = 0x3201, kWindow = 0x3204;
constexpr uint32_t kPageBytes = 64;
constexpr uint8_t kEccOn = 0x21, kEccOff = 0x29;

constexpr float kXs[15] = {0.01f, 0.04f, 0.12f, 0.2f, 0.28f, 0.36f, 0.43f, 0.5f,
                           0.57f, 0.64f, 0.72f, 0.8f, 0.88f, 0.96f, 0.99f};
constexpr float kYs[11] = {0.01f, 0.05f, 0.17f, 0.28f, 0.4f, 0.5f, 0.6f, 0.72f, 0.83f, 0.95f, 0.99f};

// A category: its count byte and maximum, its first record (byte, bit),
// the direction bits after x and y, and how its pixels follow the first.
struct Category {
    uint16_t countByte;
    uint8_t max;
    uint16_t first;
    uint8_t firstBit, extraBits;
    enum Kind : uint8_t { eOne, ePairBy2, ePairBy4, eBlock } kind;
    uint16_t enableByte;  // 0: always; else bit 0 of this byte must be set
};
constexpr Category kCategories[9] = {
    {0xA80, 8, 0xA81, 7, 2, Category::ePairBy2, 0}, {0xA9C, 2, 0xA9D, 7, 0, Category::eBlock, 0},
    {0xAA4, 8, 0xAA5, 7, 2, Category::ePairBy4, 0}, {0xAC0, 8, 0xAC1, 7, 1, Category::eOne, 0},
    {0xADB, 45, 0xADC, 7, 0, Category::eOne, 0},    {0xB69, 150, 0xB6A, 7, 0, Category::eOne, 0},
    {0xD3F, 45, 0xD40, 7, 0, Category::eOne, 0},    {0x303, 6, 0x304, 5, 0, Category::eOne, 0x300},
    {0x31A, 6, 0x31B, 5, 0, Category::eOne, 0x317}};

uint32_t BootArg0() {
    uint32_t arg0 = 0;
    if (!CEnvironment::instance || CEnvironment::instance->BootArg(0, &arg0) != 0) return 0;
    return arg0;
}

uint16_t BigEndian(const uint8_t* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }

}  // namespace

// ---- the NVM's pages

bool CImageSensorIMX303::LoadPage(uint32_t page) {
    WriteByte(kPageSelect, static_cast<uint8_t>(page));
    WriteByte(kPageLoad, 1);
    uint8_t status = 0;
    if (ReadBytes(kPageStatus, &status, 1) == 0 && (status & 1)) return true;
    if (mDbgLevel >= kDbgLevelError) RUZ_ERR("drivers/SENSOR/IMX303/CImageSensorIMX303", "%s: bad NVM", Name());
    return false;
}

uint32_t CImageSensorIMX303::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
    if (mExternalNvm || offset >= kNvmBytes) return 0;
    if (length > kNvmBytes - offset) length = kNvmBytes - offset;
    const uint32_t arg0 = BootArg0();
    const bool eccOff = arg0 & 1;
    if (eccOff) CLogger::Print("ECC_OFF camFWArg0 (303): 0x%x\n", arg0);
    WriteByte(kEcc, eccOff ? kEccOff : kEccOn);
    if (offset == 0 && length % kPageBytes == 0) {
        for (uint32_t p = 0; p * kPageBytes < length; ++p) {
            if (!LoadPage(p)) return 1;
            ReadBytes(kWindow, mNvm + p * kPageBytes, kPageBytes);
            if (p == 0 && eccOff && mNvm[4] == 0x30 && mNvm[5] == 0x40)
                CLogger::Print("Bad ECC setting module C3040. Setting special mode.\n");
        }
        return 0;
    }
    uint32_t page = ~0u;
    for (uint32_t at = offset; at < offset + length; at += 4) {
        if (at / kPageBytes != page) {
            page = at / kPageBytes;
            if (!LoadPage(page)) return 1;
        }
        const uint32_t inPage = at % kPageBytes, n = kPageBytes - inPage < 4 ? kPageBytes - inPage : 4;
        ReadBytes(static_cast<uint16_t>(kWindow + inPage), mNvm + at,
                  n < offset + length - at ? n : offset + length - at);
    }
    return 0;
}

// ---- module information

uint32_t CImageSensorIMX303::ModuleInfoGet(sCImageSensorModuleInfo*) {
    uint8_t b = 0;
    if (ReadBytes(0x0008, &b, 1) == 0) mRevision = b & 0x0F;
    if (ReadBytes(0x0002, &b, 1) == 0) mRevision2 = b;
    sCImageSensorModuleInfo& m = mModuleInfo;
    m.nvmRevision = mRevision | static_cast<uint32_t>(mRevision2) << 8;
    NVMDataLoadFromSensor(0, kNvmBytes);
    SelectTable();
    m.cameraBuild = mNvm[4];
    GetRegisterValues(mRegisterValues);
    MipiFreqConfigCountSet(Es1() ? 1 : kLinkRates);
    mPixFreqCount = 1;
    m.config1 = mNvm[3] >> 3;
    m.actuatorPresent = 1;
    m.actuatorId = mNvm[9] >> 5;
    m.lensPresent = 1;
    m.lensId = mNvm[10] >> 5;
    m.irFilterPresent = 1;
    m.irFilterId = mNvm[6];
    m.ledPresent = 1;
    m.ledId = 1;
    m.focusPresent = 1;
    m.focusId = 0x5842;
    m.driverCode = mNvm[11];
    m.moduleId = 1;
    // The raw serial: the integrator byte, then the image's serial bytes.
    m.sensorSerial[0] = mNvm[3];
    memcpy(m.sensorSerial + 1, mNvm + 19, sizeof m.sensorSerial - 1);
    m.sensorSerialSet = 1;
    const uint32_t centre = (mNvm[0x50] & 1) ? 0x51 : 0x47;
    for (uint32_t i = 0; i < 4; ++i)
        mOpticalCentre[i] = static_cast<uint16_t>(((mNvm[centre + 2 * i] & 0x0F) << 8 | mNvm[centre + 2 * i + 1]) * 8);
    FocusCodes();
    getSensorSerialNumString(mSerialText, sizeof mSerialText);
    LoadDefectTable();
    ModuleInfoGetUT();
    mHsOutputLevel = mNvm[2] == 0x0C ? 275 : 400;
    return 0;
}

void CImageSensorIMX303::FocusCodes() {
    sCImageSensorModuleInfo& m = mModuleInfo;
    const uint32_t c = (mNvm[0x50] & 2) ? 0x59 : 0x40;
    int32_t infinity = BigEndian(mNvm + c);
    if (mNvm[1] == 0x0D && mNvm[2] == 0x0C && (mNvm[3] >> 3) == 2 && mNvm[4] == 0x30) {
        const int32_t i = static_cast<int16_t>(BigEndian(mNvm + c));
        const int32_t r = static_cast<int16_t>(BigEndian(mNvm + c - 6));
        infinity = i >= r ? r - (i - r) / 2 : i;
    }
    m.afInfinity = static_cast<uint16_t>(static_cast<int16_t>((infinity + 1024) / 2));
    int32_t macro = BigEndian(mNvm + c + 2) + 1024;
    if (mNvm[4] >= 0x50 && mNvm[4] <= 0x5F) {
        const float s = static_cast<float>(static_cast<int8_t>(mNvm[0x4BE]));
        const float divisor = s / 100.0f + 2.0f;
        const int32_t add = divisor != 0.0f ? static_cast<int32_t>(178.0f / divisor) : 0;
        macro = macro + add < 2047 ? macro + add : 2047;
    }
    const uint16_t raw = static_cast<uint16_t>(macro);
    m.afMacro = raw == 0xFFFF || raw == 0 || raw == 1 ? 1023 : static_cast<uint16_t>(static_cast<int16_t>(macro / 2));
    m.afAux = 0;
}

uint32_t CImageSensorIMX303::getSensorSerialNumString(char* text, size_t size) {
    uint8_t bytes[11] = {};
    memcpy(bytes, mNvm + 19, sizeof bytes);
    const uint32_t st = CImageSensor::getSensorSerialNumString(text, size, bytes);
    if (text && size > 6) {
        mModuleInfo.year = static_cast<uint16_t>(text[3] & 0x0F);
        mModuleInfo.month = static_cast<uint16_t>((text[4] & 0x0F) * 10 + (text[5] & 0x0F));  // the build week
        mModuleInfo.day = static_cast<uint16_t>(text[6] & 0x0F);
    }
    return st;
}

// ---- lens shading

void CImageSensorIMX303::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    if (columns) *columns = 15;
    if (rows) *rows = 11;
    if (bytes) *bytes = kLscBytes;
}

void CImageSensorIMX303::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const {
    if (!valid) return;
    const uint8_t* block = mNvm + kLscOffset;
    if (grid) memcpy(grid, block + 3, kLscBytes);
    if (xs && ys) {
        memcpy(xs, kXs, sizeof kXs);
        memcpy(ys, kYs, sizeof kYs);
    }
    *valid = 0;
    if ((block[0] & 3) != 3) return;
    const uint8_t build = mNvm[4];
    const bool header = build == 0x50 || build > 0x5F || ((build >> 4) == 4 && mNvm[3] >= 0x18 && mNvm[3] <= 0x1F);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < kLscBytes; ++i) sum = static_cast<uint8_t>(sum + block[3 + i]);
    if (header) sum = static_cast<uint8_t>(sum + block[0] + block[1] + block[2]);
    *valid = static_cast<uint8_t>(block[3 + kLscBytes] == static_cast<uint8_t>(-sum) ? 1 : 0);
}

// ---- defects

uint32_t CImageSensorIMX303::LoadDefectTable() {
    delete[] mTableBuffer;
    mTableBuffer = nullptr;
    mDefectTable = nullptr;
    mDefects.Clear();
    for (const Category& k : kCategories) {
        if (k.enableByte && !(mNvm[k.enableByte] & 1)) continue;
        const uint32_t count = mNvm[k.countByte] < k.max ? mNvm[k.countByte] : k.max;
        sNvmBits bits{mNvm, kNvmBytes};
        bits.Seek(k.first, k.firstBit);
        for (uint32_t i = 0; i < count && !bits.overrun; ++i) {
            const int32_t x = static_cast<int32_t>(bits.Read(13)) - 8, y = static_cast<int32_t>(bits.Read(12)) - 12;
            const uint32_t d = bits.Read(k.extraBits);
            if (bits.overrun) break;
            mDefects.Add(y, x);
            if (k.kind == Category::ePairBy2 || k.kind == Category::ePairBy4) {
                const int32_t step = k.kind == Category::ePairBy2 ? 2 : 4;
                static constexpr int kDx[4] = {1, 1, 0, -1}, kDy[4] = {0, 1, 1, 1};
                mDefects.Add(y + kDy[d & 3] * step, x + kDx[d & 3] * step);
            } else if (k.kind == Category::eBlock) {
                for (int32_t p = 1; p < 8; ++p) mDefects.Add(y + p / 2, x + (p & 1));
            }
        }
    }
    mDefects.Sort();
    if (mDefects.count) {
        mTableBuffer = new uint8_t[mDefects.count * 4 + 64]();
        if (mTableBuffer)
            mDefectTable =
                reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(mTableBuffer) + 63) & ~uintptr_t{63});
    }
    return 0;
}

uint32_t CImageSensorIMX303::StaticDefectTableGet(uint32_t config, sSensorStaticDefectTable* info, uint32_t* count,
                                                  uint16_t (*dpc)[5]) {
    if (info) *info = {};
    if (count) *count = 0;
    const Window* w = WindowOf(static_cast<int32_t>(config));
    const sCImageSensorConfig* row = Row(static_cast<int32_t>(config));
    if (!w || !row) return 1;
    uint32_t* out = info ? mDefectTable : nullptr;
    uint32_t entries = 0, records = 0;
    for (uint32_t i = 0; i < mDefects.count; ++i) {
        int32_t c = int32_t{mDefects.at[i].column} - w->xStart, r = int32_t{mDefects.at[i].row} - w->yStart;
        if (c < 0 || r < 0) continue;
        if (row->binV) r = 2 * (r / 4) + r % 2;
        if (row->binH) c = 2 * (c / 4) + c % 2;
        c -= w->cropX;
        r -= w->cropY;
        if (c < 0 || r < 0 || c >= row->width || r >= row->height) continue;
        const uint32_t packed = (static_cast<uint32_t>(r) & 0x7FF) << 13 | (static_cast<uint32_t>(c) & 0x1FFF);
        bool seen = false;
        if (out)
            for (uint32_t k = 0; k < entries && !seen; ++k) seen = out[k] == packed;
        else if (dpc)
            for (uint32_t k = 0; k < records && !seen; ++k) seen = dpc[k][0] == c && dpc[k][1] == r;
        if (seen) continue;
        if (out) out[entries++] = packed;
        if (dpc) {
            dpc[records][0] = static_cast<uint16_t>(c);
            dpc[records][1] = static_cast<uint16_t>(r);
            dpc[records][2] = 0x0000;  // the word 0x00FF0000, little-endian
            dpc[records][3] = 0x00FF;
            dpc[records][4] = 0x00FF;
            ++records;
        }
    }
    if (row->binH || row->binV) {
        if (out && entries) qsort(out, entries, sizeof out[0], SensorPackedOrder);
        if (dpc && records) qsort(dpc, records, sizeof dpc[0], SensorRecordOrder);
    }
    if (info) {
        *info = {entries ? mDefectTable : nullptr, entries * 4, entries};
        if (entries) ZIV_cache_clean(mDefectTable, entries * 4);
    }
    if (count) *count = info ? entries : records;
    return 0;
}
