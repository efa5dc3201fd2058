// The authenticated boot: the clock list, the host's certificate and patch
// streams (the patch with the key block on a provisioned part), then the
// part's state word until it reports the boot done, and its public key.
#include <string.h>

#include "camera/device/isp_utils.h"
#include "camera/device/camera_utils.h"
#include "camera/device/smbus_controller.h"
#include "camera/sensors/imx414/image_sensor_imx414.h"
#include "camera/sensors/imx414/imx414_regs.h"
#include "camera/sensors/imx414/imx414_settings.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx414reg;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX414/CImageSensorIMX414";
constexpr int kErrorLevel = 10, kWarnLevel = 20;
constexpr uint32_t kHeaderBytes = 32, kStatePolls = 101;
constexpr uint32_t kTraceBootStart = 433, kTraceBootDone = 434;
constexpr uint16_t kState = 0x1300, kStateTail = 0x3013, kSensorKey = 0x1380;

uint32_t word(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

// Entries of 3 bytes: the register big-endian, then the value.
uint32_t convert(const uint8_t* section, uint32_t bytes, sSensorRegister* out) {
    const uint32_t n = bytes / 3;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = {static_cast<uint16_t>(section[3 * i] << 8 | section[3 * i + 1]), section[3 * i + 2]};
    return n;
}

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

}  // namespace

uint32_t CImageSensorIMX414::SecureBootSeqSet(const void* blob, uint32_t length) {
    if (mHostBootBuffer) {
        if (mDbgLevel >= kErrorLevel) CLogger::Error("ERR: ", kSource, 3937, "boot sequence already uploaded.\n");
        return 1;
    }
    const auto* b = static_cast<const uint8_t*>(blob);
    if (!b || length < kHeaderBytes) return 1;
    const uint32_t s1 = word(b + 4), s2 = word(b + 8), s3 = word(b + 12);
    // The sections are read as the header announces them: they must lie
    // inside the blob.
    if (uint64_t{s1} + s2 + s3 > length - kHeaderBytes) {
        CLogger::Print("%s: boot sequence of %u bytes announces %llu\n", Name(), length,
                       static_cast<unsigned long long>(uint64_t{s1} + s2 + s3 + kHeaderBytes));
        return 1;
    }
    if (!mBootRequired && mDbgLevel >= kWarnLevel)
        CLogger::Error("WRN: ", kSource, 3943, "attempt to secure boot a non-provisioned sensor!\n");
    const uint32_t entries = s1 / 3 + s2 / 3 + s3 / 3 + imx414cfg::kKeyBlockWrites;
    mHostBootBuffer = static_cast<sSensorRegister*>(_ruzCalloc(entries, sizeof(sSensorRegister)));
    if (!mHostBootBuffer) return 1;
    mBootEntryTotal = mClkCount;
    sSensorRegister* at = mHostBootBuffer;
    mCertList = at;
    mCertCount = convert(b + kHeaderBytes, s1, at);
    at += mCertCount;
    mPatchList = at;
    mPatchCount = convert(b + kHeaderBytes + s1, s2, at);
    if (s2 >= 6 && mBootRequired) {
        if (mPatchCount && at[mPatchCount - 1].reg == 0x1113) --mPatchCount;
        if (mPatchCount && at[mPatchCount - 1].reg == 0x1103) --mPatchCount;
        imx414cfg::KeyBlock(at + mPatchCount, mHostPublicKeySet ? mHostPublicKey : nullptr);
        mPatchCount += imx414cfg::kKeyBlockWrites;
    }
    at += mPatchCount;
    mVtPatchList = at;
    mVtPatchCount = convert(b + kHeaderBytes + s1 + s2, s3, at);
    mBootEntryTotal += mCertCount + mPatchCount + mVtPatchCount;
    return 0;
}

uint32_t CImageSensorIMX414::PublicKeySet(const uint8_t* key, uint32_t keyLength, uint64_t address) {
    if (key && keyLength == sizeof mHostPublicKey) {
        memcpy(mHostPublicKey, key, sizeof mHostPublicKey);
        mHostPublicKeySet = true;
    }
    if (address) mBootSeqAddress = address;
    return 0;
}

uint32_t CImageSensorIMX414::PublicKeyGet(uint8_t* out, uint32_t outLength, uint8_t* extra, uint32_t extraLength) {
    if (extra) memset(extra, 0, extraLength);
    if (!out || outLength < 64 || !mBootRequired || !mSensorPublicKeyValid) {
        if (out) memset(out, 0, outLength);
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 4084, "PublicKeyGet: Not Available. %d %d %d\n", static_cast<int>(outLength),
                           static_cast<int>(mBootRequired), static_cast<int>(mSensorPublicKeyValid));
        return 0;
    }
    const uint32_t n = outLength >= 128 ? 128 : 64;
    memcpy(out, mSensorPublicKey, n);
    return n;
}

uint64_t CImageSensorIMX414::GetSensorState() {
    uint8_t s[12] = {}, t[4] = {};
    ReadBytes(kState, s, sizeof s);
    ReadBytes(kStateTail, t, sizeof t);
    return uint64_t{s[3]} << 56 | uint64_t{s[7]} << 48 | uint64_t{s[11]} << 40 | uint64_t{t[0]} << 24 |
           uint64_t{t[1]} << 16 | uint64_t{t[2]} << 8 | t[3];
}

bool CImageSensorIMX414::Booted(uint64_t state) const {
    const uint64_t want = mBootRequired ? kBootedProvisioned : kBootedPlain;
    return (state & want) == want;
}

// The settle pause is (10000 x entries + 500000) / the main timer's tick
// rate; that manager keeps no rate (it is 0), so no pause is taken rather
// than a division by 0.
void CImageSensorIMX414::SettlePause(uint32_t) {}

void CImageSensorIMX414::SensorConfigUpdate(const sSensorRegister* list, uint32_t count) {
    sendSensorConfig(count, list);
    SettlePause(count);
}

uint32_t CImageSensorIMX414::BootSequence(uint32_t flags) {
    const unsigned long long t0 = IspTimeCodeGet();
    if (!mBus) return 1;
    ruzMutexGet(&mBootLock);
    bool ok = false;
    if (mBootRequired && (!mHostBootBuffer || mBootEntryTotal == 0)) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 3759, "IMX414: no boot sequence available! %016llx\n",
                           static_cast<unsigned long long>(GetSensorState()));
    } else {
        IspTracePoint(kTraceBootStart);
        if (Booted(GetSensorState())) {
            ok = true;
        } else {
            const struct {
                const sSensorRegister* list;
                uint32_t count;
            } lists[4] = {{mClkList, mClkCount}, {mCertList, mCertCount}, {mPatchList, mPatchCount},
                          {mVtPatchList, mVtPatchCount}};
            for (int i = 0; i < 4; ++i) {
                if (!lists[i].list || !lists[i].count) continue;
                SensorConfigUpdate(lists[i].list, lists[i].count);
                if (i == 0) pauseMs(20);
            }
            if (mBootRequired) {
                uint64_t state = 0;
                for (uint32_t i = 0; i < kStatePolls && !ok; ++i) {
                    pauseMs(10);
                    state = GetSensorState();
                    ok = Booted(state);
                }
                if (ok && !(flags & 2)) {
                    mSensorPublicKeyValid = ReadBytes(kSensorKey, mSensorPublicKey, 64) == 0 &&
                                            ReadBytes(kSensorKey + 64, mSensorPublicKey + 64, 64) == 0;
                }
                if (!ok && mDbgLevel >= kErrorLevel)
                    CLogger::Error("ERR: ", kSource, 3820, "IMX414 timeout! %016llx\n",
                                   static_cast<unsigned long long>(state));
            } else {
                pauseMs(20);
                ok = true;
            }
        }
    }
    IspTracePoint(kTraceBootDone);
    ruzMutexGive(&mBootLock);
    const uint32_t hz = IspTimestampFrequency();
    const unsigned long long us = hz ? (IspTimeCodeGet() - t0) * 1000000ull / hz : 0;
    CLogger::Print("IMX414 bootseq syscfg %016llx tm %llu\n", static_cast<unsigned long long>(GetSensorState()), us);
    mStreaming = false;
    if (!ok) StatusRegistersDump();
    return ok ? 1 : 0;
}

void CImageSensorIMX414::StatusRegistersDump() {
    const int level = mDbgLevel;
    mDbgLevel = 255;
    GetSensorState();
    mDbgLevel = level;
    memset(mStatusDump, 0, sizeof mStatusDump);
    ReadBytes(kState, mStatusDump, 61);
    CLogger::Print("\nstatus dump:\n");
    auto lines = [&](uint16_t base, int count) {
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = mStatusDump + 8 * i;
            CLogger::Print("%04x : %02x %02x %02x %02x %02x %02x %02x %02x\n", base + 8 * i, p[0], p[1], p[2], p[3],
                           p[4], p[5], p[6], p[7]);
            if (i % 4 == 3) pauseMs(5);
        }
    };
    lines(kState, 8);
    memset(mStatusDump, 0, sizeof mStatusDump);
    ReadBytes(kSensorKey + 64, mStatusDump + 64, 64);
    ReadBytes(kSensorKey, mStatusDump, 64);
    lines(kSensorKey, 16);
}

unsigned long long CImageSensorIMX414::SpecialFn(unsigned long long command, unsigned long long, unsigned long long,
                                                 unsigned long long) {
    if (command == 0) {
        const struct {
            const char* title;
            const sSensorRegister* list;
            uint32_t count;
        } lists[4] = {{"\nClk: %d\n", mClkList, mClkCount}, {"\nCert: %d\n", mCertList, mCertCount},
                      {"\nPatch: %d\n", mPatchList, mPatchCount}, {"\nvtPatch: %d\n", mVtPatchList, mVtPatchCount}};
        for (const auto& l : lists) {
            CLogger::Print(l.title, static_cast<int>(l.count));
            for (uint32_t i = 0; l.list && i < l.count; ++i) {
                CLogger::Print("  %04x: %x\n", l.list[i].reg, l.list[i].value);
                pauseMs(1);
            }
        }
        CLogger::Print("\ndone.\n");
    } else if (command == 1) {
        CLogger::Print("IMX414: FrmCnt: %02x\n", GetFrameCount());
    } else if (command == 2) {
        uint8_t key[128] = {};
        PublicKeyGet(key, sizeof key, nullptr, 0);
        const uint8_t* id = mNvm + kNvmImageBytes;
        CLogger::Print("    UID: %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n\n", id[0], id[1],
                       id[2], id[3], id[4], id[5], id[6], id[7], id[8], id[9], id[10], id[11], id[12], id[13], id[14],
                       id[15]);
        CLogger::Print("IMX414: AkG Keys:\n");
        for (int row = 0; row < 8; ++row) {
            const uint8_t* k = key + 16 * row;
            CLogger::Print("    0x%04x: %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x\n",
                           16 * row, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10], k[11], k[12],
                           k[13], k[14], k[15]);
        }
    } else if (command == 3) {
        StatusRegistersDump();
    }
    return 0;
}
