// The module's NVM: the image read from the sensor (or the host's copy),
// the module information, the defect pixels decoded from their bit stream
// into a list and each mode's packed table for the ISP, the choice of mode
// table, and the temperature.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <utility>

#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx414/image_sensor_imx414.h"
#include "camera/hardware/sensors/imx414/imx414_regs.h"
#include "camera/hardware/sensors/imx414/imx414_settings.h"
#include "camera/hardware/sensors/sensor_black_level.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "camera/hardware/sensors/sensor_nvm_window.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"
#include "ziv/thread.h"

using namespace imx414reg;

namespace {

// A ready poll that never succeeds ends after kStatusReads tries.
constexpr uint32_t kPage = kSensorNvmPage, kPages = kNvmImageBytes / kPage, kStatusReads = 20;
constexpr uint32_t kLayout = 0x200, kActuator = 0x201, kLscStatus = 0x260, kColourFilter = 0x13C9;
constexpr uint32_t kSerial = 0x213;
constexpr uint32_t kExtraCount = 0x7E0, kExtraStream = 0x7E1, kCounts = 0xE00, kStream = 0xE0B;
// Stands once in the packed table, ahead of the first pixel whose row is 2048 or more.
constexpr uint32_t kSeparator = 0xFFFFFF;
// Byte offsets into the NVM image, looked up by position: ModuleInfoGet names the entries by
// index, so their order is part of the layout. It does not follow the addresses: entry 2 is 0x203
// and entry 3 is 0x202.
constexpr uint16_t kMap[32] = {0x000, 0x201, 0x203, 0x202, 0x204, 0x205, 0x20A, 0x206, 0x207, 0x208, 0x209,
                               0x20B, 0x20E, 0x20F, 0x211, 0x213, 0x21E, 0x228, 0x239, 0x23A, 0x23C, 0x23E,
                               0x240, 0x244, 0x246, 0x247, 0x250, 0x251, 0x260, 0x4F7, 0x500, 0x640};

// Compares instead of subtracting, because the difference of two unsigned words need not fit the
// int that qsort expects.
int wordCompare(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Element 1 is the row and element 0 the column, so records sort row by row and then from left to
// right.
int recordCompare(const void* a, const void* b) {
    const auto* x = static_cast<const uint16_t*>(a);
    const auto* y = static_cast<const uint16_t*>(b);
    if (x[1] != y[1]) return x[1] < y[1] ? -1 : 1;
    return x[0] < y[0] ? -1 : x[0] > y[0] ? 1 : 0;
}

// The binned axis keeps two of every four lines.
int32_t binned(int32_t c) { return 2 * (c / 4) + ((c % 4 == 1 || c % 4 == 3) ? 1 : 0); }

}  // namespace

// ---- reading the image

uint32_t CImageSensorIMX414::NVMDataLoadFromSensor(uint32_t offset, uint32_t size) {
    // Reading the image power-cycles the sensor, which would end a running stream, and an image
    // from the host must not be overwritten. A skipped read returns 0 just as a completed one
    // does.
    if (mExternalNvm || mNvmLoaded || mStreaming) return 0;
    uint32_t arg0 = 0;
    if (CEnvironment::instance) CEnvironment::instance->BootArg(0, &arg0);
    PowerOff();
    PowerOn();
    BootSequence(0);
    for (const auto& w : {std::pair<uint16_t, uint8_t>{kLinkEnable, 0},
                          {kLinkReset, 0},
                          {kNvmEnable, 0},
                          {kNvmEcc, 0x29},
                          {kNvmPage, 0},
                          {kNvmControl, 1}})
        WriteByte(w.first, w.second);
    // A failed bus read leaves status at 0 and counts as not ready. The loop stops at the first
    // set bit 0 or after 20 tries, and the sequence goes on either way.
    for (uint32_t i = 0; i < kStatusReads; ++i) {
        uint8_t status = 0;
        if (ReadBytes(kNvmStatus, &status, 1) == 0 && (status & 1)) break;
        CLogger::Print("IMX414 Error NVM Read: StatByte: 0x%x, i=%d\n", status, static_cast<int>(i));
    }
    uint8_t header[4] = {};
    ReadBytes(kNvmData, header, 4);
    CLogger::Print("NVM Header %02x %02x %02x %02x eccReg = 0x%02x\n", header[0], header[1], header[2], header[3],
                   0x21);
    if (arg0 & 4) CLogger::Print("ECC_OFF camFWArg2 (414): 0x%x\n", arg0);
    WriteByte(kNvmControl, 1);
    ZIV_scheduler_pause(2000);
    // The image ends at 5120: an offset past it reads nothing rather than
    // wrapping the remaining length.
    if (offset >= kNvmImageBytes) return 0;
    // The offset is known to be below 5120 here, so the subtraction cannot wrap. Offset 5000 with
    // size 500 is cut to 120 bytes.
    if (size > kNvmImageBytes - offset) size = kNvmImageBytes - offset;
    ReadNvmRange(offset, size);
    // After the clipping, the size can equal the whole image only for offset 0. A partial read
    // leaves the flag false, so the next call reads again.
    mNvmLoaded = size == kNvmImageBytes;
    return 0;
}

// The paging is done by ReadSensorNvmRange. This method lends it the class's own register write
// and read as lambdas, with the page size, the window's data register and mNvm as the destination.
void CImageSensorIMX414::ReadNvmRange(uint32_t offset, uint32_t size) {
    ReadSensorNvmRange([this](uint16_t reg, uint8_t value) { WriteByte(reg, value); },
                       [this](uint16_t reg, uint8_t* out, size_t n) { return ReadBytes(reg, out, n); }, kNvmPage,
                       kNvmData, mNvm, offset, size);
}

// ---- module information

uint32_t CImageSensorIMX414::ModuleInfoGet(sCImageSensorModuleInfo*) {
    // Does nothing when the image is already loaded or came from the host. All the decoding below
    // works on mNvm as it then stands.
    NVMDataLoadFromSensor(0, kNvmBytes);
    // The mask drops bit 0, so layouts 0xF2 and 0xF3 both take the map. Any other layout logs five
    // bytes and leaves mNvmMap as it was.
    if ((mNvm[kLayout] & 0xFE) == 0xF2) {
        memcpy(mNvmMap, kMap, sizeof mNvmMap);
    } else {
        CLogger::Print("IMX414 NVM: 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x\n", mNvm[0x200], mNvm[0x201], mNvm[0x202],
                       mNvm[0x203], mNvm[0x204]);
    }
    sCImageSensorModuleInfo& m = mModuleInfo;
    m.config1 = mNvm[mNvmMap[2]] >> 3;  // the integrator's plant code
    m.config0 = mNvm[mNvmMap[2]];
    m.lensPresent = 1;
    m.lensId = mNvm[mNvmMap[6]] >> 5;
    m.irFilterPresent = 1;
    m.irFilterId = mNvm[mNvmMap[7]] >> 5;
    m.ledPresent = 1;
    m.ledId = 1;
    const uint8_t actuator = mNvm[mNvmMap[1]];
    // A zero map entry means the map was not filled in. Without this test, byte 0 of the image
    // would be taken for the actuator code.
    const bool focus = mNvmMap[1] != 0 && actuator == 0x12;
    m.focusPresent = focus;
    m.focusId = focus ? 0x57AF : 0;
    m.actuatorPresent = focus;
    m.actuatorId = focus ? mNvm[mNvmMap[10]] >> 5 : 0;
    if (mNvmMap[1] != 0 && actuator == 0x2E) m.ledPresent = 0;
    mCameraBuild = static_cast<uint16_t>(mNvm[mNvmMap[4]] << 8 | mNvm[mNvmMap[5]]);
    m.cameraBuild = mCameraBuild;
    m.driverCode = mCameraBuild != 0 ? 1 : 0;  // the camera build is there
    // The optical centre: the second block when its selector says so.
    const uint8_t* q = mNvm + ((mNvm[mNvmMap[26]] & 0x0F) ? mNvmMap[27] : mNvmMap[25]);
    // Each value is two bytes, high byte first, with the top nibble dropped, then multiplied by 8:
    // 0x01 0x2C is 300 and gives 2400. The largest, 4095 x 8 = 32760, still fits 16 bits.
    for (uint32_t i = 0; i < 4; ++i)
        mOpticalCentre[i] = static_cast<uint16_t>(((q[2 * i] & 0x0F) << 8 | q[2 * i + 1]) * 8);
    memcpy(m.sensorSerial, mNvm + mNvmMap[15], 7);
    m.sensorSerialSet = 1;
    char serial[18] = {};
    getSensorSerialNumString(serial, sizeof serial, mNvm + kSerial);
    memcpy(m.serial, serial, sizeof m.serial);
    // The low four bits of an ASCII digit are its value, so '7' (0x37) gives 7. The next field
    // joins two digits: '3' and '4' make 34.
    m.year = serial[3] & 0x0F;
    m.month = static_cast<uint16_t>((serial[4] & 0x0F) * 10 + (serial[5] & 0x0F));  // the build week
    m.day = serial[6] & 0x0F;
    LoadDefectTable();
    if (const sConnectivity* c = Connectivity()) mHsLevel = static_cast<int32_t>(c->hsOutputVoltage);
    // Bits 3 to 5 hold the filter type: a byte of 0x18 gives type 3 and process 5, while types 0
    // to 2 give process 4.
    const uint32_t filter = (mNvm[kColourFilter] >> 3) & 7;
    const uint32_t process = filter >= 3 ? 5 : 4;
    const uint8_t status = mNvm[kLscStatus];
    m.processCode = static_cast<uint8_t>(process);
    m.lscVersion = static_cast<uint8_t>(status >> 2);
    // The shading version sits above the two low bits, so 0x17 is the last status of version 5:
    // versions 0 to 5 select the second table and 6 onwards the main one. This must be settled
    // before ConfigTableSet.
    mSecondTable = status <= 0x17;
    ConfigTableSet(imx414cfg::ModeTable(mSecondTable), kModes, imx414cfg::kVersion);
    CLogger::Print("IMX414:colorFilterType = %d process = %d lsc %x\n", static_cast<int>(filter),
                   static_cast<int>(process), status >> 2);
    return 0;
}

// ---- defects: a big-endian bit stream of {x 12, y 12, direction b} per
// type, its counts at 0xE00-0xE0A (and the extra type's at 0x7E0)

void CImageSensorIMX414::GetDerivedDefect(uint8_t type, uint8_t k, uint8_t d, int16_t x, int16_t y, int16_t& outX,
                                          int16_t& outY) {
    SensorDerivedDefect(type, k, d, x, y, outX, outY);
}

void CImageSensorIMX414::LoadDefectTable() {
    // The decoder hands each pixel to the first lambda, which ignores the defect type and passes
    // y, the row, ahead of x. The second lambda logs a list that was cut short, and its flag tells
    // whether the records ran past the image.
    DecodeDefectStream(
        mNvm, kNvmImageBytes, {kCounts, kStream, kExtraCount, kExtraStream}, mDefects,
        [this](uint8_t, int16_t x, int16_t y) { mDefects.Add(y, x); },
        [this](bool overrun) {
            CLogger::Log("%s: defect list cut at %u pixels%s\n", Name(), mDefects.count,
                         overrun ? ": the records run past the image" : "");
        });
}

// Moves the decoded defects into one mode's output frame, then writes them as a packed table
// (info), as records, or both. Each output may be null. mWindowWords is a working buffer shared by
// all calls, so two calls must not overlap.
uint32_t CImageSensorIMX414::StaticDefectTableGet(uint32_t mode, sDefectTable* info, uint32_t* count,
                                                  uint16_t (*records)[5], uint32_t room) {
    // Cleared ahead of the mode check, so a refused mode leaves an empty result behind.
    if (count) *count = 0;
    if (info) *info = {};
    if (mode >= kModes) return 1;
    const imx414cfg::sCrop& w = imx414cfg::Crop(mode);
    const sCImageSensorConfig& m = Row(static_cast<int32_t>(mode));
    uint32_t words = 0, made = 0, inWindow = 0;
    for (uint32_t i = 0; i < mDefects.count; ++i) {
        // Defect positions count from array column 80 and row 60, while the crop counts from the
        // array's own corner. In mode 1, which starts at row 268, a defect in row 210 lands on
        // output row 210 - 268 + 60 = 2.
        int32_t v = mDefects.at[i].row - w.yStart + 60, u = mDefects.at[i].column - w.xStart + 80;
        // Must come before the binning: integer division truncates towards zero, so -1 would
        // become 0 and appear inside the window.
        if (u < 0 || v < 0) continue;
        // Columns 4, 5, 6 and 7 become 2, 3, 2 and 3, so two defects can fall on the same output
        // pixel.
        if (m.binH) u = binned(u);
        if (m.binV) v = binned(v);
        u -= w.digitalX;
        v -= w.digitalY;
        if (u < 0 || v < 0 || u >= m.width || v >= m.height) continue;
        // The row sits above the 13 column bits, so sorting the words gives raster order. Row 2,
        // column 5 is 2 x 8192 + 5 = 0x4005.
        const uint32_t word = (static_cast<uint32_t>(v) & 0x1FFF) << 13 | (static_cast<uint32_t>(u) & 0x1FFF);
        bool seen = false;
        // Drops pixels that coincide, whether listed twice or merged by binning.
        for (uint32_t j = 0; j < inWindow && !seen; ++j) seen = mWindowWords[j] == word;
        if (seen) continue;
        mWindowWords[inWindow++] = word;
        // A full record array does not end the loop, because the packed table still needs the
        // remaining pixels. The records kept are the first ones in list order, not the topmost,
        // since sorting comes later.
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
            // words equals i only until the separator is written, so it goes in once. Bit 24 of a
            // word is row bit 11: rows from 2048 on follow the separator and keep their low 24
            // bits, so row 2050 is stored as row 2. The buffer therefore needs one word more than
            // there are pixels.
            if (words == i && (mWindowWords[i] >> 24) != 0) dpc[words++] = kSeparator;
            dpc[words++] = mWindowWords[i] & 0xFFFFFF;
        }
        *info = {dpc, words * 4, words};
        // Has to follow the last store, so that the ISP finds the finished table in memory.
        ZIV_cache_clean(dpc, words * 4);
    }
    // The unit follows the outputs asked for: table words including the separator when info is
    // given, otherwise records written, and with neither the number of distinct pixels in the
    // window.
    if (count) *count = info ? words : records ? made : inWindow;
    return 0;
}

// ---- temperature: raw x 105 / 2047 - 10 degrees

float CImageSensorIMX414::SensorTemperatureReadTrigger() {
    uint8_t raw[2] = {};
    const uint8_t sub[2] = {kTempValue >> 8, kTempValue & 0xFF};
    // Without a bus, or when the read fails, the last temperature is returned again. A raw value
    // of 1024 gives about 42.5 degrees.
    if (mBus && mBus->Read(mAddress, sub, 2, raw, 2, 2) == 0)
        mTemperature = static_cast<float>(static_cast<double>(raw[0] << 8 | raw[1]) * 105.0 / 2047.0 - 10.0);
    return mTemperature;
}

// ---- lens shading

namespace {

constexpr float kLscX[15] = {0.01f,  0.04f,  0.092f, 0.173f, 0.255f, 0.337f, 0.418f, 0.5f,
                             0.582f, 0.663f, 0.745f, 0.827f, 0.908f, 0.96f,  0.99f};
constexpr float kLscY[11] = {0.01f, 0.05f, 0.133f, 0.255f, 0.378f, 0.5f, 0.623f, 0.745f, 0.868f, 0.95f, 0.99f};
// Four channels of 15 by 11 bytes make 660 (0x294), so the grid from 0x263 ends just below its
// checksum at 0x4F7.
constexpr uint32_t kLscGrid = 0x263, kLscChecksum = 0x4F7;

// The corners and edge columns of one channel pulled out by their inner
// neighbours, row by row, in 8 bits.
void extrapolateEdges(uint8_t* g) {
    auto at = [g](int row, int column) -> uint8_t& { return g[row * 15 + column]; };
    // Continues the slope outwards: an edge of 100 beside an inner value of 110 becomes 90.
    auto pull = [](uint8_t v, uint8_t inner) { return static_cast<uint8_t>(2 * v - inner); };
    // The inner values all come from columns 1 and 13 of rows 1 and 9, which no step writes, so
    // each pull works from an unchanged neighbour.
    for (int c : {0, 1, 13, 14}) at(0, c) = pull(at(0, c), at(1, c == 0 ? 1 : c == 14 ? 13 : c));
    for (int row : {1, 9}) {
        at(row, 0) = pull(at(row, 0), at(row, 1));
        at(row, 14) = pull(at(row, 14), at(row, 13));
    }
    for (int c : {0, 1}) at(10, c) = pull(at(10, c), at(9, 1));
    for (int c : {13, 14}) at(10, c) = pull(at(10, c), at(9, 13));
}

}  // namespace

void CImageSensorIMX414::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    if (columns) *columns = kLscColumns;
    if (rows) *rows = kLscRows;
    if (bytes) *bytes = kLscBytes;
}

void CImageSensorIMX414::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const {
    // Copied before the checks, so the caller has the stored bytes even when valid comes back as
    // 0.
    if (grid) memcpy(grid, mNvm + kLscGrid, kLscBytes);
    if (xs && ys) {
        memcpy(xs, kLscX, sizeof kLscX);
        memcpy(ys, kLscY, sizeof kLscY);
    }
    const uint8_t status = mNvm[kLscStatus];
    if ((status & 3) != 3) {
        if (valid) *valid = 0;
        return;
    }
    // Summed from mNvm and not from the caller's grid, so it works without a grid and the edge
    // correction cannot disturb it. Status, two bytes, grid and checksum must add up to 0 modulo
    // 256: a sum of 0xF0 needs a checksum of 0x10.
    uint8_t sum = static_cast<uint8_t>(status + mNvm[kLscStatus + 1] + mNvm[kLscStatus + 2]);
    for (uint32_t i = 0; i < kLscBytes; ++i) sum = static_cast<uint8_t>(sum + mNvm[kLscGrid + i]);
    // Changes the caller's copy alone. mNvm keeps the stored values, so repeated calls do not pull
    // the edges twice.
    if (grid && (status >> 2) == 1 && mNvm[kActuator] == 0x12)
        for (uint32_t ch = 0; ch < 4; ++ch) extrapolateEdges(grid + ch * kLscColumns * kLscRows);
    if (valid) *valid = static_cast<uint8_t>(mNvm[kLscChecksum] + sum) == 0;
}

// ---- black level

void CImageSensorIMX414::ReadBlackLevel(int32_t* avg, int32_t* sums, bool readFirst, bool readFour, bool readSums) {
    if (!avg || !sums) return;
    ReadSensorBlackLevel([this](uint16_t reg, uint8_t* out, size_t n) { return ReadBytes(reg, out, n); }, mDbgLevel,
                         "drivers/SENSOR/IMX414/CImageSensorIMX414",
                         {0x0400, 0x0404, "BlkAvg EV0 data clamped to +/-64 (color=%d read=%d)\n"}, avg, sums,
                         readFirst, readFour, readSums);
}

// The read changes nothing of the driver: the const slot may make it.
void CImageSensorIMX414::ReadBlackLevel(uint32_t* first, uint32_t* second) const {
    // Zeroed first, so entries the read does not fill are passed on as 0.
    int32_t avg[5] = {}, sums[5] = {};
    const_cast<CImageSensorIMX414*>(this)->ReadBlackLevel(avg, sums, true, true, true);
    BlackLevelWords(avg, first);
    BlackLevelWords(sums, second);
}

// The two registers take opposite values and are queued together ahead of a single Commit, whose
// result is returned.
uint32_t CImageSensorIMX414::BlackLevelClampEnable(bool on) {
    Queue(0x0180, on ? 0 : 1, 1);
    Queue(0x0181, on ? 1 : 0, 1);
    return Commit(0, false);
}
