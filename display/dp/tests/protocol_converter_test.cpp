// The 1.3 service's start checks and protocol-converter set-up, the
// converter's HDMI character errors, the source identification an adapter
// needs, and the FEC error counts of a link whose both ends have FEC.
#include "display/dp/service/lyx_dp_converter.h"
#include "display/dp/tests/dp_fixture.h"
#include "display/runtime/serialize/qumb_serialize.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using qumb_test::QumbTest;

class DPProtocolConverterTest : public QumbTest {};

class Probe13 : public LyxDP13Service {
public:
    using LyxAVService::copyCharacterErrorCounts;
    using LyxDP13Service::hdmiCharacterErrorDetectionReset;
    using LyxDP13Service::setHDMILinkStatusMonitoringEnabled;
};

// A DPCD 1.4 sink, behind a branch whose first port is `portType` when set.
struct Sink13 {
    Port p;
    Probe13* service = nullptr;
    explicit Sink13(int portType = -1) {
        sim::GlazonDPSink& s = p.controller->sink;
        s.set_dpcd(0x000, 0x14);
        if (portType >= 0) {
            s.set_dpcd(0x005, 0x11);
            s.set_dpcd(0x007, 0x01);
            s.set_dpcd(0x080, {uint8_t(portType), 120, 0x02, 0x00});
        }
    }
    bool build() {
        if (!p.startController() || !p.startDevice()) return false;
        service = p.startServiceOf<Probe13>();
        return service != nullptr;
    }
};

LyxAVLinkRecord video() {
    LyxAVLinkRecord l{};
    l.LinkType = kLyxAVLinkTypeVideo;
    l.data.video.color.Depth = 8;
    l.data.video.timing.horizontal = {2200, 1920, 44, 148, 88, 0, 1, 0};
    l.data.video.timing.vertical = {1125, 1080, 5, 36, 4, 60u << 16, 1, 0};
    l.data.video.timing.pixelClock = 148500000;
    return l;
}

// The property as the host reads it, retained.
QumbObject* hostRead(QumbService* service, const char* key) {
    QumbObject* value = service->copyProperty(key);
    if (!value) return nullptr;
    QumbSerialize* s = QumbSerialize::binarySerializer(0, 0);
    bool ok = s->serialize(value);
    value->release();
    QumbObject* back = ok ? QumbSerialize::unserializeBinary(s->getBytes(), s->getLength()) : nullptr;
    s->release();
    return back;
}

TEST_F(DPProtocolConverterTest, AnHDMIBranchIsSetUpAsAConverterAndItsOutputFollowsTheSink) {
    run(
        [] {
            const struct {
                int portType;
                bool converter;
            } cases[] = {{3, true}, {2, false}, {-1, false}};
            for (const auto& c : cases) {
                Sink13 k(c.portType);
                k.p.controller->sink.set_dpcd(0x3051, 0x01);
                ASSERT_TRUE(k.build());
                sim::GlazonDPSink& s = k.p.controller->sink;
                EXPECT_EQ(k.service->isHDMIProtocolConverter(), c.converter) << c.portType;
                // The converter's EDID processing, then its own scrambling, turned off; bit 0 kept.
                const std::vector<uint8_t> setUp = {0x03, 0x07}, none;
                EXPECT_EQ(writes(s, 0x3051), c.converter ? setUp : none);
                uint8_t forced = 9;
                EXPECT_EQ(k.service->getHDMIForceScrambling(&forced), c.converter ? 0u : 0xe00002c7u);
                EXPECT_EQ(k.service->setHDMIForceScrambling(true), c.converter ? 0u : 0xe00002c7u);
                if (c.converter) {
                    EXPECT_EQ(forced, 0u);
                    EXPECT_EQ(s.dpcd(0x3051), 0x0f);
                    EXPECT_EQ(k.service->getHDMIForceScrambling(&forced), 0u);
                    EXPECT_EQ(forced, 1u);
                }
                LyxAVLinkRecord link = video();
                ASSERT_EQ(k.service->prepareLink(&link, 0, 0), 0u);
                ASSERT_EQ(k.service->completeLink(&link, 0, 0), 0u);
                k.service->setTransports(0, 2);  // a DVI sink behind it
                ASSERT_EQ(k.service->prepareLink(&link, 0, 0), 0u);
                const std::vector<uint8_t> outputs = {1, 0};
                EXPECT_EQ(writes(s, 0x3050), c.converter ? outputs : none);
            }
        },
        5000000);
}

TEST_F(DPProtocolConverterTest, CharacterErrorLevelsBecomeCounts) {
    run(
        [] {
            Sink13 k(3);
            sim::GlazonDPSink& s = k.p.controller->sink;
            s.set_dpcd(0x3030, 0x01);
            s.set_dpcd(0x3031, {0x05, 0x02, 0x00});
            ASSERT_TRUE(k.build());
            EXPECT_EQ(s.reads_of(0x3030), 1u);  // read once, at start
            uint32_t counts[3] = {};
            ASSERT_EQ(k.service->readHDMICharacterErrorCounters(counts), 0u);
            EXPECT_EQ(counts[0], 101u);
            EXPECT_EQ(counts[1], 11u);
            EXPECT_EQ(counts[2], 0u);
            EXPECT_EQ(k.service->setHDMILinkStatusMonitoringEnabled(true), 0u);
            // The sink says its HDMI link status changed: the counts are added.
            s.set_dpcd(0x2005, 0x08);
            s.clear_writes();
            s.pulse_hpd(false);
            QumbSleepMilliseconds(50);
            std::vector<uint8_t> acks = writes(s, 0x2005);
            EXPECT_NE(std::find(acks.begin(), acks.end(), 0x08), acks.end());
            uint32_t running[3] = {};
            ASSERT_EQ(k.service->copyCharacterErrorCounts(running), 0u);
            EXPECT_EQ(running[0], 101u);
            EXPECT_EQ(running[1], 11u);
            uint32_t reads = s.reads_of(0x3031);
            EXPECT_EQ(k.service->hdmiCharacterErrorDetectionReset(), 0u);
            EXPECT_EQ(s.reads_of(0x3031), reads + 1);  // the converter's levels read away
            k.service->copyCharacterErrorCounts(running);
            EXPECT_EQ(running[0] | running[1] | running[2], 0u);

            Sink13 plain(3);
            ASSERT_TRUE(plain.build());
            EXPECT_EQ(plain.service->readHDMICharacterErrorCounters(counts), 0xe00002c7u);
            EXPECT_EQ(plain.service->setHDMILinkStatusMonitoringEnabled(true), 0xe00002c7u);
            EXPECT_EQ(plain.service->hdmiCharacterErrorDetectionReset(), 0xe00002c7u);
        },
        3000000);
}

TEST_F(DPProtocolConverterTest, TheSimplestConverterReadsNoCapabilityAtStart) {
    run(
        [] {
            const uint8_t oui[3] = {0x00, 0x60, 0xad};
            Port p;
            p.controller->sink.make_converter(
                std::vector<uint8_t>(kLyxDPConverterQuery, kLyxDPConverterQuery + 12),
                std::vector<uint8_t>(kLyxDPConverterAnswer, kLyxDPConverterAnswer + 12), oui);
            p.controller->sink.set_dpcd(0x3000, 0x01);
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            auto* service = p.startServiceOf<CorvaneLyxMCDP2900>();
            ASSERT_NE(service, nullptr);
            for (uint32_t address : {0x3000u, 0x3030u, 0x510u}) EXPECT_EQ(p.controller->sink.reads_of(address), 0u);
            EXPECT_FALSE(service->supportsCEC());
            auto* generic = p.startServiceOf<CorvaneLyxDP2HDMI>();
            ASSERT_NE(generic, nullptr);
            EXPECT_TRUE(generic->supportsCEC());
            EXPECT_EQ(p.controller->sink.reads_of(0x510), 1u);
        },
        3000000);
}

TEST_F(DPProtocolConverterTest, TheAdapterLearnsItsSourceBeforeAnythingElse) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            sim::GlazonDPSink& s = p.controller->sink;
            uint32_t capabilityReads = s.reads_of(0x000);
            s.clear_writes();
            auto* adapter = LyxDPLegacyDualDVIServiceCreate(p.device, nullptr);
            ASSERT_NE(adapter, nullptr);
            const std::vector<uint8_t> oui = {uint8_t(kLyxDPMakerOUI), uint8_t(kLyxDPMakerOUI >> 8),
                                              uint8_t(kLyxDPMakerOUI >> 16)};
            ASSERT_FALSE(s.writes().empty());
            EXPECT_EQ(s.writes().front().address, 0x300u);
            EXPECT_EQ(s.writes().front().bytes, oui);
            EXPECT_GT(s.reads_of(0x000), capabilityReads);  // the capabilities read anew
            // The plain service leaves the source unnamed.
            Port q;
            ASSERT_TRUE(q.startController());
            ASSERT_TRUE(q.startDevice());
            q.controller->sink.clear_writes();
            ASSERT_TRUE(q.startService());
            EXPECT_TRUE(writes(q.controller->sink, 0x300).empty());
            // A source identification that cannot be written fails the start.
            Port r;
            ASSERT_TRUE(r.startController());
            ASSERT_TRUE(r.startDevice());
            r.controller->sink.nak_next(1000);
            EXPECT_EQ(LyxDPLegacyDualDVIServiceCreate(r.device, nullptr), nullptr);
        },
        3000000);
}

TEST_F(DPProtocolConverterTest, FECErrorCountsOnlyWhenBothEndsHaveFEC) {
    run(
        [] {
            for (bool transmitterFEC : {false, true}) {
                Port p;
                p.controller->fec = transmitterFEC;
                p.controller->sink.set_dpcd(0x090, 0x01);
                p.controller->sink.set_dpcd(0x281, {0x34, 0x81});
                ASSERT_TRUE(p.startAll());
                QumbDictionary* counts = qumb_cast<QumbDictionary>(hostRead(p.service, "FECErrorCounts"));
                EXPECT_EQ(counts != nullptr, transmitterFEC);
                if (!counts) continue;
                EXPECT_EQ(counts->getCount(), 5u);
                for (const char* key : {"UncorrectedBlockErrorCounts", "CorrectedBlockErrorCounts", "BitErrorCounts",
                                        "ParityBlockErrorCounts", "ParityBitErrorCounts"}) {
                    QumbArray* lanes = qumb_cast<QumbArray>(counts->getObject(key));
                    ASSERT_NE(lanes, nullptr) << key;
                    ASSERT_EQ(lanes->getCount(), 4u);
                    EXPECT_EQ(qumb_cast<QumbNumber>(lanes->getObject(3))->getValue(), 0x134u);
                }
                counts->release();
                // Each count selected first: selection in bits 3:1, lane in bits 5:4.
                std::vector<uint8_t> selections = writes(p.controller->sink, 0x120);
                ASSERT_GE(selections.size(), 20u);
                EXPECT_EQ(selections[selections.size() - 20], 0x02);  // uncorrected, lane 0
                EXPECT_EQ(selections.back(), 0x3a);                   // parity bits, lane 3
            }
        },
        3000000);
}

}  // namespace
