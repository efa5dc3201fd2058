#include "camera/hardware/sensors/sensor_secure_boot.h"

#include <string.h>

#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {
constexpr uint32_t kHeaderBytes = 32, kStatePolls = 101;
constexpr uint16_t kKeyRegister = 0x1240, kStatus = 0x1300, kSensorKey = 0x1380, kSensorKey2 = 0x13C0;

uint32_t word(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Entries of 3 bytes: the register big-endian, then the value.
uint32_t convert(const uint8_t* section, uint32_t bytes, sSensorRegister* out) {
    const uint32_t n = bytes / 3;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = {static_cast<uint16_t>(section[3 * i] << 8 | section[3 * i + 1]), section[3 * i + 2]};
    return n;
}

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

// The main timer manager's period value; it keeps none here.
uint32_t timerPeriod() { return 0; }

}  // namespace

// (10000 x entries + 500000) / the period value: no pause rather than a
// division by 0.
void CSensorSecureBoot::Settle(uint32_t entries) {
    if (const uint32_t period = timerPeriod()) pauseMs((entries * 10000u + 500000u) / period);
}

CSensorSecureBoot::CSensorSecureBoot(const char* name, const char* source, const uint8_t* defaultKey,
                                     uint32_t clockPauseMs, const sLines& lines)
    : mName(name),
      mSource(source),
      mDefaultKey(defaultKey),
      mClockPauseMs(clockPauseMs),
      mLines(lines),
      mLock{},
      mClock(nullptr),
      mCert(nullptr),
      mPatch(nullptr),
      mVtPatch(nullptr),
      mClockCount(0),
      mCertCount(0),
      mPatchCount(0),
      mVtPatchCount(0),
      mTotal(0),
      mHostBuffer(nullptr),
      mHostKeySet(false),
      mSensorKeyValid(false),
      mHostKey{},
      mSensorKey{},
      mBootSeqAddress(0) {
    ruzMutexInit(&mLock);
}

CSensorSecureBoot::~CSensorSecureBoot() { _ruzFree(mHostBuffer); }

void CSensorSecureBoot::ClockListSet(const sSensorRegister* list, uint32_t count) {
    mClock = list;
    mClockCount = list ? count : 0;
}

void CSensorSecureBoot::CertificateSet(const sSensorRegister* list, uint32_t count) {
    mCert = list;
    mCertCount = list ? count : 0;
}

void CSensorSecureBoot::PatchesClear() {
    mPatch = mVtPatch = nullptr;
    mPatchCount = mVtPatchCount = 0;
}

void CSensorSecureBoot::KeyBlock(sSensorRegister* out) const {
    const uint8_t* key = mHostKeySet ? mHostKey : mDefaultKey;
    for (uint16_t i = 0; i < kKeyBytes; ++i)
        out[i] = {static_cast<uint16_t>(kKeyRegister + i), static_cast<uint16_t>(key ? key[i] : 0)};
    out[kKeyBytes] = {0x1103, 1};
    out[kKeyBytes + 1] = {0x1113, 1};
}

uint32_t CSensorSecureBoot::Upload(const void* blob, uint32_t length, bool provisioned, int dbgLevel, const char* who) {
    if (mHostBuffer) {
        if (dbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", mSource, mLines.uploaded, "boot sequence already uploaded.\n");
        return 1;
    }
    const auto* b = static_cast<const uint8_t*>(blob);
    if (!b || length < kHeaderBytes) {
        CLogger::Print("%s: boot sequence of %u bytes has no header\n", who, length);
        return 1;
    }
    const uint32_t s1 = word(b + 4), s2 = word(b + 8), s3 = word(b + 12);
    // The sections are read as the header announces them: they must lie
    // inside the blob.
    if (uint64_t{s1} + s2 + s3 > length - kHeaderBytes) {
        CLogger::Print("%s: boot sequence of %u bytes announces %llu\n", who, length,
                       static_cast<unsigned long long>(uint64_t{s1} + s2 + s3 + kHeaderBytes));
        return 1;
    }
    if (!provisioned && dbgLevel >= kDbgLevelWarning)
        CLogger::Error("WRN: ", mSource, mLines.nonProvisioned, "attempt to secure boot a non-provisioned sensor!\n");
    const uint32_t entries = s1 / 3 + s2 / 3 + s3 / 3 + kKeyBlockWrites;
    mHostBuffer = static_cast<sSensorRegister*>(_ruzCalloc(entries, sizeof(sSensorRegister)));
    if (!mHostBuffer) return 1;
    sSensorRegister* at = mHostBuffer;
    mCert = at;
    mCertCount = convert(b + kHeaderBytes, s1, at);
    at += mCertCount;
    mPatch = at;
    mPatchCount = convert(b + kHeaderBytes + s1, s2, at);
    // The patch's closing pair moves behind the key block.
    if (s2 >= 6 && provisioned) {
        if (mPatchCount && at[mPatchCount - 1].reg == 0x1113) --mPatchCount;
        if (mPatchCount && at[mPatchCount - 1].reg == 0x1103) --mPatchCount;
        KeyBlock(at + mPatchCount);
        mPatchCount += kKeyBlockWrites;
    }
    at += mPatchCount;
    mVtPatch = at;
    mVtPatchCount = convert(b + kHeaderBytes + s1 + s2, s3, at);
    mTotal = mClockCount + mCertCount + mPatchCount + mVtPatchCount;
    return 0;
}

uint32_t CSensorSecureBoot::KeySet(const uint8_t* key, uint32_t keyLength, uint64_t address) {
    if (key && keyLength == kKeyBytes) {
        memcpy(mHostKey, key, kKeyBytes);
        mHostKeySet = true;
    }
    if (address) mBootSeqAddress = address;
    return 0;
}

uint32_t CSensorSecureBoot::KeyGet(uint8_t* out, uint32_t outLength, uint8_t* extra, uint32_t extraLength,
                                   bool provisioned, int dbgLevel) const {
    if (extra) memset(extra, 0, extraLength);
    if (!out || outLength < kKeyBytes || !provisioned || !mSensorKeyValid) {
        if (out) memset(out, 0, outLength);
        if (dbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", mSource, mLines.notAvailable, "PublicKeyGet: Not Available. %d %d %d\n",
                           static_cast<int>(outLength), static_cast<int>(provisioned),
                           static_cast<int>(mSensorKeyValid));
        return 0;
    }
    const uint32_t n = outLength >= kSensorKeyBytes ? kSensorKeyBytes : kKeyBytes;
    memcpy(out, mSensorKey, n);
    return n;
}

bool CSensorSecureBoot::Run(CPort& port, uint32_t flags, bool provisioned, int dbgLevel) {
    ruzMutexGet(&mLock);
    bool ok = false;
    if (provisioned && (!mHostBuffer || mTotal == 0)) {
        if (dbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", mSource, mLines.noSequence, "%s: no boot sequence available! %016llx\n", mName,
                           static_cast<unsigned long long>(port.BootStateGet()));
    } else {
        IspTracePoint(ktrace::kMordenBootseqStart);
        ok = Booted(port.BootStateGet(), provisioned) || SendLists(port, flags, provisioned, dbgLevel);
    }
    IspTracePoint(ktrace::kMordenBootseqDone);
    ruzMutexGive(&mLock);
    return ok;
}

bool CSensorSecureBoot::SendLists(CPort& port, uint32_t flags, bool provisioned, int dbgLevel) {
    const struct {
        const sSensorRegister* list;
        uint32_t count;
    } lists[4] = {{mClock, mClockCount}, {mCert, mCertCount}, {mPatch, mPatchCount}, {mVtPatch, mVtPatchCount}};
    for (int i = 0; i < 4; ++i) {
        if (!lists[i].list || !lists[i].count) continue;
        port.BootListSend(lists[i].list, lists[i].count);
        Settle(lists[i].count);
        if (i == 0) pauseMs(mClockPauseMs);
    }
    if (!provisioned) {
        pauseMs(20);
        return true;
    }
    bool ok = false;
    uint64_t state = 0;
    for (uint32_t i = 0; i < kStatePolls && !ok; ++i) {
        pauseMs(10);
        state = port.BootStateGet();
        ok = Booted(state, provisioned);
    }
    if ((ok || mKeysAfterTimeout) && !(flags & 2))
        mSensorKeyValid = port.BootRead(kSensorKey, mSensorKey, 64) && port.BootRead(kSensorKey2, mSensorKey + 64, 64);
    if (!ok && dbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", mSource, mLines.timeout, "%s timeout! %016llx\n", mName,
                       static_cast<unsigned long long>(state));
    return ok;
}

void CSensorSecureBoot::PrintLists() const {
    const struct {
        const char* title;
        const sSensorRegister* list;
        uint32_t count;
    } lists[4] = {{"\nClk: %d\n", mClock, mClockCount},
                  {"\nCert: %d\n", mCert, mCertCount},
                  {"\nPatch: %d\n", mPatch, mPatchCount},
                  {"\nvtPatch: %d\n", mVtPatch, mVtPatchCount}};
    for (const auto& l : lists) {
        CLogger::Print(l.title, static_cast<int>(l.count));
        for (uint32_t i = 0; l.list && i < l.count; ++i) {
            CLogger::Print("  %04x: %x\n", l.list[i].reg, l.list[i].value);
            pauseMs(1);
        }
    }
    CLogger::Print("\ndone.\n");
}

void CSensorSecureBoot::PrintStatusRegisters(CPort& port) {
    uint8_t dump[128] = {};
    port.BootRead(kStatus, dump, 61);
    CLogger::Print("\nstatus dump:\n");
    auto rows = [&](uint16_t base, int count) {
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = dump + 8 * i;
            CLogger::Print("%04x : %02x %02x %02x %02x %02x %02x %02x %02x\n", base + 8 * i, p[0], p[1], p[2], p[3],
                           p[4], p[5], p[6], p[7]);
            if (i % 4 == 3) pauseMs(5);
        }
    };
    rows(kStatus, 8);
    memset(dump, 0, sizeof dump);
    port.BootRead(kSensorKey2, dump + 64, 64);
    port.BootRead(kSensorKey, dump, 64);
    rows(kSensorKey, 16);
}

void CSensorSecureBoot::PrintIdAndKeys(const uint8_t* id, bool provisioned, int dbgLevel) const {
    CLogger::Print("    UID: %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n\n", id[0], id[1], id[2],
                   id[3], id[4], id[5], id[6], id[7], id[8], id[9], id[10], id[11], id[12], id[13], id[14], id[15]);
    uint8_t key[kSensorKeyBytes] = {};
    KeyGet(key, sizeof key, nullptr, 0, provisioned, dbgLevel);
    CLogger::Print("%s: AkG Keys:\n", mName);
    for (int row = 0; row < 8; ++row) {
        const uint8_t* k = key + 16 * row;
        CLogger::Print("    0x%04x: %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x\n",
                       16 * row, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10], k[11], k[12], k[13],
                       k[14], k[15]);
    }
}
