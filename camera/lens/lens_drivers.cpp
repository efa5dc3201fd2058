#include "camera/lens/lens_drivers.h"

#include <stdio.h>
#include <string.h>

#include "camera/device/focus_device.h"
#include "camera/motion/radez_packets.h"
#include "framework/boot/handshake.h"
#include "framework/ipc/iop_ring_buffer.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/cache.h"
#include "ziv/semaphore.h"

// ---- the motion reader ----

CLCMotion::CLCMotion(const char* name, eRadezMotionRate rate) : CObject(name, nullptr), mRate(rate) {}

CLCMotion::~CLCMotion() { DeInitRadezRingBuffer(); }

void CLCMotion::ResetMotion() {
    if (mReader) mReader->DiscardAllMessage();
    mRing.Reset();
}

// The ring's size is the peer's: it is believed only once the whole ring
// it describes lies in the memory the host shares.
int CLCMotion::InitRadezRingBuffer(uint64_t address) {
    if (mReader) DeInitRadezRingBuffer();
    if (!address || address % kIopRingGranule || !RuzInSharedRegion(address, kIopRingHeaderBytes)) {
        CLogger::Print("ERR: %s: lens-motion ring 0x%llx outside the host-shared region\n", Name(),
                       static_cast<unsigned long long>(address));
        return -1;
    }
    void* ring = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
    ZIV_dcache_invalidate(ring, kIopRingHeaderBytes);
    const uint64_t bytes = uint64_t{*static_cast<volatile uint32_t*>(ring)} + kIopRingHeaderBytes;
    if (!RuzInSharedRegion(address, bytes)) {
        CLogger::Print("ERR: %s: lens-motion ring of 0x%llx bytes reaches past the shared region\n", Name(),
                       static_cast<unsigned long long>(bytes));
        return -1;
    }
    mReader = new CIOPRingBuffer("IOPRingBufferReader", this, ring, bytes, true, -1, nullptr, 0, 0, false, nullptr);
    mReader->DiscardAllMessage();
    return 0;
}

int CLCMotion::DeInitRadezRingBuffer() {
    delete mReader;
    mReader = nullptr;
    return 0;
}

bool CLCMotion::PollForMotionData(sLCMotionSample* out) {
    uint8_t buffer[256];
    for (;;) {
        if (!mReader) return false;
        unsigned long n = sizeof buffer;
        unsigned int version = 0;
        if (mReader->ReadMessage(buffer, n, false, nullptr, nullptr, &version) != 0) return false;
        radez::sPacket p;
        radez::sMotionSample s;
        if (radez::PacketParse(buffer, static_cast<uint32_t>(n), 7, &p) != radez::kParsed ||
            p.type != radez::kMotionSample || !radez::MotionSampleDecode(p.payload, p.payloadLength, &s)) {
            ++mBad;
            continue;
        }
        *out = {};
        out->timeUs = s.timeUs;
        memcpy(out->quat, s.quat, sizeof out->quat);
        memcpy(out->gravity, s.gravity, sizeof out->gravity);
        memcpy(out->accel, s.accel, sizeof out->accel);
        memcpy(out->rotateRates, s.rotateRates, sizeof out->rotateRates);
        out->flags = s.flags;
        out->hasAccel = s.hasAccel;
        out->sequence = p.sequence;
        mRing.Push(*out);
        ++mSamples;
        return true;
    }
}

int CLCMotion::ValidateFullRateData() { return mRate == eRadezMotionRate1 ? 0 : -1; }

void CLCMotion::SetDebugFlag(uint8_t, uint32_t flag) { mDebug = flag; }
