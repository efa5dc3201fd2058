// The motion-capture filter against a model of the always-on processor
// (motion_rig.h): samples, requests and their replies, pings, endpoints,
// and the controller's motion rows.
#include "camera/hardware/motion/motion_capture.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "camera/control/controller/tests/isp_ring.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/hardware/motion/tests/motion_rig.h"

#include "radez_vectors.inc"

namespace camtest {
namespace {

std::string infoOf(CMotionCaptureRadez* mc) {
    fwtest::gPrinted.clear();
    mc->Info();
    return fwtest::gPrinted;
}

// ---- the packets alone ----

TEST(RadezPackets, ParseChecksLengthsAndTheOlderTrailer) {
    const std::vector<uint8_t> good = aon::packet(138, 7, {0, 0, 0, 0, 150, 0, 0, 0});
    radez::sPacket p;
    EXPECT_EQ(radez::PacketParse(good.data(), static_cast<uint32_t>(good.size()), 7, &p), radez::kParsed);
    EXPECT_EQ(p.type, 138);
    EXPECT_EQ(p.sequence, 7);
    EXPECT_EQ(p.payloadLength, 8u);
    // A record claiming more payload than was read is refused, as is a stub.
    std::vector<uint8_t> lying = good;
    aon::wr32(&lying[16], 9);
    EXPECT_EQ(radez::PacketParse(lying.data(), static_cast<uint32_t>(lying.size()), 7, &p), radez::kBadLength);
    EXPECT_EQ(radez::PacketParse(good.data(), 39, 7, &p), radez::kTooShort);
    aon::wr32(&lying[16], 0xFFFFFFF0u);
    EXPECT_EQ(radez::PacketParse(lying.data(), static_cast<uint32_t>(lying.size()), 7, &p), radez::kBadLength);
    // The older format: crcmod's trailers hold, a changed one does not.
    EXPECT_EQ(radez::Crc16Modbus(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x4B37);
    EXPECT_EQ(radez::PacketParse(kOldPackets[0], sizeof kOldPackets[0], 6, &p), radez::kParsed);
    EXPECT_TRUE(p.old);
    EXPECT_EQ(p.type, 200);
    EXPECT_EQ(p.sequence, 254);
    EXPECT_EQ(p.payloadLength, 94u);
    EXPECT_EQ(radez::PacketParse(kOldPackets[5], sizeof kOldPackets[5], 6, &p), radez::kBadCrc);
}

TEST(RadezPackets, SequencesIntervalsAndSampleBlocks) {
    struct Seq {
        uint16_t previous, next;
        bool old, inOrder;
    } seqs[] = {{255, 0, true, true},   {65535, 0, false, true}, {255, 0, false, false},
                {254, 255, true, true}, {5, 7, false, false},    {499, 501, false, false}};
    for (const Seq& s : seqs)
        EXPECT_EQ(radez::SequenceInOrder(s.previous, s.next, s.old), s.inOrder) << s.previous << "->" << s.next;
    const struct {
        float us;
        bool regular;
    } intervals[] = {{2000, false}, {2001, true}, {5000, true}, {9999, true}, {10000, false}};
    for (const auto& i : intervals) EXPECT_EQ(radez::IntervalRegular(i.us), i.regular) << i.us;
    const struct {
        uint8_t size;
        bool accel, rates;
    } sizes[] = {{81, false, false}, {82, true, false}, {93, true, false}, {94, true, true}};
    for (const auto& s : sizes) {
        const std::vector<uint8_t> m = aon::sample(1, s.size);
        radez::sMotionSample d;
        ASSERT_TRUE(radez::MotionSampleDecode(m.data() + 40, static_cast<uint32_t>(m.size() - 40), &d));
        EXPECT_EQ(d.hasAccel, s.accel) << int{s.size};
        EXPECT_EQ(d.hasRates, s.rates) << int{s.size};
        EXPECT_EQ(d.accel[0], s.accel ? 1.0f : 0.0f);
    }
    // A size byte past the bytes read reads only what is there.
    std::vector<uint8_t> m = aon::sample(1, 82);
    m[41] = 200;
    radez::sMotionSample d;
    ASSERT_TRUE(radez::MotionSampleDecode(m.data() + 40, 82, &d));
    EXPECT_TRUE(d.hasAccel);
    EXPECT_FALSE(d.hasRates);
    EXPECT_FALSE(radez::MotionSampleDecode(m.data() + 40, 54, &d));
}

// ---- the filter ----

// 1000 samples at 200 Hz with sequence 500 withheld: every packet counted,
// one skip, every sample posted in (d, a, b, c) order.
TEST(MotionCapture, SampleStreamCountsEveryPacketAndTheOneSkipped) {
    Camera c;
    std::string info;
    std::vector<sMotionDataMeta> got;
    std::string printed;
    uint64_t serviceGot = 0;
    _sVector3d gravity{};
    c.run(
        [&] {
            CMotionService service("motion", nullptr, 0, 0);
            Motion m;
            m.setAll();
            EXPECT_EQ(m.mc->StartCapture(), 0);
            m.peer.withheld = 500;
            m.peer.samples = 1000;
            Motion::settle(5200000);
            printed = fwtest::gPrinted;
            info = infoOf(m.mc);
            got = m.sink.records;
            if (service.GetLatestIndex(serviceGot) == 1) ++serviceGot;
            service.GetGravityByTs(0, &gravity, false);
            EXPECT_EQ(m.mc->Stats().packetErrStat, 1u);
            EXPECT_EQ(m.peer.faults, "");
        },
        7000000);
    EXPECT_NE(info.find("frameSkipped is 1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("receivedFrames is 999\n"), std::string::npos) << info;
    ASSERT_EQ(got.size(), 999u);
    EXPECT_EQ(got[0].packetType, 2u);
    EXPECT_FLOAT_EQ(static_cast<float>(got[0].quat[0]), 0.9f);  // d first
    EXPECT_FLOAT_EQ(static_cast<float>(got[0].quat[1]), 0.1f);
    EXPECT_FLOAT_EQ(got[0].rotateRates[2], 0.75f);
    EXPECT_EQ(got[0].leadTime, 7);
    EXPECT_EQ(got[0].radezTime, 1000000u);
    EXPECT_EQ(got[998].packetErrors, 1u);
    EXPECT_EQ(serviceGot, 999u);  // every record, and its gravity
    EXPECT_FLOAT_EQ(gravity.z, got[998].gravity[2]);
    EXPECT_FLOAT_EQ(gravity.z, -9.8f);
    // The lost sample's report: the motion ring read on past the packet,
    // and the new sample's attitude beside the last one's.
    const auto times = [&](const char* text) {
        size_t n = 0;
        for (size_t at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(times("Lost one sample here\n"), 1u);
    unsigned rd0 = 0, wr0 = 0, rd1 = 0, wr1 = 0, ord = 0, owr = 0;
    const size_t at = printed.find("MC: in ring rd ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(sscanf(printed.c_str() + at,
                     "MC: in ring rd 0x%x wr 0x%x before the read, rd 0x%x wr 0x%x after; out ring rd 0x%x wr 0x%x",
                     &rd0, &wr0, &rd1, &wr1, &ord, &owr),
              6);
    EXPECT_NE(rd0, rd1);
    // Every sample of the model carries the same attitude, d first.
    EXPECT_EQ(times("MC: attitude (0.900000 0.100000 0.200000 0.300000), previous (0.900000 0.100000 0.200000 "
                    "0.300000)\n"),
              1u)
        << printed.substr(at, 300);
}

// The older format across the 8-bit wrap: 254, 255, 0, 1 in order, 3 a
// skip, a bad trailer a bad packet; the first sample is never a loss.
TEST(MotionCapture, OlderFormatWrapsAndCountsBadTrailers) {
    Camera c;
    CMotionCaptureRadez::sStats st{};
    size_t posted = 0;
    c.run([&] {
        Motion m(6);
        m.setAll();
        m.mc->PropertyWrite(2305, 2);  // every sample's lines
        fwtest::gPrinted.clear();
        m.mc->StartCapture();
        for (const auto& p : kOldPackets) {
            m.peer.send(0, std::vector<uint8_t>(p, p + sizeof p));
            Motion::settle(5000);
        }
        st = m.mc->Stats();
        posted = m.sink.records.size();
    });
    EXPECT_EQ(st.receivedFrames, 6u);
    EXPECT_EQ(st.frameSkipped, 1u);
    EXPECT_EQ(st.packetErrStat, 2u);  // the skip and the bad trailer
    EXPECT_EQ(posted, 5u);
    // Each packet read whole says so with its size; the bad trailer's does not.
    EXPECT_EQ(Camera::count("Radez === Received a Ruvin "), 5u);
    EXPECT_EQ(Camera::count("Current Packet Size is "), 5u);
}

// The host's rate command runs on the filter's own task: the reply is
// drained there while the request waits.
TEST(MotionCapture, RateSetAndGetRoundTrip) {
    Camera c;
    int set = -2, get = -2;
    uint32_t rate = 200, read = 0;
    std::vector<uint8_t> request;
    c.run([&] {
        Motion m;
        m.setAll();
        set = m.mc->motionDataRateSet(&rate);
        get = m.mc->motionDataRateGet(&read);
        ASSERT_FALSE(m.peer.seen[0].empty());
        request = m.peer.seen[0][0];
        EXPECT_EQ(m.peer.faults, "");
    });
    EXPECT_EQ(set, 0);
    EXPECT_EQ(get, 0);
    EXPECT_EQ(read, 150u);
    ASSERT_EQ(request.size(), 52u);
    EXPECT_EQ(aon::rd16(&request[22]), 4);
    EXPECT_EQ(aon::rd32(&request[48]), 200u);
    EXPECT_EQ(Camera::count("Send MotionData Rate to Radez. ReturnCode: 0, Send Value: 200\n"), 1u);
    EXPECT_EQ(Camera::count("Get MotionData Rate from Radez. ReturnCode: 0, Get Value: 150\n"), 1u);
}

// Replies that answer nothing leave the request to its time-out.
TEST(MotionCapture, RateRepliesOfAnotherRequestOrFailedAreDropped) {
    struct Case {
        const char* what;
        uint32_t status;
        int skew;
        bool answer;
    } cases[] = {{"status 1", 1, 0, true}, {"older sequence", 0, -1, true}, {"no answer", 0, 0, false}};
    for (const Case& k : cases) {
        Camera c;
        int r = 0;
        c.run(
            [&] {
                Motion m;
                m.setAll();
                m.peer.status = k.status, m.peer.seqSkew = k.skew, m.peer.answer = k.answer;
                uint32_t rate = 100;
                r = m.mc->SetMotionDataRate(&rate);
            },
            3000000);
        EXPECT_EQ(r, -1) << k.what;
        EXPECT_EQ(Camera::count("Timeout waiting for Radez response"), 1u) << k.what;
        // The dump: the motion endpoint's outgoing ring, then its incoming one.
        const size_t dump = fwtest::gPrinted.find("Dump ISP Output Buffer\n");
        ASSERT_NE(dump, std::string::npos) << k.what;
        const size_t writer = fwtest::gPrinted.find("reader is 0\n", dump),
                     reader = fwtest::gPrinted.find("reader is 1\n", dump);
        EXPECT_NE(writer, std::string::npos) << k.what;
        EXPECT_NE(reader, std::string::npos) << k.what;
        EXPECT_LT(writer, reader) << k.what;
    }
}

// A relayed read of the always-on processor's bus device: the request's
// fields, the data of a good reply, the status of a failed one.
TEST(MotionCapture, RelayedReadsReturnDataOrStatus) {
    Camera c;
    int ok = -2, failed = -2, shortReply = -2;
    uint8_t data = 0, untouched = 0xEE;
    std::vector<uint8_t> request;
    c.run([&] {
        Motion m;
        m.setAll();
        ok = m.mc->PropertyWrite(0x905, 0x10);
        request = m.peer.seen[1].at(0);
        m.peer.readData = {0x33};
        m.peer.status = 5;
        failed = m.mc->SendI2CReadMsgToRadez(0x3FF, 2, 0x50, 0x1234, 1, &untouched);
        m.peer.status = 0;
        m.peer.shortReply = true;
        shortReply = m.mc->SendI2CReadMsgToRadez(0, 0, 0x33, 1, 1, &data);
        EXPECT_EQ(m.peer.faults, "");
        const std::vector<uint8_t>& second = m.peer.seen[1].at(1);
        EXPECT_EQ(aon::rd32(&second[44]), 0x303u);  // the selector's kept bits
        EXPECT_EQ(second[48], 2);
        EXPECT_EQ(second[49], 0x50);
        EXPECT_EQ(aon::rd16(&second[50]), 0x1234);
    });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(Camera::count("SendI2CReadMsgToRadez() return = 0, readData = 90\n"), 1u);
    ASSERT_EQ(request.size(), 53u);
    EXPECT_EQ(request[49], 0x33);
    EXPECT_EQ(aon::rd16(&request[50]), 0x10);
    EXPECT_EQ(request[52], 1);
    EXPECT_EQ(failed, 5);
    EXPECT_EQ(untouched, 0xEE);
    EXPECT_EQ(shortReply, -1);  // no status word: nothing answered
}

// A reply later than its request's 5 ms answers nothing: it lands while
// the next request waits, and that one still gets its own answer.
TEST(MotionCapture, LateRelayReplyDoesNotAnswerTheNextRequest) {
    Camera c;
    int first = -2, second = -2;
    uint8_t a = 0, b = 0;
    std::string timedOut;
    c.run([&] {
        Motion m;
        m.setAll();
        m.peer.lateTicks = 30;  // 7.5 ms: after the first request gave up
        m.peer.readData = {0x11};
        fwtest::gPrinted.clear();
        first = m.mc->SendI2CReadMsgToRadez(0, 0, 0x33, 1, 1, &a);
        timedOut = fwtest::gPrinted;
        m.peer.lateTicks = 15;  // the second's own answer after the stale one
        m.peer.readData = {0x22};
        second = m.mc->SendI2CReadMsgToRadez(0, 0, 0x33, 2, 1, &b);
        Motion::settle(20000);
    });
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(b, 0x22);
    // The time-out names when the request went out and when it gave up,
    // its 5 ms wait apart.
    unsigned long long sent = 0, gaveUp = 0;
    const size_t at = timedOut.find("TimeStamps: ");
    ASSERT_NE(at, std::string::npos) << timedOut;
    ASSERT_EQ(sscanf(timedOut.c_str() + at, "TimeStamps: %llu %llu", &sent, &gaveUp), 2);
    EXPECT_GE(gaveUp - sent, 5000u);
    EXPECT_LT(gaveUp - sent, 7500u);
    // Each dump warning is followed by its ring: the control endpoint's
    // outgoing ring (writer), then its incoming one (reader).
    const size_t out = timedOut.find("[Radez] Dump ISP Output Buffer\n"),
                 in = timedOut.find("[Radez] Dump ISP Input Buffer\n");
    ASSERT_NE(out, std::string::npos);
    ASSERT_NE(in, std::string::npos);
    EXPECT_NE(timedOut.substr(out, in - out).find("reader is 0\n"), std::string::npos) << timedOut;
    EXPECT_NE(timedOut.substr(in).find("reader is 1\n"), std::string::npos) << timedOut;
}

TEST(MotionCapture, RelayRequestsRefusedBeforeEndpointsAndBeyondTheirSize) {
    Camera c;
    int before = 0, tooMany = 0, readTooMany = 0;
    c.run([&] {
        Motion m;
        uint8_t buf[256] = {};
        before = m.mc->SendI2CReadMsgToRadez(0, 0, 0x33, 1, 1, buf);
        m.setAll();
        tooMany = m.mc->SendI2CWriteMsgToRadez(0, 0, 0x33, 1, 129, buf);
        readTooMany = m.mc->SendI2CReadMsgToRadez(0, 0, 0x33, 1, 213, buf);
        EXPECT_TRUE(m.peer.seen[1].empty());
        EXPECT_EQ(m.mc->SendI2CWriteMsgToRadez(0, 0, 0x33, 0x88, 128, buf), 0);
    });
    EXPECT_EQ(before, -1);
    EXPECT_EQ(tooMany, -1);
    EXPECT_EQ(readTooMany, -1);
}

// Pings on every endpoint come back as type 128, category 2, same length;
// with the loop-back test on, endpoint 0 mirrors the ping first.
TEST(MotionCapture, PingsAreAnsweredOnEveryEndpoint) {
    Camera c;
    std::vector<std::vector<uint8_t>> seen[3];
    c.run([&] {
        Motion m;
        m.setAll();
        m.mc->PropertyWrite(2307, 1);
        for (uint32_t ep = 0; ep < 3; ++ep) {
            m.peer.send(ep, aon::packet(0, static_cast<uint16_t>(10 + ep), {1, 2, 3, 4, 5}, 1));
            Motion::settle(3000);
        }
        for (uint32_t ep = 0; ep < 3; ++ep) seen[ep] = m.peer.seen[ep];
    });
    ASSERT_EQ(seen[0].size(), 2u);
    EXPECT_EQ(aon::rd16(&seen[0][0][22]), 0);  // the mirror
    for (uint32_t ep = 0; ep < 3; ++ep) {
        const std::vector<uint8_t>& r = seen[ep].back();
        ASSERT_EQ(r.size(), 45u) << ep;
        EXPECT_EQ(aon::rd16(&r[22]), 128) << ep;
        EXPECT_EQ(r[21] >> 4, 2) << ep;
        EXPECT_EQ(aon::rd16(&r[24]), 10 + ep) << ep;
        EXPECT_EQ(r[44], 5) << ep;
    }
}

// Endpoints are set once until a reset; refusals leave the rings alone.
TEST(MotionCapture, EndpointSetRefusalsLeaveTheRings) {
    Camera c;
    int four = 0, again = 0, outside = 0, readOnly = -1, lens = -1;
    bool valid0 = false, validReadOnly = true, validLens = true;
    c.run([&] {
        Motion m;
        four = m.mc->RadezRingBufferSet(inRing(0), kRingBytes, outRing(0), kRingBytes, 0, 0, 4);
        EXPECT_EQ(m.set(0), 0);
        again = m.mc->RadezRingBufferSet(inRing(1), kRingBytes, outRing(1), kRingBytes, 0, 0, 0);
        outside = m.mc->RadezRingBufferSet(0x08000000, kRingBytes, 0, 0, 0, 0, 1);
        readOnly = m.mc->RadezRingBufferSet(inRing(2), kRingBytes, 0, 0, 0, 0, 2);
        lens = m.mc->RadezRingBufferSet(inRing(1), kRingBytes, 0, 0, 0, 0, 3);
        valid0 = m.mc->validEndpoint(0);
        validReadOnly = m.mc->validEndpoint(2);
        validLens = m.mc->validEndpoint(3);
        // Endpoint 0's rings still work after the refusals.
        m.mc->StartCapture();
        m.peer.samples = 2;
        Motion::settle(12000);
        EXPECT_EQ(m.sink.records.size(), 2u);
        EXPECT_EQ(m.mc->RadezRingBufferReset(), 0);
        EXPECT_FALSE(m.mc->validEndpoint(0));
        EXPECT_EQ(m.set(0), 0);
    });
    EXPECT_EQ(four, -1);
    EXPECT_EQ(again, -1);
    EXPECT_EQ(outside, -1);
    EXPECT_EQ(readOnly, 0);
    EXPECT_EQ(lens, 0);
    EXPECT_TRUE(valid0);
    EXPECT_FALSE(validReadOnly);
    EXPECT_FALSE(validLens);
}

// Endpoint 3 quiets the last five outputs until the next reset.
TEST(MotionCapture, LensMotionEndpointQuietsTheLastFiveOutputs) {
    Camera c;
    size_t first = 0, extra = 0;
    c.run([&] {
        Motion m;
        CPipe last("MotionOut5", nullptr, 32);
        Sink other;
        m.mc->BindOutput(5, &last);
        other.BindInput(0, &last);
        other.Start();
        m.setAll();
        EXPECT_EQ(m.mc->RadezRingBufferSet(inRing(1), kRingBytes, 0, 0, 0, 0, 3), 0);
        m.mc->StartCapture();
        m.peer.samples = 3;
        Motion::settle(17000);
        first = m.sink.records.size();
        extra = other.records.size();
        m.mc->BindOutput(5, nullptr);
        other.BindInput(0, nullptr);
    });
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(extra, 0u);
}

// Proximity subscriptions: type 32 + c on endpoint 2, the reply's status.
TEST(MotionCapture, ZuririSubscriptionsFollowTheirReplies) {
    Camera c;
    int sub = -2, mode = -2, unsub = -2;
    bool on = false, modeOn = false, off = true;
    c.run([&] {
        Motion m;
        m.setAll();
        sub = m.mc->PropertyWrite(2311, 1);
        on = m.mc->ProximityReportOn();
        mode = m.mc->PropertyWrite(2312, 1);
        modeOn = m.mc->DetectionModeOn();
        unsub = m.mc->PropertyWrite(2311, 0);
        off = m.mc->ProximityReportOn();
        EXPECT_EQ(m.peer.faults, "");
        ASSERT_EQ(m.peer.seen[2].size(), 3u);
        EXPECT_EQ(aon::rd16(&m.peer.seen[2][2][22]), 33);
        m.mc->PropertyWrite(2308, 0x0201);
        Motion::settle(1000);
        ASSERT_EQ(m.peer.seen[2].size(), 4u);
        EXPECT_EQ(m.peer.seen[2][3][50], 1);
        EXPECT_EQ(m.peer.seen[2][3][51], 2);
    });
    EXPECT_EQ(sub, 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(mode, 0);
    EXPECT_TRUE(modeOn);
    EXPECT_EQ(unsub, 0);
    EXPECT_FALSE(off);
    EXPECT_EQ(Camera::count("Radez sub. zovaro report. ret 0\n"), 1u);
}

// Raw records carry the payload's first 64 bytes and go out only while a
// capture runs; posting pauses on the host's word; the host's own motion
// on the input goes to the always-on processor as a 64-byte message.
TEST(MotionCapture, RawRecordsPausingAndTheHostsMotion) {
    Camera c;
    size_t beforeCapture = 9, raw = 0, paused = 9;
    uint8_t rawByte = 0;
    std::vector<uint8_t> forwarded;
    c.run([&] {
        Motion m;
        m.setAll();
        m.mc->PropertyWrite(2306, 0);  // raw records
        m.peer.samples = 2;
        Motion::settle(12000);
        beforeCapture = m.sink.records.size();
        m.mc->StartCapture();
        m.peer.samples = 2;
        Motion::settle(12000);
        raw = m.sink.records.size();
        if (raw) rawByte = reinterpret_cast<const uint8_t*>(&m.sink.records[0])[24 + 1];  // the size byte
        m.mc->MotionDataPostPause();
        m.peer.samples = 2;
        Motion::settle(12000);
        paused = m.sink.records.size() - raw;
        // A raw record on the input (packet type 0) goes out on endpoint 0.
        CPipe in("MotionIn", nullptr, 4);
        m.mc->BindInput(0, &in);
        CBuffer* b = m.pool.Get(0);
        ASSERT_NE(b, nullptr);
        sMotionDataMeta r{};
        r.ispTime = 0x1122334455667788ull;
        memcpy(b->BlockAddress(0), &r, sizeof r);
        b->PayloadSet(sizeof r);
        ruzMsg msg{};
        msg.SetBuffers(0, 1, &b);
        in.Post(&msg, 0);
        b->Release(false, false);
        Motion::settle(3000);
        m.mc->BindInput(0, nullptr);
        for (const auto& seen : m.peer.seen[0])
            if (seen.size() == 64) forwarded = seen;
    });
    EXPECT_EQ(beforeCapture, 0u);
    EXPECT_EQ(raw, 2u);
    EXPECT_EQ(rawByte, 94);
    EXPECT_EQ(paused, 0u);
    ASSERT_EQ(forwarded.size(), 64u);
    EXPECT_EQ(forwarded[0], 0x88);
}

// A proximity reply later than its 5 ms answers nothing; the next command
// gets its own status. A state report keeps the latest state.
TEST(MotionCapture, LateZuririReplyAndStateReports) {
    Camera c;
    int late = 9, next = 9;
    uint8_t type = 9;
    c.run([&] {
        Motion m;
        m.setAll();
        m.peer.lateTicks = 30;
        late = m.mc->ZovaroReportSubscribe();
        m.peer.lateTicks = 15;
        m.peer.status = 7;
        next = m.mc->ZovaroReportUnsubscribe();
        Motion::settle(20000);
        std::vector<uint8_t> state(24, 0);
        state[14] = 5;  // no such message type: taken as a report
        m.peer.send(2, aon::packet(234, 1, state, 0));
        Motion::settle(2000);
        type = m.mc->LatestZovaroState().MessageType();
    });
    EXPECT_EQ(late, -1);
    EXPECT_EQ(next, 7);
    EXPECT_EQ(type, 0);
}

// With a motion service, a state report goes to it and the latest of its
// type comes back: an older report than the last does not replace it.
TEST(MotionCapture, StateReportsGoThroughTheMotionService) {
    Camera c;
    uint64_t latest = 0, kept = 0;
    int serviceHas = 9;
    c.run([&] {
        CMotionService service("motion", nullptr, 0, 0);
        Motion m;
        m.setAll();
        auto report = [&](uint64_t when, uint16_t seq) {
            std::vector<uint8_t> state(24, 0);
            memcpy(state.data(), &when, sizeof when);
            m.peer.send(2, aon::packet(234, seq, state, 0));
            Motion::settle(2000);
            uint64_t t;
            memcpy(&t, m.mc->LatestZovaroState().bytes, sizeof t);
            return t;
        };
        latest = report(100, 1);
        kept = report(50, 2);
        sZovaroState z{};
        serviceHas = service.GetLatestZovaroState(&z, 0);
    });
    EXPECT_EQ(latest, 100u);
    EXPECT_EQ(kept, 100u);
    EXPECT_EQ(serviceHas, 0);
}

// The controller's motion rows through the host's request ring: the ring
// endpoint, the rate both ways, the host's acceleration, the refusals.
TEST(MotionCapture, ControllerRowsReachTheFilter) {
    struct Row {
        uint16_t id;
        std::vector<std::pair<uint32_t, uint64_t>> words;  // offset, value (u64 at 20, 32, 44, 8 in 0x4601)
        uint32_t length;
        uint16_t status;
        uint32_t answer;
    };
    const std::vector<Row> rows = {
        {0x4606,
         {{8, 0},
          {20, inRing(0)},
          {28, kRingBytes},
          {32, outRing(0)},
          {40, kRingBytes},
          {44, kShared + 0xF000},
          {52, 1}},
         56,
         0,
         64},
        {0x4606, {{8, 0}, {20, inRing(0)}, {28, kRingBytes}}, 56, 1, 64},   // set already
        {0x4606, {{8, 4}, {20, inRing(1)}, {28, kRingBytes}}, 56, 1, 64},   // no endpoint 4
        {0x4606, {{8, 1}, {20, 0x08000000}, {28, kRingBytes}}, 56, 1, 64},  // firmware RAM
        {0x4606, {{8, 1}}, 40, 2, 64},                                      // too short
        {0x4604, {{8, 200}}, 12, 0, 64},
        {0x4605, {}, 8, 0, 64},
        {0x4601, {{8, 77}, {16, 0x18000}, {20, 0xFFFF0000u}, {24, 0}}, 28, 0, 64},
        {0x4602, {}, 8, 0, 8},
    };
    Camera c;
    std::vector<IspRing::Answer> answers;
    std::vector<uint8_t> rateRequest;
    float accel[2] = {};
    c.run(
        [&] {
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            Motion m;
            IspRing ring;
            ASSERT_TRUE(ring.start());
            for (uint32_t i = 0; i < rows.size(); ++i) {
                uint8_t b[IspRing::kStride] = {};
                memcpy(b + 4, &rows[i].id, 2);
                for (const auto& [at, v] : rows[i].words) {
                    const bool wide = (rows[i].id == 0x4606 && (at == 20 || at == 32 || at == 44)) ||
                                      (rows[i].id == 0x4601 && at == 8);
                    memcpy(b + at, &v, wide ? 8 : 4);
                }
                ring.post(i, b, rows[i].length, 64);
            }
            auto* isp = new CIspController("ISP", nullptr, CIspController::kPriority, &ring.manager, 0, nullptr, 0);
            ASSERT_TRUE(ring.serve(isp, static_cast<uint32_t>(rows.size() - 1)));
            for (uint32_t i = 0; i < rows.size(); ++i) answers.push_back(IspRing::answer(i));
            rateRequest = m.peer.seen[0].empty() ? std::vector<uint8_t>{} : m.peer.seen[0][0];
            accel[0] = m.mc->HostAccel(0), accel[1] = m.mc->HostAccel(1);
            delete isp;
            delete CConfigDrv::instance;
            delete registry;
        },
        3000000);
    ASSERT_EQ(answers.size(), rows.size()) << fwtest::gPrinted;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(answers[i].bytes[6] | answers[i].bytes[7] << 8, rows[i].status) << i;
        EXPECT_EQ(answers[i].length, rows[i].answer) << i;
    }
    EXPECT_EQ(aon::rd32(&answers[6].bytes[8]), 150u);
    ASSERT_EQ(rateRequest.size(), 52u);
    EXPECT_EQ(aon::rd32(&rateRequest[48]), 200u);
    EXPECT_FLOAT_EQ(accel[0], 1.5f);
    EXPECT_FLOAT_EQ(accel[1], -1.0f);
    EXPECT_EQ(Camera::count("RADEZ: Endpoint Config\n"), 5u);
}

}  // namespace
}  // namespace camtest
