// The bridged masters' synchronous and asynchronous transfers, bus clock,
// pad drive, debug commands and report; the B0 revision's command format.
#include <string.h>

#include "camera/foundation/device/smbus_bridge.h"
#include "camera/foundation/device/spmi_controller.h"
#include "arch/cpu.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

#define SMB_ERR(...)                                                     \
    do {                                                                 \
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR(__FILE__, __VA_ARGS__); \
    } while (0)

namespace {
constexpr uint32_t kDefaultMs = 10, kAttempts = 5, kB0Chunk = 64;
constexpr uint16_t kManual = 0x17, kTransferEnd = 0x1D, kReadOccupancy = 0x13, kConfig0 = 0x09, kConfig2 = 0x0B;
constexpr uint16_t kTestKey = 0x9001, kTestExit = 0x9000;
// The chip's test-mode access code.
constexpr uint8_t kTestCode[4] = {'T', 'E', 'S', 'T'};
constexpr uint8_t kReadFlush[2] = {0x2D, 0x8D};
constexpr uint32_t kDumpCode = 0xCA1B;  // "0xNL7H": debug level 30
const char* const kPrioName[2] = {"LP", "HP"};

struct sSpeed {
    uint32_t hz;
    uint8_t config[5];
};
constexpr sSpeed kSpeeds[] = {{100000, {0x5A, 0x5A, 0x3A, 0x3B, 0xBA}},
                              {400000, {0x15, 0x19, 0x16, 0x3D, 0x66}},
                              {1000000, {0x08, 0x0A, 0x05, 0x37, 0x44}}};

double seconds() { return static_cast<double>(ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0)) / 24000000.0; }
double msSince(uint64_t start) {
    return static_cast<double>(ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0) - start) / 24000.0;
}

}  // namespace

// ---- synchronous transfers

uint32_t CSMBusControllerVorodBridge::WaitDone(uint32_t p, uint32_t timeoutMs, uint16_t address, uint32_t sub,
                                               const char* who, uint64_t start) {
    const uint32_t ms = timeoutMs ? timeoutMs : 1;
    if (ZIV_semaphore_wait_timeout(&mPrio[p].done, int64_t{ms} * 1000) == ZIV_ST_OK) return 0;
    CLogger::Log("%s:%s %s TS: %f delta: %.2fms (%#02x, %#04x) %ums TO\n", Name(), who, kPrioName[p], seconds(),
                 msSince(start), unsigned{address}, sub, ms);
    QueueFlush(p);
    return 2;
}

// One synchronous request (`t` a template of it); `last` false sends
// without waiting (a B0 chunk that does not end its write).
uint32_t CSMBusControllerVorodBridge::Synchronous(const sSMBRequest& t, uint32_t timeoutMs, uint32_t p, bool last) {
    sPriority& q = mPrio[p];
    const uint64_t start = ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0);
    const bool read = t.op & 1;
    const char* who = read ? "ReadInternal" : "WriteInternal";
    const uint32_t sub = SubAddrGet(t.sub, t.subLength);
    uint32_t result = 1;
    for (uint32_t attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt > 1 && result == 2)
            CLogger::Log("%s: TS: %f wr (%#02x, %#04x, %zu B) fail, retry %u\n", Name(), seconds(), unsigned{t.address},
                         sub, t.length, attempt);
        uint32_t st = EnqueueOps(t.op, t.address, t.sub, 0, t.subLength, t.data, t.buffer, 0, t.length, false, p);
        if (st) {
            result = st;
            continue;
        }
        if (!last) {
            st = Trigger(false, eDeviceI2CUpdateOther, nullptr, nullptr, p);
            if (st == 0) return 0;
            CLogger::Log("Fail to trigger err %u remainDataLen %zu\n", st, t.length);
            result = st;
            continue;
        }
        while (ZIV_semaphore_try(&q.done) == ZIV_ST_OK) {}
        st = Trigger(false, eDeviceI2CUpdateOther, SemaHandle(&q.done), nullptr, p);
        if (st) {
            result = st;
            continue;
        }
        if (WaitDone(p, timeoutMs, t.address, sub, who, start)) {
            QueueTraceUpdate(0, nullptr);
            result = 2;
            continue;
        }
        if (q.status == 1) return 0;
        if (read) {
            uint8_t left = 1;
            uint32_t tries = 0;
            for (; tries < 10 && left; ++tries) {
                SibWrite8(kManual, kReadFlush[p]);
                if (SibRead(static_cast<uint16_t>(kReadOccupancy + p), &left, 1)) left = 1;
                if (left) ZIV_scheduler_pause(1000);
            }
            if (left) CLogger::Log("%s: %s Read FIFO flush fail after %u tries\n", Name(), who, tries);
        }
        return 1;
    }
    CLogger::Log("    %s:%s Over RETRYCOUNT\n", Name(), who);
    return result;
}

uint32_t CSMBusControllerVorodBridge::ReadInternal(uint16_t address, const uint8_t* sub, size_t subLength,
                                                   uint8_t* buffer, size_t length, uint32_t timeoutMs,
                                                   uint32_t priority) {
    if (timeoutMs == kSMBDefaultTimeout) timeoutMs = kDefaultMs;
    const uint32_t p = PriorityOf(priority);
    // B0's length field has six bits.
    if (length == 0 || length > kMaxRead || !buffer || (mIdMask == 63 && length > kB0Chunk)) return 1;
    CScopedLock api(mPrio[p].api);
    sSMBRequest t{};
    t.op = 1;
    t.address = address;
    t.sub = sub;
    t.subLength = subLength;
    t.buffer = buffer;
    t.length = length;
    return Synchronous(t, timeoutMs, p, true);
}

uint32_t CSMBusControllerVorodBridge::WriteInternal(uint16_t address, const uint8_t* sub, size_t subLength, uint32_t,
                                                    const uint8_t* data, size_t length, uint32_t timeoutMs,
                                                    uint32_t priority) {
    if (timeoutMs == kSMBDefaultTimeout) timeoutMs = kDefaultMs;
    const uint32_t p = PriorityOf(priority);
    CScopedLock api(mPrio[p].api);
    sSMBRequest t{};
    t.op = 2;
    t.address = address;
    t.sub = sub;
    t.subLength = subLength;
    t.data = data;
    t.length = length;
    return Synchronous(t, timeoutMs, p, true);
}

uint32_t CSMBusControllerVorodBridgeB0::WriteInternal(uint16_t address, const uint8_t* sub, size_t subLength,
                                                      uint32_t step, const uint8_t* data, size_t length,
                                                      uint32_t timeoutMs, uint32_t priority) {
    if (timeoutMs == kSMBDefaultTimeout) timeoutMs = kDefaultMs;
    const uint32_t p = PriorityOf(priority);
    if (length == 0) return 0;
    if (subLength > kMaxSubAddress || (subLength && !sub) || !data) return 1;
    if (step == 0) step = 1;
    const size_t most = subLength ? ((kB0Chunk - subLength) / subLength) * subLength : kB0Chunk;
    for (size_t done = 0; done < length;) {
        CScopedLock api(mPrio[p].api);
        const size_t n = length - done < most ? length - done : most;
        uint8_t chunkSub[kMaxSubAddress] = {};
        if (subLength && SubAddrOffset(sub, chunkSub, subLength, static_cast<uint32_t>(done / step))) return 1;
        sSMBRequest t{};
        t.op = 2;
        t.address = address;
        t.sub = chunkSub;
        t.subLength = subLength;
        t.data = data + done;
        t.length = n;
        const bool last = done + n == length;
        const uint32_t st = Synchronous(t, timeoutMs, p, last);
        if (st || last) return st;
        done += n;
    }
    return 0;
}

// ---- the public forms

uint32_t CSMBusControllerVorodBridge::Read(uint16_t address, const uint8_t* sub, size_t subLength, uint8_t* buffer,
                                           size_t length, uint32_t timeoutMs) {
    return ReadInternal(address, sub, subLength, buffer, length, timeoutMs, mDefaultPriority);
}

uint32_t CSMBusControllerVorodBridge::ReadWithPriority(uint16_t address, const uint8_t* sub, size_t subLength,
                                                       uint8_t* buffer, size_t length, uint32_t timeoutMs,
                                                       uint32_t priority) {
    return ReadInternal(address, sub, subLength, buffer, length, timeoutMs, priority);
}

uint32_t CSMBusControllerVorodBridge::Write(uint16_t address, const uint8_t* sub, size_t subLength, const uint8_t* data,
                                            size_t length, uint32_t timeoutMs) {
    return WriteInternal(address, sub, subLength, 1, data, length, timeoutMs, mDefaultPriority);
}

uint32_t CSMBusControllerVorodBridge::WriteWithRegisterStepSize(uint16_t address, const uint8_t* sub, size_t subLength,
                                                                uint32_t step, const uint8_t* data, size_t length,
                                                                uint32_t timeoutMs) {
    return WriteInternal(address, sub, subLength, step, data, length, timeoutMs, mDefaultPriority);
}

uint32_t CSMBusControllerVorodBridge::WriteWithPriority(uint16_t address, const uint8_t* sub, size_t subLength,
                                                        const uint8_t* data, size_t length, uint32_t timeoutMs,
                                                        uint32_t priority) {
    return WriteInternal(address, sub, subLength, 1, data, length, timeoutMs, priority);
}

uint32_t CSMBusControllerVorodBridge::Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t priority) {
    uint8_t sub[2], data[1];
    RegisterValueBytes(reg, value, sub, data);
    return WriteInternal(address, sub, 2, 1, data, sizeof data, kDefaultMs, priority);
}

uint32_t CSMBusControllerVorodBridge::Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t priority) {
    uint8_t sub[2], data[2];
    RegisterValueBytes(reg, value, sub, data);
    return WriteInternal(address, sub, 2, 1, data, sizeof data, kDefaultMs, priority);
}

uint32_t CSMBusControllerVorodBridge::Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t priority) {
    uint8_t sub[2], data[4];
    RegisterValueBytes(reg, value, sub, data);
    return WriteInternal(address, sub, 2, 1, data, sizeof data, kDefaultMs, priority);
}

uint32_t CSMBusControllerVorodBridge::ReadAsync(uint16_t address, const uint8_t* sub, size_t subLength, uint8_t* buffer,
                                                size_t length, volatile unsigned long* done, uint32_t* status,
                                                uint32_t priority) {
    const uint32_t p = PriorityOf(priority);
    if (length > kMaxRead || length == 0 || (mIdMask == 63 && length > kB0Chunk)) return 1;
    CScopedLock api(mPrio[p].api);
    const uint32_t st = EnqueueOps(1, address, sub, 0, subLength, nullptr, buffer, 0, length, false, p);
    return st ? st : Trigger(false, eDeviceI2CUpdateOther, done, status, p);
}

uint32_t CSMBusControllerVorodBridge::Wait(uint32_t tries, uint32_t priority) {
    const uint32_t p = priority == kLP ? kLP : kHP;
    bool seen = false;
    {
        CScopedLock api(mPrio[p].api);
        for (uint32_t i = 0; i < (tries ? tries : 1) && !seen; ++i) {
            uint8_t end = 0;
            seen = SibRead(static_cast<uint16_t>(kTransferEnd + p), &end, 1) == 0 && end == 1;
            if (seen) SibWrite8(static_cast<uint16_t>(kTransferEnd + p), 0);
            else if (i + 1 < tries) ZIV_scheduler_pause(1000);
        }
    }
    if (!seen) return 1;
    XenProcess(p);
    return 0;
}

// ---- bus clock, pads, test mode

uint32_t CSMBusControllerVorodBridge::TestModeEnable(bool on) {
    if (on) return VorodSpmiWrite(Spmi(), kTestKey, kTestCode, sizeof kTestCode);
    const uint8_t zero = 0;
    return VorodSpmiWrite(Spmi(), kTestExit, &zero, 1);
}

uint32_t CSMBusControllerVorodBridge::SetOutputClockFrequency(uint32_t hz) {
    const sSpeed* speed = nullptr;
    for (const sSpeed& s : kSpeeds)
        if (s.hz == hz) speed = &s;
    if (!speed) {
        SMB_ERR("%s: %s Unsupported I2C speed %d\n", Name(), "SetOutputClockFrequency", static_cast<int>(hz));
        return 1;
    }
    if (uint32_t st = TestModeEnable(true)) {
        SMB_ERR("%s: %s Fail to enable test mode, err %d\n", Name(), "SetOutputClockFrequency", static_cast<int>(st));
        return st;
    }
    for (unsigned i = 0; i < 5; ++i)
        if (uint32_t st = SibWrite8(static_cast<uint16_t>(kConfig2 + i), speed->config[i])) {
            SMB_ERR("%s: %s Write SIB%u_I2C_CONFIG%u failed, %#02x\n", Name(), "SetOutputClockFrequency",
                    unsigned{Sib()}, 2 + i, unsigned{speed->config[i]});
            TestModeEnable(false);
            return st;
        }
    mBusHz = hz;
    if (uint32_t st = TestModeEnable(false))
        SMB_ERR("%s: %s Fail to disable test mode, err %d\n", Name(), "SetOutputClockFrequency", static_cast<int>(st));
    return 0;
}

namespace {
struct sDriveCode {
    uint32_t microamps;
    uint8_t code;
};
constexpr sDriveCode kSclBase[] = {{500, 2}, {1000, 1}, {2000, 0}, {4000, 3}};
constexpr sDriveCode kSclB0[] = {{1000, 1}, {1500, 2}, {2000, 0}, {4000, 3}};
constexpr sDriveCode kSda[] = {{2000, 0}, {4000, 1}, {6000, 2}, {8000, 3}};

// The pad code of `ua`; -1 when the column has none.
template <size_t N>
int driveCode(const sDriveCode (&table)[N], uint32_t ua) {
    for (const sDriveCode& d : table)
        if (d.microamps == ua) return d.code;
    return -1;
}
}  // namespace

uint8_t CSMBusControllerVorodBridge::DriveCodeOrZero(int code, uint32_t ua, const char* who) {
    if (code >= 0) return static_cast<uint8_t>(code);
    SMB_ERR("%s: %s Unsupported DS %u\n", Name(), who, ua);
    return 0;
}

uint8_t CSMBusControllerVorodBridge::SclDrvStrengthRegVal(uint32_t ua) {
    return DriveCodeOrZero(driveCode(kSclBase, ua), ua, "SclDrvStrengthRegVal");
}

uint8_t CSMBusControllerVorodBridgeB0::SclDrvStrengthRegVal(uint32_t ua) {
    return DriveCodeOrZero(driveCode(kSclB0, ua), ua, "SclDrvStrengthRegVal");
}

uint8_t CSMBusControllerVorodBridge::SdaDrvStrengthRegVal(uint32_t ua) {
    return DriveCodeOrZero(driveCode(kSda, ua), ua, "SdaDrvStrengthRegVal");
}

uint32_t CSMBusControllerVorodBridge::SetOutputDriveStrength(uint32_t ua) {
    CLogger::Log("%s:%s: driveStrength: %u uA\n", Name(), "SetOutputDriveStrength", ua);
    uint32_t st = TestModeEnable(true);
    if (st) {
        SMB_ERR("%s: %s Fail to enable test mode, err %d\n", Name(), "SetOutputDriveStrength", static_cast<int>(st));
        return st;
    }
    uint8_t pads[2] = {};
    const uint8_t codes[2] = {SclDrvStrengthRegVal(ua), SdaDrvStrengthRegVal(ua)};
    for (unsigned i = 0; i < 2 && !st; ++i) {
        st = SibRead(static_cast<uint16_t>(kConfig0 + i), &pads[i], 1);
        if (st) {
            SMB_ERR("%s: %s Read SIB%u_I2C_CONFIG%u failed\n", Name(), "SetOutputDriveStrength", unsigned{Sib()}, i);
            break;
        }
        pads[i] = static_cast<uint8_t>((pads[i] & 0xF3) | (codes[i] & 3) << 2);
        st = SibWrite8(static_cast<uint16_t>(kConfig0 + i), pads[i]);
        if (st)
            SMB_ERR("%s: %s Write SIB%u_I2C_CONFIG%u failed, %#02x\n", Name(), "SetOutputDriveStrength",
                    unsigned{Sib()}, i, unsigned{pads[i]});
    }
    TestModeEnable(false);
    return st;
}

// ---- debug commands and report

namespace {
void help(RuzOutputter out, const char* name) {
    out("%s: %s Help [param] [arg1] [arg2] [arg3]\n", name, "SpecialFn");
    out("    [0] [0] [0] [0]: Print help\n");
    out("    [0] [0] [-] [-]: Clear I2C dump addresses\n");
    out("    [0] [-] [-] [0xNL7H]: Set dbgLevel to WRN + 10\n");
    out("    [0] [addrs] [-] [-]: Set I2C dump addresses in 8 bits, upto 8 addrs\n");
    out("                         addrs MSB set dump reads MSB unset dumps writes\n");
    out("    [1] [0xdeadbeef] [-] [-]: Dump I2C traffic\n");
}
}  // namespace

unsigned long long CSMBusControllerVorodBridge::SpecialFn(unsigned long long param, unsigned long long a1,
                                                          unsigned long long a2, unsigned long long a3) {
    const RuzOutputter out = Out();
    if (param != 0) {
        out("  i2cDumpAddrs = %llx, %d\n", static_cast<unsigned long long>(mDumpAddrs), mDbgLevel);
        return 0;
    }
    if (a1 == 0) {
        if (a2 == 0 && a3 == 0) help(out, Name());
        mDumpAddrs = 0;
        return 0;
    }
    if (a3 == kDumpCode) mDbgLevel = 30;
    while (!(a1 & 0xFF00000000000000ull)) a1 <<= 8;
    mDumpAddrs = a1;
    out("  i2cDumpAddrs = %llx, %d\n", static_cast<unsigned long long>(mDumpAddrs), mDbgLevel);
    return 0;
}

void CSMBusControllerVorodBridge::Info() const {
    CSMBusController::Info();
    const RuzOutputter out = Out();
    if (!out) return;
    help(out, Name());
    out("  errDetected = %d\n", static_cast<int>(mErrors));
    out("  Default priority = %s\n", mDefaultPriority <= kHP ? kPrioName[mDefaultPriority] : "INVALID");
    out("  LP requeust queue size = %d\n", static_cast<int>(mPrio[kLP].request.count));
    out("  HP requeust queue size = %d\n", static_cast<int>(mPrio[kHP].request.count));
    out("  LP trigger queue size = %d\n", static_cast<int>(mPrio[kLP].trigger.count));
    out("  HP trigger queue size = %d\n", static_cast<int>(mPrio[kHP].trigger.count));
    out("  LP Request pool avalibility = %d\n", static_cast<int>(PoolFree(kLP)));
    out("  HP Request pool avalibility = %d\n", static_cast<int>(PoolFree(kHP)));
}

// ---- B0

CSMBusControllerVorodBridgeB0::CSMBusControllerVorodBridgeB0(const char* name, CObject* parent, uint8_t sib,
                                                             uint8_t spmi, uint32_t priority)
    : CSMBusControllerVorodBridge(name, parent, sib, spmi, priority) {
    mIdMask = 63;
    mDefaultPriority = kLP;
}

CSMBusControllerVorodBridgeB0::CSMBusControllerVorodBridgeB0(const char* name, CObject* parent, uint8_t sib,
                                                             CSpmiController* spmi, uint32_t priority)
    : CSMBusControllerVorodBridge(name, parent, sib, spmi, priority) {
    mIdMask = 63;
    mDefaultPriority = kLP;
}

uint32_t CSMBusControllerVorodBridgeB0::SendWriteOps(sSMBRequest& r) {
    const size_t total = r.subLength + r.length;
    if (total == 0 || total > kB0Chunk) {  // the length field holds 1-64
        SMB_ERR("%s: %s fail to write %zu B header to cmd FIFO\n", Name(), "SendWriteOps", total + 3);
        return 1;
    }
    uint8_t c[3 + kB0Chunk];
    c[0] = static_cast<uint8_t>((r.id & mIdMask) << 2 | r.interrupt | 0x02);
    c[1] = static_cast<uint8_t>((total - 1) & 0x3F);
    c[2] = static_cast<uint8_t>(r.address << 1);
    if (mDbgLevel > kDbgLevelTransfers && !r.quick) DBG_LOG_S_WRI(r.sub, r.subLength, r.data, r.length, r.address);
    const size_t n = 3 + CommandBytes(r, c + 3, kB0Chunk);
    const uint32_t st = CmdFifoFill(c, n, r.priority, true);
    if (st) SMB_ERR("%s: %s fail to write %zu B header to cmd FIFO\n", Name(), "SendWriteOps", n);
    return st;
}

uint32_t CSMBusControllerVorodBridgeB0::SendReadOps(sSMBRequest& r) {
    if (r.length == 0 || r.length > kB0Chunk) return 1;
    uint8_t c[3 + kMaxSubAddress + 3];
    const uint8_t id = static_cast<uint8_t>((r.id & mIdMask) << 2), addr = static_cast<uint8_t>(r.address << 1);
    size_t n = 0;
    if (r.subLength) {
        c[n++] = id | 0x02;
        c[n++] = static_cast<uint8_t>(0x40 | ((r.subLength - 1) & 0x3F));
        c[n++] = addr;
        n += CommandBytes(r, c + n, r.subLength);
    }
    c[n++] = static_cast<uint8_t>(id | r.interrupt | 0x02);
    c[n++] = static_cast<uint8_t>((r.length - 1) & 0x3F);
    c[n++] = addr | 1;
    const uint32_t st = CmdFifoFill(c, n, r.priority, true);
    if (st) SMB_ERR("%s: %s fail to write %zu B header to cmd FIFO\n", Name(), "SendReadOps", n);
    return st;
}

void CSMBusControllerVorodBridgeB0::XenProcess(uint32_t p) {
    // B0 reads the id under the queue lock.
    CScopedLock hold(mPrio[p].queue);
    CSMBusControllerVorodBridge::XenProcess(p);
}

uint8_t CSMBusControllerVorodBridgeB0::CmdFifoOccupancyGet(uint32_t p) {
    if (p != kLP) return CSMBusControllerVorodBridge::CmdFifoOccupancyGet(p);
    uint8_t v = 0;
    return SibRead(0x11, &v, 1) ? 0 : v;
}
