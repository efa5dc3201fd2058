#include "camera/device/smbus_bridge.h"

#include "camera/device/spmi_controller.h"
#include "camera/device/system_configurator.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

namespace {
constexpr uint8_t kRunning = 1, kPaused = 3;
constexpr uint8_t kWatermarkValues[4] = {0xBD, 0x3D, 0x7D, 0x7D};
constexpr uint8_t kIdCheckOff = 3;
constexpr uint16_t kManual = 0x17, kLastInt = 0x1A, kEnd = 0x1D, kNackInfo0 = 0x15, kCmdFifo = 0xE0, kReadFifo = 0xE2;
constexpr uint16_t kEvent = 0x3400;
constexpr uint8_t kSkip[2] = {0x1D, 0x4D}, kReadFlush[2] = {0x2D, 0x8D};
constexpr size_t kFifoBytes[2] = {191, 63};  // one write into the command FIFO
constexpr uint32_t kDefaultMs = 10, kAttempts = 5, kPollUs = 1000;
const char* const kPrio[2] = {"LP", "HP"};

uint32_t priorityOf(uint32_t p) { return p <= CSMBusControllerVorodBridge::kHP ? p : CSMBusControllerVorodBridge::kLP; }
}  // namespace

CSMBusControllerVorodBridge::CSMBusControllerVorodBridge(const char* name, CObject* parent, uint8_t sib, uint8_t spmi,
                                                         uint32_t)
    : CSMBusController(name, parent),
      mSib(sib),
      mSpmi(CSystemConfigurator::instance ? CSystemConfigurator::instance->SpmiInstanceGet(spmi) : nullptr) {
    if (!CResourcePool::instance) return;
    for (auto*& l : mApiLock) l = CResourcePool::instance->Acquire();
}

CSMBusControllerVorodBridge::~CSMBusControllerVorodBridge() {
    for (auto* l : mApiLock)
        if (l && CResourcePool::instance) CResourcePool::instance->Return(l);
}

uint32_t CSMBusControllerVorodBridge::SibWrite(uint16_t offset, const uint8_t* data, size_t n) {
    return VorodSpmiWrite(mSpmi, static_cast<uint16_t>(kSibBase + kSibStride * mSib + offset), data, n);
}

uint32_t CSMBusControllerVorodBridge::SibRead(uint16_t offset, uint8_t* data, size_t n) {
    return VorodSpmiRead(mSpmi, static_cast<uint16_t>(kSibBase + kSibStride * mSib + offset), data, n);
}

void CSMBusControllerVorodBridge::SetSMBRegisters(uint32_t, bool) {
    SibWrite(kWatermarks, kWatermarkValues, sizeof kWatermarkValues);
    SibWrite(kIdCheck, &kIdCheckOff, 1);
    SibWrite(kControl, &kRunning, 1);
}

uint32_t CSMBusControllerVorodBridge::Reset() {
    Flush(kLP);
    Flush(kHP);
    return SibWrite(kControl, &kRunning, 1) ? 1 : 0;
}

// ---- commands

size_t CSMBusControllerVorodBridge::Encode(const Transfer& t, uint8_t id, uint8_t* out) const {
    const uint8_t head = static_cast<uint8_t>(id << 4 | 0x02), addr = static_cast<uint8_t>(t.address << 1);
    size_t n = 0;
    if (t.data) {
        if (t.subLength + t.length > 0xFF) return 0;
        out[n++] = head | 1;
        out[n++] = static_cast<uint8_t>(t.subLength + t.length);
        out[n++] = addr;
        for (size_t i = 0; i < t.subLength; ++i) out[n++] = t.sub[i];
        for (size_t i = 0; i < t.length; ++i) out[n++] = t.data[i];
        return n;
    }
    const uint8_t combined = t.subLength ? 0x04 : 0;
    if (t.subLength) {
        out[n++] = head | combined;
        out[n++] = static_cast<uint8_t>(t.subLength);
        out[n++] = addr;
        for (size_t i = 0; i < t.subLength; ++i) out[n++] = t.sub[i];
    }
    out[n++] = head | combined | 1;
    out[n++] = static_cast<uint8_t>(t.length);
    out[n++] = addr | 1;
    return n;
}

size_t CSMBusControllerVorodBridgeB0::Encode(const Transfer& t, uint8_t id, uint8_t* out) const {
    constexpr size_t kMaxField = 64;  // a 6-bit length less one
    const uint8_t head = static_cast<uint8_t>(id << 2 | 0x02), addr = static_cast<uint8_t>(t.address << 1);
    size_t n = 0;
    if (t.data) {
        const size_t total = t.subLength + t.length;
        if (total == 0 || total > kMaxField) return 0;
        out[n++] = head | 1;
        out[n++] = static_cast<uint8_t>((total - 1) & 0x3F);
        out[n++] = addr;
        for (size_t i = 0; i < t.subLength; ++i) out[n++] = t.sub[i];
        for (size_t i = 0; i < t.length; ++i) out[n++] = t.data[i];
        return n;
    }
    if (t.length > kMaxField) return 0;
    if (t.subLength) {
        out[n++] = head;
        out[n++] = static_cast<uint8_t>(0x40 | ((t.subLength - 1) & 0x3F));
        out[n++] = addr;
        for (size_t i = 0; i < t.subLength; ++i) out[n++] = t.sub[i];
    }
    out[n++] = head | 1;
    out[n++] = static_cast<uint8_t>((t.length - 1) & 0x3F);
    out[n++] = addr | 1;
    return n;
}

// ---- synchronous transfers

uint32_t CSMBusControllerVorodBridge::Synchronous(const Transfer& t, uint32_t timeoutMs, uint32_t priority) {
    const uint32_t p = priorityOf(priority);
    if (!mSpmi || t.subLength > kMaxSubAddress || (t.subLength && !t.sub) || (t.length && !(t.data || t.buffer)))
        return 1;
    if (!t.data && (t.length == 0 || t.length > kMaxRead)) return 1;
    if (timeoutMs == kSMBDefaultTimeout) timeoutMs = kDefaultMs;
    CScopedLock hold(mApiLock[p]);
    uint32_t result = 2;
    for (uint32_t attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt > 1 && result == 2)
            CLogger::Log("%s: wr (%#02x, %zu B) fail, retry %u\n", Name(), t.address, t.length, attempt);
        result = Attempt(t, timeoutMs, p);
        if (result != 2) return result;
    }
    CLogger::Log("    %s:%s Over RETRYCOUNT\n", Name(), t.data ? "WriteInternal" : "ReadInternal");
    return result;
}

uint32_t CSMBusControllerVorodBridge::Attempt(const Transfer& t, uint32_t timeoutMs, uint32_t p) {
    uint8_t command[3 + 0xFF + kMaxSubAddress + 3];
    const uint8_t id = static_cast<uint8_t>((mLastId[p] + 1) & mIdMask);
    const size_t n = Encode(t, id, command);
    if (n == 0 || n > kFifoBytes[p]) {
        CLogger::Error("ERR: ", __FILE__, __LINE__, "%s: %s Size %zu B greater than %s max %zu B\n", Name(),
                       "CmdFifoFill", n, kPrio[p], kFifoBytes[p]);
        return 1;
    }
    mLastId[p] = id;
    const uint8_t zero = 0;
    if (uint32_t st = SibWrite(static_cast<uint16_t>(kEnd + p), &zero, 1)) return st;
    // The FIFO is one register: every byte goes to the same address.
    for (size_t i = 0; i < n; ++i)
        if (uint32_t st = SibWrite(static_cast<uint16_t>(kCmdFifo + p), &command[i], 1)) {
            CLogger::Error("ERR: ", __FILE__, __LINE__, "%s: %s SPMI wr %zu B fail\n", Name(), "CmdFifoFill", n);
            return st;
        }
    const uint32_t polls = timeoutMs ? timeoutMs : 1;
    for (uint32_t i = 0; i <= polls; ++i) {
        const uint32_t r = Poll(t, id, p);
        if (r != 2) return r;
        if (i < polls) ZIV_scheduler_pause(kPollUs);
    }
    CLogger::Log("%s:%s %s (%#02x) %ums TO\n", Name(), t.data ? "WriteInternal" : "ReadInternal", kPrio[p],
                 t.address, timeoutMs);
    Flush(p);
    return 2;
}

uint32_t CSMBusControllerVorodBridge::Poll(const Transfer& t, uint8_t id, uint32_t p) {
    uint8_t end = 0, last = 0, event = 0;
    if (!SibRead(static_cast<uint16_t>(kEnd + p), &end, 1) && end == 1) {
        const uint8_t zero = 0;
        SibWrite(static_cast<uint16_t>(kEnd + p), &zero, 1);
        if (!SibRead(static_cast<uint16_t>(kLastInt + p), &last, 1) && ((last ^ id) & mIdMask) == 0) {
            for (size_t i = 0; !t.data && i < t.length; ++i)
                if (uint32_t st = SibRead(static_cast<uint16_t>(kReadFifo + p), &t.buffer[i], 1)) {
                    CLogger::Error("ERR: ", __FILE__, __LINE__, "%s: %s SPMI rd %zu B fail\n", Name(),
                                   "ReadFifoDrain", t.length);
                    return st;
                }
            return 0;
        }
    }
    if (!VorodSpmiRead(mSpmi, kEvent, &event, 1) && (event & (1u << mSib))) return NackRecover(p, !t.data);
    return 2;
}

// 1 when the NACK is this priority's (skipped, the event cleared); 2 when
// it belongs to the other priority, whose poll takes it.
uint32_t CSMBusControllerVorodBridge::NackRecover(uint32_t p, bool read) {
    uint8_t info[2] = {};
    if (SibRead(kNackInfo0, info, 2)) return 2;
    const bool valid = info[0] & 0x80;
    if (valid && (info[1] >> 7) != p) return 2;
    if (valid) {
        if (SibWrite(kManual, &kSkip[p], 1))
            CLogger::Error("ERR: ", __FILE__, __LINE__, "%s: %s FIFO ctrl skip cmd failed, %#02x\n", Name(),
                           "NackProcess", kSkip[p]);
        if (read) SibWrite(kManual, &kReadFlush[p], 1);
    } else {
        CLogger::Error("ERR: ", __FILE__, __LINE__, "%s: %s EVENT %#02x, INFO %#02x, Invalid NACK!\n", Name(),
                       "NackProcess", 1u << mSib, info[0]);
    }
    const uint8_t clear = static_cast<uint8_t>(1u << mSib);
    if (VorodSpmiWrite(mSpmi, kEvent, &clear, 1))
        CLogger::Error("ERR: ", __FILE__, __LINE__, "%s: %s SIB_%u EVENT clear failed\n", Name(), "NackProcess",
                       unsigned{mSib});
    return valid ? 1 : 2;
}

// Drops what the chip still holds for the priority: pause, skip, resume.
void CSMBusControllerVorodBridge::Flush(uint32_t p) {
    mLastId[p] = 0;
    if (SibWrite(kControl, &kPaused, 1)) {
        CLogger::Error("ERR: ", __FILE__, __LINE__, "%s: %s: SIB pause failed\n", Name(), "QueueFlush");
    } else if (SibWrite(kManual, &kSkip[p], 1)) {
        CLogger::Error("ERR: ", __FILE__, __LINE__, "%s: MAN_FIFO_CTRL write failed\n", Name());
    }
    if (SibWrite(kControl, &kRunning, 1))
        CLogger::Error("ERR: ", __FILE__, __LINE__, "%s: %s: SIB unpause failed\n", Name(), "QueueFlush");
}

// ---- the public forms

uint32_t CSMBusControllerVorodBridge::Read(uint16_t address, const uint8_t* sub, size_t subLength, uint8_t* buffer,
                                           size_t length, uint32_t timeoutMs) {
    return Synchronous({address, sub, subLength, nullptr, buffer, length}, timeoutMs, kLP);
}

uint32_t CSMBusControllerVorodBridge::ReadWithPriority(uint16_t address, const uint8_t* sub, size_t subLength,
                                                       uint8_t* buffer, size_t length, uint32_t timeoutMs,
                                                       uint32_t priority) {
    return Synchronous({address, sub, subLength, nullptr, buffer, length}, timeoutMs, priority);
}

uint32_t CSMBusControllerVorodBridge::Write(uint16_t address, const uint8_t* sub, size_t subLength,
                                            const uint8_t* data, size_t length, uint32_t timeoutMs) {
    static const uint8_t kNone = 0;
    return Synchronous({address, sub, subLength, data ? data : &kNone, nullptr, data ? length : 0}, timeoutMs, kLP);
}

uint32_t CSMBusControllerVorodBridge::WriteWithPriority(uint16_t address, const uint8_t* sub, size_t subLength,
                                                        const uint8_t* data, size_t length, uint32_t timeoutMs,
                                                        uint32_t priority) {
    static const uint8_t kNone = 0;
    return Synchronous({address, sub, subLength, data ? data : &kNone, nullptr, data ? length : 0}, timeoutMs,
                       priority);
}

namespace {
template <typename T>
void bigEndian(uint16_t reg, T value, uint8_t* sub, uint8_t* data) {
    sub[0] = static_cast<uint8_t>(reg >> 8);
    sub[1] = static_cast<uint8_t>(reg);
    for (size_t i = 0; i < sizeof(T); ++i) data[i] = static_cast<uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
}
}  // namespace

uint32_t CSMBusControllerVorodBridge::Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t priority) {
    uint8_t sub[2], data[1];
    bigEndian(reg, value, sub, data);
    return Synchronous({address, sub, 2, data, nullptr, sizeof data}, kDefaultMs, priority);
}

uint32_t CSMBusControllerVorodBridge::Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t priority) {
    uint8_t sub[2], data[2];
    bigEndian(reg, value, sub, data);
    return Synchronous({address, sub, 2, data, nullptr, sizeof data}, kDefaultMs, priority);
}

uint32_t CSMBusControllerVorodBridge::Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t priority) {
    uint8_t sub[2], data[4];
    bigEndian(reg, value, sub, data);
    return Synchronous({address, sub, 2, data, nullptr, sizeof data}, kDefaultMs, priority);
}
