// The IMX514 family's module memory: the image read through the part's
// 0xE000 window (unless the host handed it over), each configuration's
// packed defect table from the part's list, the lens-shading grid's size
// and the black level. Each part reads its own fields from the image.
#include <stdlib.h>
#include <string.h>

#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx514/image_sensor_imx514_family.h"
#include "camera/hardware/sensors/imx514/imx514_regs.h"
#include "camera/hardware/sensors/sensor_black_level.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "camera/hardware/sensors/sensor_nvm_window.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"
#include "ziv/thread.h"

using namespace imx514reg::family;

namespace {

constexpr uint32_t kPage = kSensorNvmPage, kStatusPolls = 100;
constexpr uint16_t kNvmControl = 0xE000, kNvmStatus = 0xE001, kNvmPage = 0xE002, kNvmData = 0xE004, kNvmEcc = 0xE100;
constexpr uint32_t kSeparator = 0xFFFFFF;

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

int wordCompare(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

int recordCompare(const void* a, const void* b) {
    const auto* x = static_cast<const uint16_t*>(a);
    const auto* y = static_cast<const uint16_t*>(b);
    if (x[1] != y[1]) return x[1] < y[1] ? -1 : 1;
    return x[0] < y[0] ? -1 : x[0] > y[0] ? 1 : 0;
}

// The binned axis keeps two of every four lines.
int32_t binned(int32_t c) { return 2 * (c / 4) + ((c % 4 == 1 || c % 4 == 3) ? 1 : 0); }

}  // namespace

const CImageSensorIMX514Family::sReadoutWindow& CImageSensorIMX514Family::ReadoutWindow(int32_t index) const {
    return mPart.windows[index >= 0 && static_cast<uint32_t>(index) < mPart.configs ? mPart.windowOf[index] : 0];
}

// ---- reading the image

uint32_t CImageSensorIMX514Family::NVMDataLoadFromSensor(uint32_t offset, uint32_t size) {
    if (mExternalNvm || mNvmLoaded || mStreaming) return 0;
    uint32_t arg0 = 0;
    if (CEnvironment::instance) CEnvironment::instance->BootArg(0, &arg0);
    HWReset();
    BootSequence(0);
    WriteByte(sensorlink::kEnable, 0);
    WriteByte(sensorlink::kReset, 0);
    WriteByte(0x0101, 0);
    pauseMs(200);
    WriteByte(kNvmEcc, 0x21);
    WriteByte(kNvmPage, 0);
    WriteByte(kNvmControl, 1);
    for (uint32_t i = 0; i < kStatusPolls; ++i) {
        uint8_t status = 0;
        if (ReadBytes(kNvmStatus, &status, 1) == 0 && (status & 1)) break;
        CLogger::Print("%s Error NVM Read: StatByte: 0x%x, i=%d\n", mPart.name, status, static_cast<int>(i));
        pauseMs(2);
    }
    uint8_t discard[4] = {};
    ReadBytes(kNvmData, discard, 4);
    if (arg0 & 4) CLogger::Print("ECC_OFF camFWArg2 (%x): 0x%x\n", mPart.sensorId, arg0);
    WriteByte(kNvmControl, 1);
    pauseMs(2);
    // The image ends at 5120: an offset past it reads nothing rather than
    // wrapping the remaining length.
    if (offset >= kNvmImageBytes) return 0;
    if (size > kNvmImageBytes - offset) size = kNvmImageBytes - offset;
    ReadNvmRange(offset, size);
    mNvmLoaded = size == kNvmImageBytes;
    return 0;
}

void CImageSensorIMX514Family::ReadNvmRange(uint32_t offset, uint32_t size) {
    ReadSensorNvmRange([this](uint16_t reg, uint8_t value) { WriteByte(reg, value); },
                       [this](uint16_t reg, uint8_t* out, size_t n) { return ReadBytes(reg, out, n); }, kNvmPage,
                       kNvmData, mNvm, offset, size);
}

uint32_t CImageSensorIMX514Family::StaticDefectTableGet(uint32_t index, sSensorStaticDefectTable* info, uint32_t* count,
                                                        uint16_t (*records)[5], uint32_t room) {
    if (count) *count = 0;
    if (info) *info = {};
    if (index >= mPart.configs) return 1;
    const sReadoutWindow& w = ReadoutWindow(static_cast<int32_t>(index));
    const sCImageSensorConfig& m = Row(static_cast<int32_t>(index));
    const uint32_t height = mSifrConfigOn[index] ? m.height / 2u : m.height;
    uint32_t inWindow = 0, made = 0, words = 0;
    for (uint32_t i = 0; i < mDefects.count; ++i) {
        // The list's columns start at the part's first window.
        int32_t v = mDefects.at[i].row - w.y0, u = mDefects.at[i].column - w.x0 + mPart.defectColumnBase;
        if (u < 0 || v < 0) continue;
        if (m.binH) u = binned(u);
        if (m.binV) v = binned(v);
        u -= w.cropX;
        v -= w.cropY;
        if (u < 0 || v < 0 || u >= m.width || static_cast<uint32_t>(v) >= height) continue;
        const uint32_t word = (static_cast<uint32_t>(v) & 0x1FFF) << 13 | (static_cast<uint32_t>(u) & 0x1FFF);
        bool seen = false;
        for (uint32_t j = 0; j < inWindow && !seen; ++j) seen = mWindowWords[j] == word;
        if (seen) continue;
        mWindowWords[inWindow++] = word;
        if (records && made < room) {
            const uint16_t rec[5] = {static_cast<uint16_t>(u), static_cast<uint16_t>(v), 0, 0x00FF, 0x00FF};
            memcpy(records[made++], rec, sizeof rec);
        }
    }
    if (records && made) qsort(records, made, sizeof records[0], recordCompare);
    if (info && inWindow) {
        uint32_t* dpc = Dpc();
        qsort(mWindowWords, inWindow, sizeof mWindowWords[0], wordCompare);
        for (uint32_t i = 0; i < inWindow; ++i) {
            if (words == i && (mWindowWords[i] >> 13) >= 2048) dpc[words++] = kSeparator;
            dpc[words++] = mWindowWords[i] & 0xFFFFFF;
        }
        *info = {dpc, words * 4, words};
        ZIV_cache_clean(dpc, words * 4);
    }
    if (count) *count = info ? words : records ? made : inWindow;
    return 0;
}

// ---- lens shading: the part's grid

void CImageSensorIMX514Family::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    if (columns) *columns = mPart.lscColumns;
    if (rows) *rows = mPart.lscRows;
    if (bytes) *bytes = mPart.lscBytes;
}

// ---- black level

void CImageSensorIMX514Family::ReadBlackLevel(int32_t* avg, int32_t* sums, bool readFirst, bool readFour,
                                              bool readSums) {
    ReadSensorBlackLevel([this](uint16_t reg, uint8_t* out, size_t n) { return ReadBytes(reg, out, n); }, mDbgLevel,
                         mPart.source, {0x0400, 0x0404, "BlkAvg EV0 data clamped to +/-64 (color=%d read=%d)\n"}, avg,
                         sums, readFirst, readFour, readSums);
}

void CImageSensorIMX514Family::ReadEVMBlackLevel(int32_t* avg, bool readFirst, bool readFour) {
    ReadSensorBlackLevel([this](uint16_t reg, uint8_t* out, size_t n) { return ReadBytes(reg, out, n); }, mDbgLevel,
                         mPart.source, {0x0402, 0x040C, "BlkAvg EVM data clamped to +/-64 (color=%d read=%d)\n"}, avg,
                         nullptr, readFirst, readFour, false);
}

// The reads change nothing of the driver: the const slots may make them.
void CImageSensorIMX514Family::ReadBlackLevel(uint32_t* first, uint32_t* second) const {
    int32_t avg[5] = {}, sums[5] = {};
    const_cast<CImageSensorIMX514Family*>(this)->ReadBlackLevel(avg, sums, true, true, true);
    BlackLevelWords(avg, first);
    BlackLevelWords(sums, second);
}

void CImageSensorIMX514Family::ReadEVMBlackLevel(uint32_t* levels) const {
    int32_t avg[5] = {};
    const_cast<CImageSensorIMX514Family*>(this)->ReadEVMBlackLevel(avg, true, true);
    BlackLevelWords(avg, levels);
}

uint32_t CImageSensorIMX514Family::BlackLevelClampEnable(bool on) {
    Queue(0x0180, on ? 0 : 1, 1);
    Queue(0x0181, on ? 1 : 0, 1);
    return Commit(0, false);
}
