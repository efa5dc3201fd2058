// What the sensors with an authenticated boot share: the four boot lists
// (the clock list, the certificate, the patch and the second patch), the
// host's upload converted into them (on a provisioned part the patch is
// closed by the key block), the host's and the part's keys, and the boot
// itself: the lists in order, then the part's state word until it shows
// the boot done. The part's registers stay its driver's: the driver's port
// reads the state word and the keys and sends a list.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "framework/core/ruz_lock.h"

class CSensorSecureBoot {
public:
    static constexpr uint32_t kKeyBytes = 64, kSensorKeyBytes = 128;
    static constexpr uint32_t kKeyBlockWrites = 66;  // the key at 0x1240 on, then 0x1103 = 1, 0x1113 = 1
    static constexpr uint64_t kBootedPlain = 0x210, kBootedProvisioned = 0x213;

    class CPort {
    public:
        virtual uint64_t BootStateGet() = 0;
        virtual void BootListSend(const sSensorRegister* list, uint32_t count) = 0;
        // `n` bytes of the part's registers from `reg`; false on a bus error.
        virtual bool BootRead(uint16_t reg, uint8_t* out, uint32_t n) = 0;

    protected:
        ~CPort() = default;
    };

    // The source lines the error and warning lines name (0: none named).
    struct sLines {
        uint32_t uploaded, nonProvisioned, notAvailable, noSequence, timeout;
    };

    // `name` starts the lines ("IMX514"), `source` names the driver in the
    // error lines; `defaultKey` (64 bytes) goes into the key block until
    // the host gives its own; the clock list is followed by `clockPauseMs`.
    CSensorSecureBoot(const char* name, const char* source, const uint8_t* defaultKey, uint32_t clockPauseMs,
                      const sLines& lines = {});
    ~CSensorSecureBoot();
    CSensorSecureBoot(const CSensorSecureBoot&) = delete;
    CSensorSecureBoot& operator=(const CSensorSecureBoot&) = delete;

    void ClockListSet(const sSensorRegister* list, uint32_t count);
    void CertificateSet(const sSensorRegister* list, uint32_t count);
    // No patch lists (the built-in boot of a part without the host's).
    void PatchesClear();
    // A 32-byte header whose words 1-3 give the sections' byte lengths,
    // then the sections of {u16 register big-endian, u8 value}. Once only;
    // a blob shorter than its header or than the sections it announces is
    // refused (1).
    uint32_t Upload(const void* blob, uint32_t length, bool provisioned, int dbgLevel, const char* who);
    uint32_t KeySet(const uint8_t* key, uint32_t keyLength, uint64_t address);
    // 64 or 128 key bytes; 0 (the buffer cleared) when there is no key to give.
    uint32_t KeyGet(uint8_t* out, uint32_t outLength, uint8_t* extra, uint32_t extraLength, bool provisioned,
                    int dbgLevel) const;
    // True when booted (or already booted); flag 2 leaves the part's key
    // unread. The lock is held for the lists and the polls only; the boot's
    // end is posted on every way out, a provisioned part's missing
    // sequence too.
    bool Run(CPort& port, uint32_t flags, bool provisioned, int dbgLevel);
    static bool Booted(uint64_t state, bool provisioned) {
        const uint64_t want = provisioned ? kBootedProvisioned : kBootedPlain;
        return (state & want) == want;
    }

    // The pause after a boot list of `entries` writes.
    static void Settle(uint32_t entries);

    // The debug dumps: the four lists; the part's id (16 bytes) and keys;
    // the status registers (0x1300 on) and the part's keys as they read.
    void PrintLists() const;
    static void PrintStatusRegisters(CPort& port);
    void PrintIdAndKeys(const uint8_t* uid, bool provisioned, int dbgLevel) const;

    // Whether a provisioned part's keys are read after a boot that timed
    // out too (the IMX614 reads them either way).
    void KeysAfterTimeoutSet(bool on) { mKeysAfterTimeout = on; }
    bool Uploaded() const { return mHostBuffer != nullptr; }
    bool KeysRead() const { return mSensorKeyValid; }
    uint32_t Total() const { return mTotal; }
    uint32_t CertCount() const { return mCertCount; }
    uint32_t PatchCount() const { return mPatchCount; }
    uint32_t VtPatchCount() const { return mVtPatchCount; }
    const sSensorRegister* CertList() const { return mCert; }
    const sSensorRegister* PatchList() const { return mPatch; }
    const sSensorRegister* VtPatchList() const { return mVtPatch; }
    uint64_t BootSeqAddress() const { return mBootSeqAddress; }

private:
    void KeyBlock(sSensorRegister* out) const;
    // The lists in order, then a provisioned part's state until booted.
    bool SendLists(CPort& port, uint32_t flags, bool provisioned, int dbgLevel);

    const char *mName, *mSource;
    const uint8_t* mDefaultKey;
    uint32_t mClockPauseMs;
    sLines mLines;
    _ruz_mutex mLock;
    const sSensorRegister *mClock, *mCert, *mPatch, *mVtPatch;
    uint32_t mClockCount, mCertCount, mPatchCount, mVtPatchCount, mTotal;
    sSensorRegister* mHostBuffer;
    bool mHostKeySet, mSensorKeyValid, mKeysAfterTimeout = false;
    uint8_t mHostKey[kKeyBytes], mSensorKey[kSensorKeyBytes];
    uint64_t mBootSeqAddress;
};
