/*
 * Drives an image sensor's registers over an SMBus controller and keeps the records that go with
 * it. Register lists go out as bursts built by shared helpers, either written directly or queued
 * and then triggered; Queue and Commit offer the same two steps for single registers. Both list
 * senders log their bursts in an event ring that EventDump prints. NVStorageInit copies validated
 * module data into mModuleInfo, while serial numbers are built and checked as base-34 text. The
 * bus may be null, so the methods that use it test mBus first. A simulated sensor also owns a core
 * that answers the streaming calls.
 */
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/sensor_core.h"

#include <string.h>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/camera_utils.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr uint32_t kSymbols = 34;
// Six, five and six digits for the three numbers of a serial. The terminating zero is not counted,
// so a buffer needs at least 18 bytes.
constexpr size_t kSerialChars = 17;
// Must stay the index of "I2C_Write" in EventDump's kTypes, which also picks the register and
// value print format by this number.
constexpr uint32_t kEventI2CWrite = 5;
constexpr uint32_t kFullRetries = 8, kFullWaitMs = 10, kRetireWaitUs = 2000;

int position(char c) {
    const char* p = strchr(kAlphabet, c);
    // strchr also finds the terminating zero of kAlphabet, so a zero character has to be ruled out
    // separately or it would come back as 34.
    return c && p ? static_cast<int>(p - kAlphabet) : -1;
}

// `digits` base-34 digits of v, most significant first; the leading one is
// the quotient by the top weight (it may exceed 33: then '?').
char* digits(char* out, uint32_t v, int count) {
    // Ends as 34^(count - 1). For six digits that is 45,435,424, so a 32-bit v can give a leading
    // quotient of up to 94, which has no symbol.
    uint32_t weight = 1;
    for (int i = 1; i < count; ++i) weight *= kSymbols;
    for (int i = 0; i < count; ++i, weight /= kSymbols) {
        const uint32_t d = v / weight;
        v %= weight;
        *out++ = d < kSymbols ? kAlphabet[d] : '?';
    }
    return out;
}

// The pairs from i on with consecutive registers, at most `max`.
size_t burstLength(const sSensorRegister* list, size_t i, size_t count, size_t max) {
    // Starts at 1, so the senders' loops move on by at least one pair per pass. The caller
    // guarantees i < count.
    size_t n = 1;
    while (i + n < count && n < max && list[i + n].reg == list[i + n - 1].reg + 1) ++n;
    return n;
}

// A burst's bus form: the first register big-endian, then the value bytes.
void burstBytes(uint8_t* out, const sSensorRegister* list, size_t n) {
    // Only the low byte of a pair's value reaches the bus. `out` needs room for 2 + n bytes.
    out[0] = static_cast<uint8_t>(list[0].reg >> 8);
    out[1] = static_cast<uint8_t>(list[0].reg);
    for (size_t k = 0; k < n; ++k) out[2 + k] = static_cast<uint8_t>(list[k].value);
}

// The top byte is cast before its shift because a promoted int could be shifted into its sign bit.
uint32_t be32(const uint8_t* b) { return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]; }

}  // namespace

CImageSensor::CImageSensor(const char* name, CObject* parent, void*, CSMBusController* bus, uint16_t address,
                           const void* moduleData, bool simulated)
    : CDeviceDriverPeripheral(name, parent, kDeviceIdNone, bus),
      mAddress(address),
      mModuleDevice(moduleData),
      mSimulated(simulated),
      mPixelClock(0),
      mInputClock(0),
      mLineLength(0),
      mReadoutValue(0),
      mFrameLength(0),
      mConfigs(nullptr),
      mConfigCount(0),
      mConfigVersion(0),
      mCurrentConfig(-1),
      mChargePump(0),
      mMipiCount(1),
      mMipiCurrent(0),
      mPixFreqCount(0),
      mPixFreqCurrent(0),
      mAgileCount(1),
      mAgileCurrent(0),
      mAgilePrevious(0),
      mInverseBinningGain(kUnity),
      mModeWord(1),
      mLimitWord(0x07FFFFFF),
      mModuleLoaded(false),
      mHdrRatioLimit(kUnity),
      mHdrRatio(kUnity),
      mHdrWB(0),
      mTemperature(0),
      mTestPatterns(0),
      mStatusByte(0),
      mSyncMode(0),
      mSyncParameter(0),
      mSyncFlag(0),
      mLinkConfig{},
      mCustom{},
      mCustomCount(0),
      mVirtualChannel(0xFFFFFFFF),
      mInformation{1},
      mStreamInfo{},
      mEvents{},
      mEventCount(0),
      mModuleInfo{},
      mLscSection(nullptr),
      mCore(nullptr) {
    // Without a simulated sensor mCore stays null, and the simulate and semaphore methods below
    // then do nothing.
    if (simulated) mCore = new CImageSensorDummyCore("fakeSensorCore", this);
}

// The controller's records come back only once its FIFO has run empty: a
// long list on a slow bus, or one sharing its bus with another chip's
// traffic, waits for that rather than losing the rest of the list.
namespace {
// Makes at most nine attempts: the first and kFullRetries more. Only eFull is retried; any other
// result returns at once, and an eFull that persists goes back to the caller. `send` runs again as
// it is, so the bytes it refers to must not change in between.
template <typename Send>
uint32_t whenRoom(CSMBusController* bus, Send send) {
    uint32_t err = send();
    for (uint32_t tries = 0; err == CSMBusController::eFull && tries < kFullRetries; ++tries) {
        bus->Wait(kFullWaitMs, 0);
        ZIV_scheduler_pause(kRetireWaitUs);
        err = send();
    }
    return err;
}
}  // namespace

// Bursts of consecutive registers: the last burst and any longer than 49
// go synchronously, the others through the write queue at once. A burst
// is at most what the controller takes in one write (its FIFO less the
// address, the two sub-address bytes and the stop), or the controller
// refuses a long run of consecutive registers whole.
uint32_t CImageSensor::sendSensorConfig(size_t count, const sSensorRegister* list) {
    // An empty list counts as success even without a bus; a non-empty one that cannot be sent
    // returns 1.
    if (!list || !mBus) return count ? 1 : 0;
    constexpr size_t kWriteBytes = CSMBusController::kFifoEntries - 2 - 2;
    constexpr size_t kRun = kBurst < kWriteBytes ? kBurst : kWriteBytes;
    uint8_t bytes[2 + kRun];
    const uint8_t* sub = bytes;
    const uint8_t* data = bytes + 2;
    for (size_t i = 0; i < count;) {
        const size_t n = burstLength(list, i, count, kRun);
        burstBytes(bytes, list + i, n);
        const bool last = i + n == count;
        // One event stands for the whole burst and holds just its first register and value.
        EventLog(kEventI2CWrite, list[i].reg, 0, list[i].value, 0);
        if (last || n > kSyncBurst) {
            const uint32_t err =
                whenRoom(mBus, [&] { return mBus->Write(mAddress, sub, 2, data, n, kSMBDefaultTimeout); });
            // Stops at the first failing burst. Those before it have already been handed to the
            // controller, so the sensor may hold part of the list.
            if (err) {
                CLogger::Print("Fail to write err %d\n", static_cast<int>(err));
                return err;
            }
        } else {
            uint32_t err =
                whenRoom(mBus, [&] { return mBus->EnqueueWrite(mAddress, sub, 2, data, n, kSMBDefaultTimeout); });
            if (err) {
                CLogger::Print("Fail to enqueue err %d, countburst %zu \n", static_cast<int>(err), n);
                return err;
            }
            // Trigger copies the bytes into the FIFO: the buffer is free after it.
            err = mBus->Trigger(false, eDeviceI2CUpdateOther, nullptr, nullptr, kSMBDefaultTimeout);
            if (err) {
                CLogger::Print("Fail to trigger err %d\n", static_cast<int>(err));
                return err;
            }
        }
        i += n;
    }
    return 0;
}

// Bursts of at most 50 consecutive registers, each queued and triggered;
// each burst's pairs are rewritten in place into its bus form (the
// big-endian sub-address, then the value bytes), which is what the queue
// sends from.
uint32_t CImageSensor::sendSensorConfigQueued(size_t count, sSensorRegister* list) {
    if (!list || !mBus) return count ? 1 : 0;
    for (size_t i = 0; i < count;) {
        const size_t n = burstLength(list, i, count, kQueuedBurst);
        uint8_t bus[2 + kQueuedBurst];
        // Built in a separate buffer because writing straight over the pairs would destroy
        // registers and values still to be read.
        burstBytes(bus, list + i, n);
        // Has to come before the memcpy below, which overwrites list[i].
        EventLog(kEventI2CWrite, list[i].reg, 0, list[i].value, 0);
        uint8_t* wire = reinterpret_cast<uint8_t*>(&list[i]);
        // The 2 + n bytes fit in the burst's own n pairs as long as a pair takes three bytes or
        // more, so the pairs of the next burst stay intact.
        memcpy(wire, bus, 2 + n);
        uint32_t err = mBus->EnqueueWrite(mAddress, wire, 2, wire + 2, n, kSMBDefaultTimeout);
        if (err) {
            CLogger::Print("EnqueueWrite fail. ret: %d\n", static_cast<int>(err));
            return err;
        }
        err = mBus->Trigger(false, eDeviceI2CUpdateOther, nullptr, nullptr, kSMBDefaultTimeout);
        if (err) {
            CLogger::Print("Trigger fail. ret: %d\n", static_cast<int>(err));
            return err;
        }
        i += n;
    }
    return 0;
}

// Converts a time to pixel clocks: 10,000 us at 100 MHz gives 1,000,000. Results beyond 32 bits
// are capped, and the result is 0 while mPixelClock still has its initial 0.
uint32_t CImageSensor::ExposureTimeUpdate(uint32_t microseconds) {
    // In 64 bits: 10,000 us at 100 MHz is 10^12 before the division.
    const uint64_t lines = static_cast<uint64_t>(microseconds) * mPixelClock / 1000000u;
    return ExposureUpdate(lines > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(lines));
}

// Only stores the pair; CustomSettingsProgram sends it. A register set twice takes two slots and
// the later value is written last.
uint32_t CImageSensor::CustomSettingsSet(uint16_t reg, uint16_t value) {
    if (mCustomCount >= kCustomSettings) {
        RUZ_ERR(__FILE__, "%s: custom setting %#x refused: %u stored already\n", Name(), reg, kCustomSettings);
        return 1;
    }
    mCustom[mCustomCount++] = {reg, value};
    return 0;
}

// Writes the stored pairs in the order they were added, using the low byte of each value. The
// table is kept, so another call writes them all again.
void CImageSensor::CustomSettingsProgram() {
    for (uint32_t i = 0; i < mCustomCount && mBus; ++i) {
        CLogger::Print("%s: sensor setting overwritten! address=%#x, value=%#x.\n", Name(), mCustom[i].reg,
                       mCustom[i].value);
        mBus->Write(mAddress, mCustom[i].reg, static_cast<uint8_t>(mCustom[i].value), kSMBDefaultTimeout);
    }
}

// Returns the number of bytes available from offset, cut at the end of the module data: with 256
// bytes, offset 250 and length 32 it returns 6. A null destination still triggers any load that is
// due.
uint32_t CImageSensor::NVMDataGet(uint32_t offset, uint8_t* destination, uint32_t length, bool reload) {
    if (!mModuleData || offset >= mModuleDataSize) return 0;
    // Compares with the remaining size rather than offset + length, which could wrap around.
    const uint32_t n = length < mModuleDataSize - offset ? length : mModuleDataSize - offset;
    if (reload || !mModuleLoaded) NVMDataLoadFromSensor(offset, n);
    if (destination) memcpy(destination, mModuleData + offset, n);
    return n;
}

// Spaces the points evenly with both ends included: five points from 0 to 1 lie at 0, 0.25, 0.5,
// 0.75 and 1. The caller provides room for nx and ny floats.
void CImageSensor::PerModuleComputeUniformLSCGridPos(uint32_t nx, uint32_t ny, float x0, float x1, float y0, float y1,
                                                     float* xs, float* ys) {
    if (!xs || !ys) return;
    // A grid of one point lies at its start (no step to divide by).
    for (uint32_t i = 0; i < nx; ++i)
        xs[i] = nx > 1 ? x0 + static_cast<float>(i) * (x1 - x0) / static_cast<float>(nx - 1) : x0;
    for (uint32_t j = 0; j < ny; ++j)
        ys[j] = ny > 1 ? y0 + static_cast<float>(j) * (y1 - y0) / static_cast<float>(ny - 1) : y0;
}

// Rounds down to whole lines but never below one: with a line length of 1000, 2500 gives 2000 and
// 400 gives 1000. While the line length is 0 the value passes through unchanged, which avoids a
// division by zero.
uint32_t CImageSensor::SensorShutterValueQuery(uint32_t value) const {
    if (mLineLength == 0) return value;
    const uint32_t lines = value / mLineLength;
    return (lines ? lines : 1) * mLineLength;
}

// The limit shrinks as minFrameRate grows: 7680 gives 33,333. A rate of 0 gives 0 instead of
// dividing by it.
uint32_t CImageSensor::MaxIntegrationTime(const sCImageSensorConfig& config) {
    return config.minFrameRate ? 256000000u / config.minFrameRate : 0;
}

// mEventCount counts all events and is not reduced modulo the ring size; EventDump needs the total
// to find the oldest record. Once the ring is full, the newest event replaces the oldest.
void CImageSensor::EventLog(uint32_t type, uint64_t value, uint32_t frame, uint64_t value2, uint64_t value3) {
    mEvents[mEventCount % kEventLogRecords] = {type, frame, value, value2, value3, 0};
    ++mEventCount;
}

// Works from the top bit down, starting at 0 with no final inversion. The single byte 0x01 yields
// the polynomial itself: seven shifts bring the bit to 0x80 and the eighth applies the XOR. Null
// or empty input gives 0.
uint8_t CImageSensor::ComputeCRC8(const uint8_t* bytes, size_t length, uint8_t polynomial) {
    uint8_t crc = 0;
    for (size_t i = 0; bytes && i < length; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ polynomial : crc << 1);
    }
    return crc;
}

// Returns 0 only if the 17th character, the last digit of c, is the right check symbol for the 16
// before it. With a = b = 0 and c = 65 the text ends in "1X": the 1 weighs 3, and 34 - 3 = 31 is
// X. On a mismatch the text stays filled in.
uint32_t CImageSensor::getSensorSerialNumString(char* text, size_t size, uint32_t a, uint32_t b, uint32_t c) {
    if (!text || size <= kSerialChars) {
        CLogger::Print("ERR: %s: SN size min 17 bytes", "getSensorSerialNumString");
        return 1;
    }
    // Supplies the terminating zero, since digits() writes none.
    memset(text, 0, size);
    char* p = digits(text, a, 6);
    p = digits(p, b, 5);
    digits(p, c, 6);
    uint32_t sum = 0;
    for (int i = 15; i >= 0; --i) {
        const int v = position(text[i]);
        if (v < 0) return 1;                                       // a '?' among the first 16
        sum += static_cast<uint32_t>(v) * ((i % 2) == 1 ? 3 : 1);  // the 16th, 14th, ... 2nd weigh 3
    }
    const uint32_t check = sum % kSymbols;
    // The check symbol brings the weighted sum to a multiple of 34. A remainder of 0 needs its own
    // case, because index 34 is the string's terminator.
    const char expected = check == 0 ? '0' : kAlphabet[kSymbols - check];
    return text[16] == expected ? 0 : 1;
}

// Reads 11 bytes, big-endian: four for a, three for b, four for c. The 24-bit b has a leading
// digit of at most 12, so it cannot produce a '?'.
uint32_t CImageSensor::getSensorSerialNumString(char* text, size_t size, const uint8_t* bytes) {
    if (!bytes) return 1;
    return getSensorSerialNumString(text, size, be32(bytes), bytes[4] * 65536u + bytes[5] * 256u + bytes[6],
                                    be32(bytes + 7));
}

// Without a parser the all-ones numbers overflow their leading digits to '?', so the call returns
// 1 although a large enough buffer still receives text.
uint32_t CImageSensor::getSensorSerialNumString(char* text, size_t size, CNVMParserBase* parser) {
    if (!parser) return getSensorSerialNumString(text, size, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    return getSensorSerialNumString(text, size, parser->GetBuildInfoVaskelSensor(), parser->GetBuildInfoAPS(),
                                    parser->GetBuildInfoFlex());
}

uint32_t CImageSensor::StreamingStartSimulate() { return mCore ? mCore->StreamingStart() : 0; }

uint32_t CImageSensor::StreamingStopSimulate() { return mCore ? mCore->StreamingStop() : 0; }

void CImageSensor::AttachSema(volatile unsigned long* a, volatile unsigned long* b, volatile unsigned long* c) {
    if (mCore) mCore->AttachSema(a, b, c);
}

// Each section is optional and used only if it validates; whatever is missing or out of range
// leaves the earlier value in place. Serial and color data are copied, but the lsc pointer is
// kept, so that object must outlive its use here.
void CImageSensor::NVStorageInit(CNVStorageSerialNumber* serial, CNVStorageColorCal* color, CNVStorageLscTable* lsc,
                                 CNVStorageSection* defects) {
    sCImageSensorModuleInfo& m = mModuleInfo;
    if (serial && serial->Validate()) {
        const int32_t id = serial->GetModuleID();
        if (id >= 1) m.moduleId = static_cast<uint32_t>(id);
        if (const char* text = serial->GetSerialNumString()) {
            // strncpy leaves a long string unterminated, hence the explicit zero on the next line.
            strncpy(m.serial, text, sizeof m.serial - 1);
            m.serial[sizeof m.serial - 1] = 0;
        }
        stDate date{};
        if (serial->GetDate(&date)) m.year = date.year, m.month = date.month, m.day = date.day;
        stModuleConfig config{};
        if (serial->GetModuleConfig(&config)) {
            m.config1 = config.bytes[1];
            m.lensId = config.bytes[2];
            m.irFilterId = config.bytes[4];
            m.config6 = config.bytes[6];
            m.config0 = config.bytes[0];
            m.lensPresent = 1;
        }
        const int32_t revision = serial->GetNVMRevision();
        if (revision >= 1) m.nvmRevision = static_cast<uint32_t>(revision);
    }
    if (color && color->Validate()) {
        const int32_t mode = color->GetMode();
        // The mode doubles as the row index into colorCal, so other values must not get past this
        // test.
        if (mode == 0 || mode == 1) {
            m.colorCalMode = static_cast<uint8_t>(mode);
            const uint32_t shift = color->GetScaleFactor();
            // The order fixes the columns of colorCal. Each positive value is scaled by a left
            // shift: 300 with a factor of 4 is stored as 4800.
            const int32_t values[4] = {color->GetRgA(), color->GetBgA(), color->GetRgD50(), color->GetBgD50()};
            for (int i = 0; i < 4; ++i)
                if (values[i] > 0 && shift < 16) m.colorCal[mode][i] = static_cast<uint16_t>(values[i] << shift);
        }
    }
    if (lsc && lsc->Validate()) mLscSection = lsc;
    (void)defects;  // the defect table changes nothing in the sensor
}

// Prints the surviving events from oldest to newest, numbered by their place in the full count.
// With `dma` set only type 7 is shown; otherwise type 0 is shown at any debug level and the rest
// only from kDbgLevelWarning up.
void CImageSensor::EventDump(bool dma) const {
    static const char* const kTypes[] = {"RVSync",      "FVSync",    "DmaDone",  "SourceGo",
                                         "Misc_Signal", "I2C_Write", "I2C_Misc", "Dma_Cfg"};
    if (mEventCount == 0) {
        CLogger::Print("    No events issued so far.\n");
        return;
    }
    const uint32_t n = mEventCount < kEventLogRecords ? mEventCount : kEventLogRecords;
    const uint32_t hz = IspTimestampFrequency();
    auto seconds = [hz](uint64_t ticks) { return hz ? static_cast<double>(ticks) / hz : 0.0; };
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t index = mEventCount - n + k;
        const sEvent& e = mEvents[index % kEventLogRecords];
        const char* type = e.type < 8 ? kTypes[e.type] : "?";
        if (dma) {
            if (e.type == 7)
                CLogger::Print("%s -%d: %s] \t-> DmaBase:0x%llx Addr: 0x%llx ts: [%f] fc= %d\n", Name(),
                               static_cast<int>(index), type, static_cast<unsigned long long>(e.value2),
                               static_cast<unsigned long long>(e.value3), seconds(e.value), static_cast<int>(e.frame));
            continue;
        }
        if (e.type != 0 && mDbgLevel < kDbgLevelWarning) continue;
        // For these types `value` holds a register rather than a timestamp, so no time is printed.
        if (e.type == 5 || e.type == 6)
            CLogger::Print("%s -%d: [%s] \t-> reg: %#04x, value: %d, %#04x\n", Name(), static_cast<int>(index), type,
                           static_cast<unsigned>(e.value), static_cast<int>(e.value2), static_cast<unsigned>(e.value2));
        else
            CLogger::Print("%s -%d:     [%s] \t->         ts: [%f] fc= %d\n", Name(), static_cast<int>(index), type,
                           seconds(e.value), static_cast<int>(e.frame));
    }
}

void CImageSensor::WriteByte(uint16_t reg, uint8_t value) {
    if (mBus) mBus->Write(mAddress, reg, value, kSMBDefaultTimeout);
}

// Differs from WriteByte only in the type of `value` passed on, so the parameter's width matters.
void CImageSensor::WriteWord(uint16_t reg, uint16_t value) {
    if (mBus) mBus->Write(mAddress, reg, value, kSMBDefaultTimeout);
}

// Sends the register big-endian, as burstBytes does. Without a bus it returns 1 and leaves `out`
// untouched.
uint32_t CImageSensor::ReadBytes(uint16_t reg, uint8_t* out, size_t n) {
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return mBus ? mBus->Read(mAddress, sub, 2, out, n, kSMBDefaultTimeout) : 1;
}

// Puts a write in the controller's queue without triggering it; Commit does that, so it has to
// follow.
void CImageSensor::Queue(uint16_t reg, uint32_t value, size_t bytes) {
    if (mBus) mBus->EnqueueQuickWrite(mAddress, reg, 2, value, bytes, kSMBDefaultTimeout);
}

uint32_t CImageSensor::Commit(uint32_t type, bool timed) {
    return mBus ? mBus->Trigger(timed, static_cast<eDeviceI2CUpdateType>(type), nullptr, nullptr, kSMBDefaultTimeout)
                : 1;
}
