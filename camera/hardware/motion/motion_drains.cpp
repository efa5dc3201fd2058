// The drains of the incoming rings and the output step: every packet is
// read into the one receive buffer, parsed once (radez_packets.h) and only
// then looked at.
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/hardware/motion/motion_capture.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/ipc/iop_ring_buffer.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"

using namespace radez;

namespace {

constexpr uint32_t kSlipWarnings = 5;
constexpr uint32_t kStatusIgnored = 0xE00002BCu;
constexpr uint32_t kLogEverySample = 1u << 1, kLogPosting = 1u << 3, kLogAllSlips = 1u << 6;

uint64_t microseconds(uint64_t ticks) {
    const uint64_t f = IspTimestampFrequency();
    return f ? ticks * 1000000ull / f : 0;
}

// Reads one message; false when the ring is empty or refused it.
bool readOne(CIOPRingBuffer* ring, uint8_t* buffer, uint32_t room, uint32_t* length, uint32_t* version) {
    unsigned long n = room;
    unsigned int v = 0;
    if (ring->ReadMessage(buffer, n, false, nullptr, nullptr, &v) != 0) return false;
    *length = static_cast<uint32_t>(n);
    *version = v;
    return true;
}

}  // namespace

void CMotionCaptureRadez::Ping(uint32_t endpoint, uint8_t* bytes, uint32_t length, const sPacket& p) {
    if (p.old) return;  // an older-format ping has no record header to answer in
    PingReplyMake(bytes, length, microseconds(IspTimeCodeGet()));
    WriteRequest(endpoint, bytes, length);
}

void CMotionCaptureRadez::LostSampleLog() const {
    ringbufferInfo in{}, out{};
    if (mReader[0]) mReader[0]->DebugInfo(&in);
    if (mWriter[0]) mWriter[0]->DebugInfo(&out);
    CLogger::Log("MC: in ring rd 0x%x wr 0x%x before the read, rd 0x%x wr 0x%x after; out ring rd 0x%x wr 0x%x\n",
                 mInBefore[0], mInBefore[1], in.readOffset, in.writeOffset, out.readOffset, out.writeOffset);
    CLogger::Log("MC: attitude (%f %f %f %f), previous (%f %f %f %f)\n", mAttitude[0], mAttitude[1], mAttitude[2],
                 mAttitude[3], mPrevAttitude[0], mPrevAttitude[1], mPrevAttitude[2], mPrevAttitude[3]);
}

void CMotionCaptureRadez::DrainMotion() {
    const uint64_t t = IspTimeCodeGet();
    uint32_t length = 0, version = 0, read = 0;
    for (;;) {
        ringbufferInfo before{};
        if (mReader[0]) mReader[0]->DebugInfo(&before);
        if (!mReader[0] || !readOne(mReader[0], mReceive, sizeof mReceive, &length, &version)) break;
        mInBefore[0] = before.readOffset, mInBefore[1] = before.writeOffset;
        ++mStats.receivedFrames;
        if (read++) ++mStats.detectContinousFrame;
        if (mLoopBackTest && mWriter[0]) WriteRequest(0, mReceive, length);
        sPacket p;
        const eParse parsed = PacketParse(mReceive, length, version, &p);
        if (parsed != kParsed) {
            if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: Got a bad packet here\n");
            ++mStats.packetErrStat;
            continue;
        }
        if (mLogFlag & kLogEverySample) {
            CLogger::Print(p.old
                               ? "Radez === Received a Ruvin %d byte Type(%d) Packet with Sequence(%d) here === \n"
                               : "Radez === Received a Radez V2 %d byte Type(%d) Packet with Sequence(%d) here === \n",
                           static_cast<int>(length), p.type, p.sequence);
            CLogger::Print("Current Packet Size is %zu\n", static_cast<size_t>(length));
        }
        switch (p.type) {
            case kPing:
                if (DbgLevel() >= kDbgLevelWarning)
                    CLogger::Print("WRN: Radez Ping Cmd for Loopback, Expected only for Radez Testing\n");
                Ping(0, mReceive, length, p);
                break;
            case kRateSetReply:
            case kRateGetReply: {
                // Replies keep the newer layout on either ring: read there, without the trailer.
                sPacket reply = p;
                if (p.old && PacketParse(mReceive, length - kCrcBytes, 7, &reply) != kParsed) break;
                MotionReply(reply);
                break;
            }
            case kMotionSample: MotionSample(p, mReceive, length, t); break;
            default:
                if (DbgLevel() >= kDbgLevelError)
                    CLogger::Print("ERR: Got an unknown Motion packet here type: %d\n", p.type);
                ++mStats.packetErrStat;
                break;
        }
    }
}

// A reply counts only when it answers the latest request, with status 0.
void CMotionCaptureRadez::MotionReply(const sPacket& p) {
    if (p.payloadLength < 4) return;
    const bool get = p.type == kRateGetReply;
    if (get && p.payloadLength < 8) return;
    sRequest& r = mRequests[get ? kReqRateGet : kReqRateSet];
    CScopedLock lock(&mRequests[kReqRateSet].lock);
    if (get32(p.payload) != 0 || static_cast<uint16_t>(p.sequence + 1) != mRateSequence) return;
    if (get) mRateValue = get32(p.payload + 4);
    ruzPooledSemaphoreSignal(r.reply);
}

void CMotionCaptureRadez::MotionSample(const sPacket& p, const uint8_t* bytes, uint32_t length, uint64_t t) {
    sMotionSample s;
    if (!MotionSampleDecode(p.payload, p.payloadLength, &s)) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: Got a bad packet here\n");
        ++mStats.packetErrStat;
        return;
    }
    // Stored as (d, a, b, c).
    mAttitude[0] = s.quat[3];
    for (int i = 0; i < 3; ++i) mAttitude[1 + i] = s.quat[i];
    if (!mStats.receivedReport) {
        mStats.packetErrStat = 0;
        mStats.receivedReport = 1;
    } else if (SequenceInOrder(mLastMotionSequence, p.sequence, p.old)) {
        const float interval = static_cast<float>(microseconds(t - mStats.lastTime));
        if (interval > mStats.maxInterval) mStats.maxInterval = interval;
        if (interval < mStats.minInterval) mStats.minInterval = interval;
        if (!IntervalRegular(interval)) {
            if ((mStats.slips++ < kSlipWarnings || (mLogFlag & kLogAllSlips)) && DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("WRN: MC: Slip: #: %u; %.2f %.2f %.2f ms\n", p.sequence,
                               static_cast<double>(interval) / 1000.0, 0.0, 0.0);
        }
    } else {
        ++mStats.packetErrStat;
        ++mStats.frameSkipped;
        CLogger::Log("Lost one sample here\n");
        LostSampleLog();
        if (DbgLevel() >= kDbgLevelError) {
            CLogger::Print("MC: Drop Frame : (%d  %d)\n", mLastMotionSequence, p.sequence);
            CLogger::Print(
                "CMotionCaptureRadez::ProcessMotionData version:%d motionData_sequencNum:%d   "
                "reportSequence: %d \n",
                p.old ? 6 : 7, p.sequence, mLastMotionSequence);
        }
    }
    mLastMotionSequence = p.sequence;
    memcpy(mPrevAttitude, mAttitude, sizeof mAttitude);

    sMotionDataMeta record{};
    record.receivedTime = t;
    record.radezTime = s.timeUs;
    if (mOutPackType == 0) {
        const uint32_t n = p.payloadLength < 64 ? p.payloadLength : 64;
        memcpy(reinterpret_cast<uint8_t*>(&record) + offsetof(sMotionDataMeta, ispTime), p.payload, n);
        if (mStats.startReceiving) procOutput(record);
    } else {
        record.packetType = 2;
        // No clock pair from the host yet: the sample is taken as read now.
        record.ispTime = t;
        record.type = s.type;
        record.quat[0] = s.quat[3];
        record.predQuat[0] = s.predQuat[3];
        for (int i = 0; i < 3; ++i) {
            record.quat[1 + i] = s.quat[i];
            record.predQuat[1 + i] = s.predQuat[i];
            record.gravity[i] = s.gravity[i];
        }
        if (s.hasAccel) {
            record.flags = s.flags;
            for (int i = 0; i < 3; ++i) record.accel[i] = s.accel[i];
            record.biasErrEst = s.biasErrEst;
            record.leadTime = s.leadTime;
        }
        if (s.hasRates)
            for (int i = 0; i < 3; ++i) record.rotateRates[i] = s.rotateRates[i];
        procOutput(record);
    }
    (void)bytes;
    (void)length;
    if (mArmed) NoMotionTimerStart();
    mStats.lastTime = t;
}

void CMotionCaptureRadez::procOutput(sMotionDataMeta& record) {
    if (CMotionService::instance) CMotionService::instance->AddMotionData(&record);
    if (!mStats.startReceiving || mPaused) return;
    CBufferPool* pool = Pool(0);
    CBuffer* b = pool ? pool->Get(0) : nullptr;
    const unsigned long outputs = Outputs() < kMaxOutputs ? Outputs() : kMaxOutputs;
    if (!b || !b->BlockAddress(0) || b->BlockSize(0) < sizeof record) {
        if (b) b->Release(false, false);
        for (unsigned long i = 0; i < outputs; ++i) ++mStats.failedSendReport[i];
        return;
    }
    record.packetErrors = mStats.packetErrStat;
    memcpy(b->BlockAddress(0), &record, sizeof record);
    b->PayloadSet(b->BlockSize(0));
    b->WriteBack();
    const bool logThis = (mLogFlag & kLogPosting) && (mSamplesPosted++ % 16) == 0;
    for (unsigned long i = 0; i < outputs; ++i) {
        if (!OutputPipe(i)) continue;
        if (mLensMotionSet && Outputs() >= kExtraOutputs && i >= Outputs() - kExtraOutputs) continue;
        if (logThis)
            CLogger::Log("%s: %s Sending out the pool %i type %u\n", Name(), __func__, static_cast<int>(i), 2u);
        ruzMsg m{};
        m.SetBuffers(0, 1, &b);
        if (Deliver(i, &m, 0) != 0) {
            if (DbgLevel() >= kDbgLevelError)
                CLogger::Print("ERR: %s: %s Failed to send packet to pipe %u\n", Name(), __func__,
                               static_cast<unsigned>(i));
            ++mStats.failedSendReport[i];
        }
    }
    b->Release(false, false);
}

// A decoded record newer than the last goes out; any other is the host's
// raw motion, forwarded to the always-on processor.
void CMotionCaptureRadez::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long,
                                          void*) {
    CBuffer* b = input == 0 && count && buffers ? buffers[0] : nullptr;
    if (b && b->BlockAddress(0) && b->BlockPayload(0) >= sizeof(sMotionDataMeta)) {
        b->Invalidate();
        sMotionDataMeta record;
        memcpy(&record, b->BlockAddress(0), sizeof record);
        if (record.packetType == 2) {
            if (record.receivedTime > mStats.lastTsOfInputMotion) {
                procOutput(record);
                mStats.lastTsOfInputMotion = record.receivedTime;
            }
        } else {
            WriteRequest(0, reinterpret_cast<const uint8_t*>(&record) + offsetof(sMotionDataMeta, ispTime), 64);
        }
    }
    for (unsigned long i = 0; buffers && i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

// Relayed control-bus replies: matched to the latest request by sequence,
// so a late reply never answers the next request.
void CMotionCaptureRadez::DrainControl() {
    uint32_t length = 0, version = 0;
    while (mReader[1] && readOne(mReader[1], mReceive, sizeof mReceive, &length, &version)) {
        sPacket p;
        if (PacketParse(mReceive, length, 7, &p) != kParsed) {
            ++mStats.packetErrStat;
            continue;
        }
        if (p.type == kPing) {
            Ping(1, mReceive, length, p);
            continue;
        }
        if (p.type != kI2CReadReply && p.type != kI2CWriteReply) {
            if (DbgLevel() >= kDbgLevelError)
                CLogger::Print("ERR: Got an unknown Control packet here type: %d\n", p.type);
            continue;
        }
        // A reply without its status word answers nothing: the request times out.
        if (p.payloadLength < 4) {
            CLogger::Print("ERR: %s: control reply type %u of %u bytes: no status\n", Name(), p.type, p.payloadLength);
            continue;
        }
        CScopedLock lock(&mRequests[kReqRelayRead].lock);
        if (static_cast<uint16_t>(p.sequence + 1) != mRelaySequence) continue;
        mRelayStatus = static_cast<int32_t>(get32(p.payload));
        if (p.type == kI2CReadReply) {
            if (mRelayStatus == 0) {
                mRelayDataLength = p.payloadLength - 4 < kRelayDataBytes ? p.payloadLength - 4 : kRelayDataBytes;
                memcpy(mRelayData, p.payload + 4, mRelayDataLength);
            }
            ruzPooledSemaphoreSignal(mRequests[kReqRelayRead].reply);
        } else {
            ruzPooledSemaphoreSignal(mRequests[kReqRelayWrite].reply);
        }
    }
}

void CMotionCaptureRadez::ZovaroState(const sPacket& p, uint32_t type) {
    if (p.payloadLength < 4 + sizeof(sZovaroState) && type == kZuririReply + uint32_t{kDetectionModeSub}) return;
    memcpy(mZovaro.bytes, p.payload + (type == kZovaroReport ? 0 : 4), sizeof mZovaro.bytes);
}

// The state goes to the motion service, and the latest of its type comes
// back as the filter's: a stale one does not replace a newer.
void CMotionCaptureRadez::ZovaroToService() {
    CMotionService* ms = CMotionService::instance;
    if (!ms) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: Radez ISP motion service not available\n");
        return;
    }
    ms->DbgLevelSet(DbgLevel());
    const uint8_t type = mZovaro.MessageType();
    ms->AddZovaroState(&mZovaro);
    ms->GetLatestZovaroState(&mZovaro, type);
}

void CMotionCaptureRadez::PocketLog() const {
    if (mZovaro.Pocket() & 0x10) CLogger::Log("%s: pocket state detected %d\n", Name(), 1);
}

void CMotionCaptureRadez::DrainZuriri() {
    uint32_t length = 0, version = 0;
    while (mReader[2] && readOne(mReader[2], mReceive, sizeof mReceive, &length, &version)) {
        sPacket p;
        if (PacketParse(mReceive, length, 7, &p) != kParsed) {
            ++mStats.packetErrStat;
            continue;
        }
        if (mZuririSeen && static_cast<uint16_t>(mZuririPrevious + 1) != p.sequence && !(p.type & 0x80) &&
            DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("WRN: Radez Zuriri: discontinuous packet from Radez\n");
        mZuririSeen = !(p.type & 0x80);
        mZuririPrevious = p.sequence;
        const uint32_t type = p.type;
        if (type >= kZuririReply && type <= kZuririReply + uint32_t{kDetectionModeUnsub}) {
            if (p.payloadLength < 4) {
                CLogger::Print("ERR: %s: Zuriri reply type %u of %u bytes: no status\n", Name(), type, p.payloadLength);
                continue;
            }
            CScopedLock lock(&mRequests[kReqZuriri].lock);
            if (static_cast<uint16_t>(p.sequence + 1) != mZuririSequence) continue;
            const uint32_t status = get32(p.payload);
            mZuririStatus = static_cast<int32_t>(status);
            const uint32_t c = type - kZuririReply;
            if (c == kZovaroReportSub) {
                if (status == 0) mProximityOn = true;
                else if (status != kStatusIgnored && DbgLevel() >= kDbgLevelDetail)
                    CLogger::Print("ERR: Radez Sub. to Proximity %s %x\n", "failed", status);
            } else if (c == kZovaroReportUnsub) {
                if (status == 0) mProximityOn = false;
                else CLogger::Print("ERR: Radez Unsub. Proximity Fail %x\n", status);
            } else if (c == kDetectionModeSub) {
                if (status == 0 && p.payloadLength >= 4 + sizeof(sZovaroState)) {
                    ZovaroState(p, type);
                    if (mZovaro.MessageType() != 1) {
                        if (DbgLevel() >= kDbgLevelError)
                            CLogger::Print("ERR: Radez: expect message type to be DETECTION_MODE (1)\n");
                        mZovaro.MessageTypeSet(1);
                    }
                    if (CMotionService::instance) CMotionService::instance->AddZovaroState(&mZovaro);
                    PocketLog();
                    mDetectionOn = true;
                } else if (status != 0 && status != kStatusIgnored) {
                    CLogger::Print("ERR: Radez Sub. Detection Mode %s %x\n", "failed", status);
                }
            } else {
                if (status == 0) mDetectionOn = false;
                else CLogger::Print("ERR: Radez Unsub. Detection Mode Fail %x\n", status);
            }
            ruzPooledSemaphoreSignal(mRequests[kReqZuriri].reply);
        } else if (type == kPing) {
            Ping(2, mReceive, length, p);
        } else if (type == kZovaroReport) {
            if (p.payloadLength < sizeof(sZovaroState)) {
                ++mStats.packetErrStat;
                continue;
            }
            ZovaroState(p, type);
            if (mZovaro.MessageType() > 1) {
                if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: Unrecognized Zovaro message type\n");
                mZovaro.MessageTypeSet(0);
            }
            ZovaroToService();
            PocketLog();
        } else if (DbgLevel() >= kDbgLevelDetail) {
            CLogger::Print("Radez Rec an unknown Zuriri packet here type: %d\n", p.type);
        }
    }
}
