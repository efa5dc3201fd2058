// Requests to the always-on processor, on the caller's thread. Each kind
// has one request outstanding at a time: the request takes its lock, clears
// a reply signal left by a reply that came too late, writes its packet
// under the ring's lock and waits; the drain signals it only for a reply
// carrying the request's own sequence.
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/hardware/motion/motion_capture.h"
#include "framework/ipc/iop_ring_buffer.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"
#include "ziv/status.h"
#include "ziv/thread.h"

using namespace radez;

namespace {

constexpr uint64_t kLongWaitUs = 1000000, kShortWaitUs = 5000;
constexpr ziv_status_t kStatusSpentSignal = 0x80020011u;
constexpr int64_t kSlowRelayUs = 2000;
constexpr uint64_t kOwnTaskSliceUs = 500;

uint64_t nowUs() {
    const uint64_t f = IspTimestampFrequency();
    return f ? IspTimeCodeGet() * 1000000ull / f : 0;
}

}  // namespace

int CMotionCaptureRadez::WriteRequest(uint32_t endpoint, const uint8_t* bytes, uint32_t length) {
    if (endpoint >= 3) return -1;
    CScopedLock lock(&mRingLock[endpoint]);
    CIOPRingBuffer* w = mWriter[endpoint];
    if (!w) return -1;
    return w->WriteMessage(bytes, length, 0, 0) == 0 ? 0 : -1;
}

// 0 when the reply came, -1 on time-out or any other wait status.
// A request made on the filter's own task (a host command) cannot leave
// its reply to the drain that task runs: it drains the endpoint itself
// while it waits, a slice at a time.
void CMotionCaptureRadez::RingsDump(uint32_t endpoint) const {
    if (endpoint >= kRadezEndpoints) return;
    if (mWriter[endpoint]) mWriter[endpoint]->Info();
    if (mReader[endpoint]) mReader[endpoint]->Info();
}

int CMotionCaptureRadez::WaitReply(eRequest r, uint64_t timeoutUs) {
    _ziv_semaphore* reply = ruzSemaphore(mRequests[r].reply);
    if (static_cast<const CIOObject*>(this)->Task() != _ziv_thread_get_current_thread_pointer()) {
        const ziv_status_t st = ZIV_semaphore_wait_timeout(reply, static_cast<int64_t>(timeoutUs));
        if (st == ZIV_ST_OK || st == kStatusSpentSignal) return 0;
        return st == ZIV_ST_TIMEOUT ? 1 : -1;
    }
    const uint32_t ep = r <= kReqRateGet ? 0 : r <= kReqRelayWrite ? 1 : 2;
    for (uint64_t waited = 0; waited < timeoutUs; waited += kOwnTaskSliceUs) {
        if (ZIV_semaphore_try(reply) == ZIV_ST_OK) return 0;
        if (ZIV_semaphore_wait_timeout(ruzSemaphore(mSignals[ep]), kOwnTaskSliceUs) != ZIV_ST_OK) continue;
        if (ep == 0) DrainMotion();
        else if (ep == 1) DrainControl();
        else DrainZuriri();
    }
    return ZIV_semaphore_try(reply) == ZIV_ST_OK ? 0 : 1;
}

int CMotionCaptureRadez::RateRequest(bool set, uint32_t* rate) {
    if (!rate) return -1;
    uint8_t m[kRateMessageBytes] = {};
    const uint32_t payload = set ? 12 : 8;
    {
        CScopedLock lock(&mRequests[kReqRateSet].lock);
        HeaderBuild(m, payload, kRequest, set ? kRateSet : kRateGet, mRateSequence++, 0, kRoutingRequest);
        ZIV_semaphore_try(ruzSemaphore(mRequests[set ? kReqRateSet : kReqRateGet].reply));
    }
    put32(m + kPayloadAt + 4, kRateProperty);
    if (set) put32(m + kPayloadAt + 8, *rate);
    if (!mWriter[0]) {
        CLogger::Print("%s : pRadezRingBufferWriterLoop[CISP_CMD_EBRIXISP_ENDPOINT_TYPE_MOTIONDATA] is NULL\n", Name());
        return -1;
    }
    if (WriteRequest(0, m, sizeof m) != 0) return -1;
    const int waited = WaitReply(set ? kReqRateSet : kReqRateGet, kLongWaitUs);
    if (waited == 1) {
        CLogger::Print("WRN: Dump ISP Output Buffer\n");
        RingsDump(0);
        CLogger::Print("WRN: Timeout waiting for Radez response\n");
    }
    if (waited) return -1;
    if (!set) {
        CScopedLock lock(&mRequests[kReqRateSet].lock);
        *rate = mRateValue;
    }
    return 0;
}

int CMotionCaptureRadez::SetMotionDataRate(uint32_t* rate) { return RateRequest(true, rate); }
int CMotionCaptureRadez::GetMotionDataRate(uint32_t* rate) { return RateRequest(false, rate); }

int CMotionCaptureRadez::SendI2CReadMsgToRadez(uint32_t selector, uint32_t bus, uint8_t address, uint16_t reg,
                                               uint8_t count, uint8_t* out) {
    if (!mEndpointsSet) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: Radez: Endpoint not setup\n");
        return -1;
    }
    if (count > kI2CReadDataMax || (count && !out)) {
        CLogger::Print("ERR: %s: relayed read of %u bytes refused: at most %u\n", Name(), count, kI2CReadDataMax);
        return -1;
    }
    const uint64_t start = nowUs();
    uint8_t m[kI2CReadMessageBytes] = {};
    CScopedLock request(&mRequests[kReqRelayRead].lock);
    HeaderBuild(m, kI2CHeadBytes, kRequest, kI2CRead, mRelaySequence++, 0, kRoutingRequest);
    put32(m + kPayloadAt + 4, selector & kI2CSelectorMask);
    m[kPayloadAt + 8] = static_cast<uint8_t>(bus);
    m[kPayloadAt + 9] = address;
    put16(m + kPayloadAt + 10, reg);
    m[kPayloadAt + 12] = count;
    ZIV_semaphore_try(ruzSemaphore(mRequests[kReqRelayRead].reply));
    mRelayStatus = -1;
    if (!mWriter[1]) {
        CLogger::Print("%s : ENDPOINT_TYPE_CONTROL is NULL\n", Name());
        return -1;
    }
    if (WriteRequest(1, m, sizeof m) != 0) return -1;
    // The drain takes this lock to store the reply: wait without it.
    ruzMutexGive(&mRequests[kReqRelayRead].lock);
    const int waited = WaitReply(kReqRelayRead, kShortWaitUs);
    ruzMutexGet(&mRequests[kReqRelayRead].lock);
    const int64_t used = static_cast<int64_t>(nowUs() - start);
    if (waited == 1) {
        CLogger::Print("WRN: [Radez] Dump ISP Output Buffer\n");
        if (mWriter[1]) mWriter[1]->Info();
        CLogger::Print("WRN: [Radez] Dump ISP Input Buffer\n");
        if (mReader[1]) mReader[1]->Info();
        // When the request went out and when its wait gave up (us).
        CLogger::Log("TimeStamps: %llu %llu \n", static_cast<unsigned long long>(start),
                     static_cast<unsigned long long>(start + used));
        CLogger::Print("WRN: %s : Timeout waiting for Radez response\n", Name());
        CLogger::Log("I2CRead used: %f ms\n", static_cast<double>(used) / 1000.0);
    }
    if (waited) return -1;
    const int status = mRelayStatus;
    if (status == 0 && count) memcpy(out, mRelayData, count < mRelayDataLength ? count : mRelayDataLength);
    if (used > kSlowRelayUs && DbgLevel() >= kDbgLevelError)
        CLogger::Print("ERR: %s I2CRead used %lld us! sts: %d\n", Name(), static_cast<long long>(used), status);
    return status;
}

int CMotionCaptureRadez::SendI2CWriteMsgToRadez(uint32_t selector, uint32_t bus, uint8_t address, uint16_t reg,
                                                uint8_t count, const uint8_t* data) {
    if (count > kI2CWriteDataBytes || (count && !data)) {
        CLogger::Print("ERR: %s: relayed write of %u bytes refused: at most %u\n", Name(), count, kI2CWriteDataBytes);
        return -1;
    }
    const uint64_t start = nowUs();
    uint8_t m[kI2CWriteMessageBytes] = {};
    CScopedLock request(&mRequests[kReqRelayRead].lock);
    HeaderBuild(m, kI2CHeadBytes + kI2CWriteDataBytes, kRequest, kI2CWrite, mRelaySequence++, 0, kRoutingRequest);
    put32(m + kPayloadAt + 4, selector & kI2CSelectorMask);
    m[kPayloadAt + 8] = static_cast<uint8_t>(bus);
    m[kPayloadAt + 9] = address;
    put16(m + kPayloadAt + 10, reg);
    m[kPayloadAt + 12] = count;
    if (count) memcpy(m + kPayloadAt + kI2CHeadBytes, data, count);
    ZIV_semaphore_try(ruzSemaphore(mRequests[kReqRelayWrite].reply));
    mRelayStatus = -1;
    if (!mWriter[1]) {
        CLogger::Print("%s : pRadezRingBufferWriterLoop[CISP_CMD_EBRIXISP_ENDPOINT_TYPE_CONTROL] is NULL\n", Name());
        return -1;
    }
    if (WriteRequest(1, m, sizeof m) != 0) return -1;
    ruzMutexGive(&mRequests[kReqRelayRead].lock);
    const int waited = WaitReply(kReqRelayWrite, kLongWaitUs);
    ruzMutexGet(&mRequests[kReqRelayRead].lock);
    if (waited == 1) {
        CLogger::Print("WRN: Dump ISP Output Buffer\n");
        RingsDump(1);
        CLogger::Print("WRN: Timeout waiting for Radez response\n");
    }
    if (waited) return -1;
    const int status = mRelayStatus;
    const int64_t used = static_cast<int64_t>(nowUs() - start);
    if (used > kSlowRelayUs && DbgLevel() >= kDbgLevelError)
        CLogger::Print("ERR: %s I2CWrite used %lld us! sts: %d\n", Name(), static_cast<long long>(used), status);
    return status;
}

int CMotionCaptureRadez::SendZuririCmdToRadez(uint32_t command) {
    if (!mEndpointsSet || command > kDetectionModeUnsub) return -1;
    uint8_t m[kZuririMessageBytes] = {};
    CScopedLock request(&mRequests[kReqZuriri].lock);
    HeaderBuild(m, 4, kRequest, static_cast<uint16_t>(kZuririCmd + command), mZuririSequence++, 0, kRoutingRequest);
    ZIV_semaphore_try(ruzSemaphore(mRequests[kReqZuriri].reply));
    mZuririStatus = -1;
    if (!mWriter[2]) {
        if (DbgLevel() >= kDbgLevelDetail)
            CLogger::Print("Radez ZURIRI pRadezRingBufferWriterLoop[ENDPOINT_ZURIRI] NULL\n");
        return -1;
    }
    if (WriteRequest(2, m, sizeof m) != 0) return -1;
    ruzMutexGive(&mRequests[kReqZuriri].lock);
    const int waited = WaitReply(kReqZuriri, kShortWaitUs);
    ruzMutexGet(&mRequests[kReqZuriri].lock);
    if (waited == 1 && DbgLevel() >= kDbgLevelWarning) CLogger::Print("WRN: Radez Response time out after %d ms\n", 5);
    return waited ? -1 : mZuririStatus;
}

int CMotionCaptureRadez::SendZuririSignalToZovaro(uint8_t a, uint8_t b, uint32_t c) {
    if (!mEndpointsSet) return -1;
    uint8_t m[kProjectorMessageBytes] = {};
    const uint64_t now = nowUs();
    {
        CScopedLock lock(&mSignalLock);
        HeaderBuild(m, kProjectorPayloadBytes, kNotification, kProjectorSignal, mSignalSequence++, 0, 0);
    }
    put64(m + kPayloadAt, now);
    put16(m + kPayloadAt + 8, 2);
    m[kPayloadAt + 10] = a;
    m[kPayloadAt + 11] = b;
    put32(m + kPayloadAt + 12, c);
    if (!mWriter[2]) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("ERR: Radez Zuriri EndPoint Null. Query validEndpoint(.) before sending message\n");
        return 0;
    }
    WriteRequest(2, m, sizeof m);
    return 0;
}

// Ids 2309-2315 run here on the caller's thread; the rest on the task.
int CMotionCaptureRadez::PropertyWrite(uint32_t id, uint32_t value) {
    int r = 0;
    switch (id) {
        case 2309: {
            uint8_t data = 0;
            r = SendI2CReadMsgToRadez(0, 0, 0x33, static_cast<uint16_t>(value & 0xFFFF), 1, &data);
            CLogger::Print("SendI2CReadMsgToRadez() return = %d, readData = %d\n", r, data);
            return r;
        }
        case 2310: {
            const uint8_t data = static_cast<uint8_t>(value);
            r = SendI2CWriteMsgToRadez(0, 0, 0x33, 0x88, 1, &data);
            CLogger::Print("SendI2CWriteMsgToRadez() return = %d, writeData = %d\n", r, data);
            return r;
        }
        case 2311:
            r = value == 1 ? ZovaroReportSubscribe() : ZovaroReportUnsubscribe();
            CLogger::Print(value == 1 ? "Radez sub. zovaro report. ret %x\n" : "Radez unsub. zovaro report. ret %x\n",
                           static_cast<unsigned>(r));
            return r;
        case 2312:
            r = value == 1 ? DetectionModeSubscribe() : DetectionModeUnsubscribe();
            CLogger::Print(value == 1 ? "Radez sub. zovaro detection mode. ret %x\n"
                                      : "Radez unsub. zovaro detection mode. ret %x\n",
                           static_cast<unsigned>(r));
            return r;
        case 2313: {
            const int level = DbgLevel();
            DbgLevelSet(50);
            r = PropertyWrite(2309, value);
            r |= PropertyWrite(2310, value);
            DbgLevelSet(level);
            return r;
        }
        case 2314:
            r = SetMotionDataRate(&value);
            CLogger::Print("SetMotionDataRate() return = %d, writeData = %d\n", r, static_cast<int>(value));
            return r;
        case 2315:
            r = GetMotionDataRate(&value);
            CLogger::Print("GetMotionDataRate() return = %d, readData = %d\n", r, static_cast<int>(value));
            return r;
        default: return CMotionCaptureBase::PropertyWrite(id, value);
    }
}
