// The CS40L60's streamed mode-01 packets at 0x75: the write packet in its
// two layouts, the read packet's sections, sending only what changed and
// applying a read packet (Hall values, thermistor, the controller's alive
// bit, drive read-backs, the on-chip OIS position). A read packet is chip
// data: one the chip marks dead, or that never arrived, is dropped whole.
#include <math.h>
#include <string.h>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/actuators/ad5844_numeric.h"
#include "camera/hardware/actuators/cs40l60_driver.h"
#include "framework/log/logger.h"

using ad5844::toInt;

namespace {

constexpr uint32_t kNoLimit = 0x7FFFFFFF;
const uint8_t kWriteV1[5] = {5, 8, 6, 6, 10}, kWriteV2[5] = {5, 13, 4, 4, 10};
const uint8_t kRead[7] = {8, 4, 3, 5, 5, 10, 5};

int32_t extend(int32_t v, int bits) {
    const int32_t m = 1 << (bits - 1);
    v &= (1 << bits) - 1;
    return (v ^ m) - m;
}

uint8_t* put16(uint8_t* p, int32_t v) {
    *p++ = static_cast<uint8_t>(v >> 8);
    *p++ = static_cast<uint8_t>(v);
    return p;
}

// Section 0 of both layouts: the three targets' 13 bits.
uint8_t* targets(const mode_01_write_t* r, uint8_t* p) {
    const uint16_t x = static_cast<uint16_t>(r->oisTargetX), y = static_cast<uint16_t>(r->oisTargetY),
                   af = static_cast<uint16_t>(r->afTarget);
    *p++ = static_cast<uint8_t>((x >> 8 & 0xF) << 4 | (y >> 8 & 0xF));
    *p++ = static_cast<uint8_t>(x);
    *p++ = static_cast<uint8_t>(y);
    *p++ = static_cast<uint8_t>((x >> 12 & 1) << 6 | (y >> 12 & 1) << 5 | (af >> 8 & 0x1F));
    *p++ = static_cast<uint8_t>(af);
    return p;
}

uint8_t* wides(const mode_01_write_t* r, uint8_t* p) {
    for (int pair = 0; pair < 2; ++pair) {
        const uint32_t a = r->wide[2 * pair], b = r->wide[2 * pair + 1];
        *p++ = static_cast<uint8_t>((a >> 16 & 0xF) << 4 | (b >> 16 & 0xF));
        p = put16(p, static_cast<int32_t>(a & 0xFFFF));
        p = put16(p, static_cast<int32_t>(b & 0xFFFF));
    }
    return p;
}

}  // namespace

uint32_t CAutoFocusCS40L60::WritePacketLength(uint8_t mask, int layout) {
    if (layout != 1 && layout != 2) return 0;
    uint32_t n = 0;
    for (int s = 0; s < 5; ++s)
        if (mask & (1 << s)) n += layout == 1 ? kWriteV1[s] : kWriteV2[s];
    return n;
}

uint32_t CAutoFocusCS40L60::ReadPacketLength(uint8_t mask) {
    uint32_t n = 0;
    for (int s = 0; s < 7; ++s)
        if (mask & (1 << s)) n += kRead[s];
    return n;
}

void CAutoFocusCS40L60::crus_i2c_mode_01_write_packer_v1(const mode_01_write_t* r, uint8_t mask, uint8_t* p) {
    if (mask & 1) p = targets(r, p);
    if (mask & 2)
        for (int i = 0; i < 4; ++i) p = put16(p, r->oisGain[i]);
    if (mask & 4) p = put16(put16(put16(p, r->afGain), r->afDriveScale), r->oisZScale);
    if (mask & 8) {
        *p++ = static_cast<uint8_t>((r->oisNeutralX >> 8 & 0xF) << 4 | (r->oisNeutralY >> 8 & 0xF));
        *p++ = static_cast<uint8_t>((r->oisZOffset >> 8 & 0xF) << 4 | (r->afOffset >> 8 & 0xF));
        *p++ = static_cast<uint8_t>(r->oisNeutralX);
        *p++ = static_cast<uint8_t>(r->oisNeutralY);
        *p++ = static_cast<uint8_t>(r->oisZOffset);
        *p++ = static_cast<uint8_t>(r->afOffset);
    }
    if (mask & 16) wides(r, p);
}

void CAutoFocusCS40L60::crus_i2c_mode_01_write_packer_v2(const mode_01_write_t* r, uint8_t mask, uint8_t* p) {
    if (mask & 1) p = targets(r, p);
    if (mask & 2) {
        for (int i = 0; i < 4; ++i) p = put16(p, r->oisGain[i]);
        p = put16(p, r->afGain);
        *p++ = static_cast<uint8_t>((r->oisNeutralX >> 8 & 0xF) << 4 | (r->oisNeutralY >> 8 & 0xF));
        *p++ = static_cast<uint8_t>(r->oisNeutralX);
        *p++ = static_cast<uint8_t>(r->oisNeutralY);
    }
    if (mask & 4) {
        p = put16(p, r->afDriveScale);
        *p++ = static_cast<uint8_t>(r->afOffset >> 8 & 0xF);
        *p++ = static_cast<uint8_t>(r->afOffset);
    }
    if (mask & 8) {
        p = put16(p, r->oisZScale);
        *p++ = static_cast<uint8_t>(r->oisZOffset >> 8 & 0xF);
        *p++ = static_cast<uint8_t>(r->oisZOffset);
    }
    if (mask & 16) wides(r, p);
}

void CAutoFocusCS40L60::crus_i2c_mode_01_read_unpacker(mode_01_read_t* r, uint8_t mask, const uint8_t* p,
                                                       bool sensorWide, bool pairWide, bool hallWide) {
    if (mask & 1) {
        int32_t x = p[0] | (p[5] >> 4) << 8, y = p[1] | (p[5] & 0xF) << 8;
        if (hallWide) x |= (p[7] >> 5 & 1) << 12, y |= (p[7] >> 4 & 1) << 12;
        int32_t s = p[4] | (p[7] & 0xF) << 8;
        if (sensorWide) s |= (p[7] >> 7 & 1) << 12;
        int32_t a = p[2] | (p[6] >> 4) << 8, b = p[3] | (p[6] & 0xF) << 8;
        if (pairWide) a |= (p[7] >> 6 & 1) << 12, b = 0;
        r->oisHallX = static_cast<int16_t>(x), r->oisHallY = static_cast<int16_t>(y);
        r->focusSensor = static_cast<int16_t>(s), r->focusHallA = static_cast<int16_t>(a),
        r->focusHallB = static_cast<int16_t>(b);
        p += 8;
    }
    if (mask & 2) {
        r->status = static_cast<uint16_t>(p[2] | (p[3] >> 4) << 8);
        r->thermistor = static_cast<uint16_t>(p[0] | p[1] << 8);
        r->statusFlag = p[3] >> 3 & 1;
        r->shortCount = p[3] & 7;
        p += 4;
    }
    if (mask & 4) {
        r->controller[0] = p[0] >> 4, r->controller[1] = p[0] & 0xF, r->controller[2] = p[1], r->controller[3] = p[2];
        p += 3;
    }
    if (mask & 8) memcpy(r->section3, p, 5), p += 5;
    if (mask & 16) {
        r->oisDriveX = static_cast<int16_t>(p[0] | (p[3] >> 4 & 7) << 8);
        r->oisDriveY = static_cast<int16_t>(p[1] | (p[3] & 7) << 8);
        r->afDrive = static_cast<int16_t>(p[2] | (p[4] & 7) << 8);
        p += 5;
    }
    if (mask & 32) memcpy(r->section5, p, 10), p += 10;
    if (mask & 64) {
        r->oisPosX = p[0] | p[1] << 8 | (p[4] >> 4) << 16;
        r->oisPosY = p[2] | p[3] << 8 | (p[4] & 0xF) << 16;
    }
}

void CAutoFocusCS40L60::MakeOnChipControllerGainUpdate() {
    CSMBusController* bus = BusController();
    if (!mActive || mWriteLength == 0 || !bus) return;
    uint8_t packed[48] = {};
    if (UsesPacketLayoutV1()) crus_i2c_mode_01_write_packer_v1(&mWrite, mWriteMask, packed);
    else crus_i2c_mode_01_write_packer_v2(&mWrite, mWriteMask, packed);
    memcpy(mPacked, packed, sizeof mPacked);
    if (memcmp(packed, mLastSent, mWriteLength) == 0) return;
    if (bus->EnqueueWrite(kPacketAddress, nullptr, 0, packed, mWriteLength, kNoLimit) != 0) return;
    bus->Trigger(false, static_cast<eDeviceI2CUpdateType>(0), nullptr, nullptr, kNoLimit);
    memcpy(mLastSent, packed, sizeof mLastSent);
}

uint32_t CAutoFocusCS40L60::OisTriggerPositionRead() {
    CSMBusController* bus = BusController();
    if (!mActive || mReadLength == 0 || !bus) return 0;
    mReadDone = 0;
    return bus->ReadAsync(kPacketAddress, nullptr, 0, mReadBuffer, mReadLength, &mReadDone, &mReadWord, kNoLimit);
}

uint32_t CAutoFocusCS40L60::ApsTriggerPositionRead() {
    CSMBusController* bus = BusController();
    if (!mActive || mReadLength == 0 || !bus) return 1;
    mReadWord = 0;
    return bus->ReadAsync(kPacketAddress, nullptr, 0, mReadBuffer, mReadLength, mAsyncEvent, &mReadWord, kNoLimit);
}

// The bus marks an asynchronous read 1 once its packet arrived whole, 2
// when it failed: a packet short of its layout is never decoded.
void CAutoFocusCS40L60::ParseReadAsyncData(bool readNow) {
    CSMBusController* bus = BusController();
    bool received = mReadWord == 1;
    mReadWord = 0;
    if (readNow && mActive && mReadLength != 0 && bus)
        received = bus->Read(kPacketAddress, nullptr, 0, mReadBuffer, mReadLength, kNoLimit) == 0;
    if (!received) {
        uint16_t e = 0;
        getDeviceErrors(&e);
    }
    bool valid = received && DecodeAndCheck();
    if (!mActive || mReadLength == 0) valid = false;
    if (valid) return;
    ++mInvalidReads;
    if (mInvalidReads <= 10)
        CLogger::Print("%s mode01 read data is invalid! #: %d\n", Name(), static_cast<int>(mInvalidReads));
    if (mInvalidReads == 10) CLogger::Print("%s Disabling warnings...\n", Name());
}

// Applies the packet in the read buffer; false when the chip says its
// controller is not running (the driver then goes inactive).
bool CAutoFocusCS40L60::DecodeAndCheck() {
    mode_01_read_t r = mRead;
    crus_i2c_mode_01_read_unpacker(&r, mReadMask, mReadBuffer, mSensorWide, mPairWide, mHallWide);
    if ((mReadMask & 4) && mActive && !mFirstRead && !(r.controller[2] & 1)) {
        mActive = false;
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: Error? devStatus: 0x%04X\n", Name(), r.controller[2]);
        uint16_t e = 0;
        if (getDeviceErrors(&e) != 0 && mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s: Error reading from device.\n", Name());
        return false;
    }
    if ((mReadMask & 4) && (r.controller[2] & 1)) mFirstRead = false;
    mRead = r;
    if (mReadMask & 1) {
        const int bits = mSensorWide ? 13 : 12;
        const int32_t s = extend(r.focusSensor, bits);
        mRead.focusHallA = static_cast<int16_t>(extend(r.focusHallA, mPairWide ? 13 : 12));
        mRead.focusHallB = static_cast<int16_t>(extend(r.focusHallB, mPairWide ? 13 : 12));
        mRead.oisHallX = static_cast<int16_t>(extend(r.oisHallX, mHallWide ? 13 : 12));
        mRead.oisHallY = static_cast<int16_t>(extend(r.oisHallY, mHallWide ? 13 : 12));
        mFocusMean = (static_cast<float>(mRead.focusHallA) + static_cast<float>(mRead.focusHallB)) / 2;
        // Wide, the chip sends the sample less the streamed offset.
        mFocusSample = mSensorWide ? truncf(mFocusOffset + static_cast<float>(s)) : static_cast<float>(s);
        mLastFocusDrive = toInt(mFocusGain * (static_cast<float>(s) - mFocusOffset) * 256);
    } else {
        mFocusSample = 0;
    }
    if (mReadMask & 2) {
        const sApsCalData& c = mApsCal;
        const float x = (static_cast<float>(r.thermistor) * 1000 / 1024) / c.ntcR0;
        const float den = c.ntcB + c.ntcTemp0 * logf(x);
        const float t = c.ntcDeltaTemp + (c.ntcB * c.ntcTemp0) / den - 273.15f;
        // A code of 0 (or a record without R0) has no logarithm: the last
        // temperature stays and the read is counted.
        if (x > 0 && isfinite(x) && isfinite(t)) mTemperature = t;
        else ++mBadThermistor;
        mShortCount = static_cast<uint16_t>((mShortCount & 0xF8) | (r.shortCount & 7));
    }
    if (mReadMask & 16) {
        // Off the chip's loop the coils follow the streamed command through
        // the loop gains: their drives are the chip's too, not the raw shadow.
        if ((mMode & 0x01C0) || (mOisEnabled && mOisCalTaken))
            mBRead[0] = static_cast<int16_t>(extend(r.oisDriveX, 11)),
            mBRead[1] = static_cast<int16_t>(extend(r.oisDriveY, 11));
        if (mMode & 0x003E) mBRead[2] = static_cast<int16_t>(extend(r.afDrive, 11));
    }
    if (mReadMask & 64) mRead.oisPosX = extend(r.oisPosX, 20), mRead.oisPosY = extend(r.oisPosY, 20);
    return true;
}
