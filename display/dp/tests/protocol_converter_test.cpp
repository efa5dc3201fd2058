// The 1.3 service's start checks and protocol-converter set-up, the
// converter's HDMI character errors, the source identification an adapter
// needs, and the FEC error counts of a link whose both ends have FEC.
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/dp/service/lyx_dp_converter.h"
#include "display/dp/tests/dp_fixture.h"
#include "display/runtime/testing/host_read.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using qumb_test::hostRead;
using qumb_test::QumbTest;

// Checks the 1.3 service and its relatives against a simulated sink: capability registers are set
// first, the stack is started, and results are read from return codes, registers and the history
// of writes. Sink13 and Converter13 describe the branch device through its registers, which have
// to be set before build() because the service takes its abilities from them while starting. In
// link calls 0 stands for the DisplayPort input and 2 for the converter's output, and a conversion
// is settled from the colours of both. Later tests cover error counters, the source's
// identification and FEC counts through the same sink.
class DPProtocolConverterTest : public QumbTest {};

// Makes members of two base classes callable from the tests without changing what they do.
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
    // A negative type leaves the branch registers unset, which gives a plain sink. The parameter
    // is signed so that 0 remains usable as a real port type.
    explicit Sink13(int portType = -1) {
        sim::GlazonDPSink& s = p.controller->sink;
        s.set_dpcd(0x000, 0x14);
        if (portType >= 0) {
            s.set_dpcd(0x005, 0x11);
            s.set_dpcd(0x007, 0x01);
            s.set_dpcd(0x080, {uint8_t(portType), 120, 0x02, 0x00});
        }
    }
    // Starts controller, device and service in that order and stops at the first failure, with
    // `service` still null.
    bool build() {
        if (!p.startController() || !p.startDevice()) return false;
        service = p.startServiceOf<Probe13>();
        return service != nullptr;
    }
};

LyxAVLinkRecord video() {
    // Zeroed first, so with just the depth set the colour is RGB (encoding 0); tests that need
    // another colour replace the whole colour record.
    LyxAVLinkRecord l{};
    l.LinkType = kLyxAVLinkTypeVideo;
    l.data.video.color.Depth = 8;
    l.data.video.timing.horizontal = {2200, 1920, 44, 148, 88, 0, 1, 0};
    l.data.video.timing.vertical = {1125, 1080, 5, 36, 4, 60u << 16, 1, 0};
    l.data.video.timing.pixelClock = 148500000;
    return l;
}

TEST_F(DPProtocolConverterTest, AnHDMIBranchIsSetUpAsAConverterAndItsOutputFollowsTheSink) {
    run(
        [] {
            // Only the HDMI port type, 3, makes the service treat the branch as a protocol
            // converter; a DVI port and a plain sink must see none of its writes.
            const struct {
                int portType;
                bool converter;
            } cases[] = {{3, true}, {2, false}, {-1, false}};
            for (const auto& c : cases) {
                Sink13 k(c.portType);
                // Bit 0 is set beforehand to show that the set-up adds its bits to the register:
                // 0x01 | 0x02 = 0x03, then 0x03 | 0x04 = 0x07.
                k.p.controller->sink.set_dpcd(0x3051, 0x01);
                ASSERT_TRUE(k.build());
                sim::GlazonDPSink& s = k.p.controller->sink;
                EXPECT_EQ(k.service->isHDMIProtocolConverter(), c.converter) << c.portType;
                // The converter's EDID processing, then its own scrambling, turned off; bit 0 kept.
                const std::vector<uint8_t> setUp = {0x03, 0x07}, none;
                EXPECT_EQ(writes(s, 0x3051), c.converter ? setUp : none);
                // An unlikely start value, so the 0 expected below has to come from the getter.
                uint8_t forced = 9;
                EXPECT_EQ(k.service->getHDMIForceScrambling(&forced), c.converter ? 0u : 0xe00002c7u);
                EXPECT_EQ(k.service->setHDMIForceScrambling(true), c.converter ? 0u : 0xe00002c7u);
                if (c.converter) {
                    EXPECT_EQ(forced, 0u);
                    // Forcing adds bit 3 to the set-up's bits: 0x07 | 0x08 = 0x0f.
                    EXPECT_EQ(s.dpcd(0x3051), 0x0f);
                    EXPECT_EQ(k.service->getHDMIForceScrambling(&forced), 0u);
                    EXPECT_EQ(forced, 1u);
                }
                LyxAVLinkRecord link = video();
                ASSERT_EQ(k.service->prepareLink(&link, 0, 0), 0u);
                ASSERT_EQ(k.service->completeLink(&link, 0, 0), 0u);
                k.service->setTransports(0, 2);  // a DVI sink behind it
                ASSERT_EQ(k.service->prepareLink(&link, 0, 0), 0u);
                // One write for each prepareLink: 1 while the output is HDMI, 0 once the
                // transports say DVI. Links on the other two ports succeed too but write nothing
                // here.
                const std::vector<uint8_t> outputs = {1, 0};
                EXPECT_EQ(writes(s, 0x3050), c.converter ? outputs : none);
            }
        },
        5000000);
}

// Encoding comes first here while the record starts with depth. Range and colorimetry default to
// equal values on both sides, so a row differs in them only when it says so.
LyxAVVideoColorData colour(uint32_t encoding, uint32_t depth, uint32_t colorimetry = 1, uint32_t range = 1) {
    return LyxAVVideoColorData{depth, encoding, range, colorimetry, 0, 0, {0, 0}};
}

// A converter whose HDMI port has a bits-per-component code and conversion flags.
struct Converter13 : Sink13 {
    // The base constructor has already written four port bytes from 0x080; this replaces the last
    // two, still ahead of build().
    Converter13(uint8_t code, uint8_t flags) : Sink13(3) { p.controller->sink.set_dpcd(0x082, {code, flags}); }
};

TEST_F(DPProtocolConverterTest, APairOfColoursIsValidatedAgainstThePortsAbilities) {
    run(
        [] {
            // Ports by their bits-per-component code and conversion flags (bit 3 to 4:2:2, bit 4 to 4:2:0).
            Converter13 ports[] = {{1, 0x10}, {0, 0x10}, {1, 0x00}, {1, 0x08}};
            for (Converter13& k : ports) ASSERT_TRUE(k.build());
            // Each refused row breaks a rule of depth, range, colorimetry, encoding or port
            // ability. Example: 4:4:4 to 4:2:0 at 10 bits passes on port 0, whose code is 1, and
            // fails on port 1, whose code 0 stops at 8 bits.
            const struct {
                uint32_t port;
                LyxAVVideoColorData up, down;
                bool valid;
            } cases[] = {
                {0, colour(3, 10), colour(1, 10), true},
                {0, colour(3, 12), colour(1, 12), false},  // 12 bits need code 2
                {0, colour(3, 10), colour(1, 12), false},  // no depth conversion
                {1, colour(3, 10), colour(1, 10), false},  // 10 bits need code 1
                {1, colour(3, 8), colour(1, 8), true},
                {2, colour(3, 8), colour(1, 8), false},  // no conversion to 4:2:0
                {3, colour(3, 8), colour(2, 8), true},
                {0, colour(3, 8), colour(2, 8), false},              // no conversion to 4:2:2
                {0, colour(0, 8, 10), colour(3, 8, 1), false},       // RGB to YCbCr is not this class's
                {0, colour(3, 8), colour(3, 10), false},             // depth conversion
                {0, colour(3, 8, 1, 1), colour(3, 8, 1, 0), false},  // range differs, same encoding
                {0, colour(2, 8), colour(2, 8, 0), false},           // colorimetry differs, same encoding
                {0, colour(1, 8), colour(1, 8, 1, 0), false},
                {0, colour(1, 8), colour(3, 8), false},  // 4:2:0 is converted from, never to anything
                {0, colour(2, 8), colour(3, 8), false},  // 4:2:2 only to 4:2:0
                {0, colour(2, 8), colour(1, 8), false},  // and not in this class
                {0, colour(2, 8), colour(2, 8), true},   // the same colour needs nothing
                {0, colour(5, 8), colour(1, 8), false},  // not RGB or YCbCr upstream
            };
            // Printed with a failure, since the rows carry no names of their own.
            int row = 0;
            for (const auto& c : cases) {
                EXPECT_EQ(ports[c.port].service->validateColorFormatConversion(c.up, c.down), c.valid) << row;
                ++row;
            }
        },
        5000000);
}

TEST_F(DPProtocolConverterTest, TheRunningPairProgramsTheConverter) {
    run(
        [] {
            // Both conversion flags together: 0x08 | 0x10 = 0x18.
            Converter13 k(1, 0x18);  // 4:4:4 to 4:2:2 and to 4:2:0
            ASSERT_TRUE(k.build());
            sim::GlazonDPSink& s = k.p.controller->sink;
            EXPECT_TRUE(k.service->isSourceSupported(kLyxAVLinkTypeVideo, 2));
            EXPECT_FALSE(k.service->isSourceSupported(kLyxAVLinkTypeAudio, 2));
            LyxAVLinkRecord up = video(), down = video();
            up.data.video.color = colour(3, 10);
            down.data.video.color = colour(1, 10);
            // Wipes the bits left by the set-up, so that bit 0 below can come only from starting
            // the output.
            s.set_dpcd(0x3051, 0x00);
            // The input starts first, because the output's start needs the upstream colour to work
            // out the conversion.
            ASSERT_EQ(k.service->startLink(&up, 0, 0), 0u);
            LyxAVLinkRecord read{};
            // An output that has not started has no link data to give, so this is an error and not
            // an empty record.
            EXPECT_EQ(k.service->getLinkData(kLyxAVLinkTypeVideo, &read, 2), 0xe00002d7u);  // not started
            s.clear_writes();
            ASSERT_EQ(k.service->startLink(&down, 2, 0), 0u);
            EXPECT_TRUE(k.service->getLinkStatus(kLyxAVLinkTypeVideo, 2));
            EXPECT_EQ(s.dpcd(0x3051) & 1, 1);  // converting to 4:2:0
            ASSERT_EQ(k.service->getLinkData(kLyxAVLinkTypeVideo, &read, 2), 0u);
            EXPECT_EQ(read.data.video.color.PixelEncoding, 1u);
            EXPECT_EQ(read.LinkTime, 0u);
            ASSERT_EQ(k.service->stopLink(&down, 2, 0), 0u);
            EXPECT_FALSE(k.service->getLinkStatus(kLyxAVLinkTypeVideo, 2));
            // A pair the converter cannot carry fails the start and leaves the output stopped.
            down.data.video.color = colour(1, 12);
            EXPECT_EQ(k.service->startLink(&down, 2, 0), 0xe00002c7u);
            EXPECT_FALSE(k.service->getLinkStatus(kLyxAVLinkTypeVideo, 2));

            // Configuration by encodings: same 4:2:2 writes nothing; RGB to RGB is not this
            // converter's; a refused pair stays refused even with a depth step.
            s.clear_writes();
            LyxAVVideoLinkData a{}, b{};
            a.color = colour(2, 8);
            b.color = colour(2, 8);
            // Equal 4:2:2 on both sides is accepted as a conversion with nothing to do, hence the
            // empty history.
            EXPECT_EQ(k.service->configureColorFormatConversion(a, b, true), 0u);
            EXPECT_TRUE(s.writes().empty());
            a.color = colour(0, 8);
            b.color = colour(0, 8);
            EXPECT_EQ(k.service->configureColorFormatConversion(a, b, true), 0xe00002c7u);
            a.color = colour(1, 8);
            b.color = colour(1, 10);
            EXPECT_EQ(k.service->configureColorFormatConversion(a, b, true), 0xe00002c7u);
            a.color = colour(3, 8);
            b.color = colour(2, 8);
            // The two targets have separate switches: bit 0 of 0x3052 for 4:2:2 and bit 0 of
            // 0x3051 for 4:2:0. Turning conversion off leaves both clear.
            EXPECT_EQ(k.service->configureColorFormatConversion(a, b, true), 0u);
            EXPECT_EQ(s.dpcd(0x3052) & 1, 1);
            EXPECT_EQ(k.service->configureColorFormatConversion(a, b, false), 0u);
            EXPECT_EQ(s.dpcd(0x3052) & 1, 0);
            EXPECT_EQ(s.dpcd(0x3051) & 1, 0);
        },
        5000000);
}

TEST_F(DPProtocolConverterTest, BlankingExpansionNeedsRoomInItsBuffer) {
    run(
        [] {
            const struct {
                // Code 31 gives 32 x 32 = 1024 pixels, code 2 gives 3 x 32 = 96.
                uint8_t sizeCode;  // (code + 1) x 32 pixels
                bool valid;
            } cases[] = {{31, true}, {2, false}};
            for (const auto& c : cases) {
                Converter13 k(1, 0x10);
                k.p.controller->sink.set_dpcd(0x008, {0x28, c.sizeCode});  // capable, in pixels per port
                ASSERT_TRUE(k.build());
                ASSERT_TRUE(k.service->supportsHorizontalBlankingExpansion());
                LyxAVVideoLinkData up{}, down{};
                down.timing.horizontal = {4400, 3840, 88, 296, 176, 0, 0, 0};
                up.timing = down.timing;
                // 3840 + 8 + 18 + 32 = 3898, which is 502 pixels a line less than the 4400
                // downstream. The converter has to make up that difference from its buffer: 1024
                // pixels are enough, 96 are not.
                up.timing.horizontal = {3898, 3840, 8, 18, 32, 0, 0, 0};
                up.color = colour(3, 8);
                EXPECT_EQ(k.service->validateHorizontalBlankingExpansion(up.timing, down.timing, up.color), c.valid);
                // Equal timings need no expansion, so they pass even with the small buffer.
                EXPECT_TRUE(k.service->validateHorizontalBlankingExpansion(down.timing, down.timing, up.color));
                sim::GlazonDPSink& s = k.p.controller->sink;
                // Succeeds with either buffer size: room in the buffer is judged by
                // validateHorizontalBlankingExpansion, which a caller has to ask first.
                ASSERT_EQ(k.service->setHorizontalBlankingExpansion(up, down, true), 0u);
                std::vector<uint8_t> expansion;
                for (uint32_t a = 0x3054; a < 0x305a; ++a) expansion.push_back(s.dpcd(a));
                // HTotal 4400, HStart 88 + 296, HSync 88 with a negative polarity.
                EXPECT_EQ(expansion, (std::vector<uint8_t>{0x30, 0x11, 0x80, 0x01, 0x58, 0x80}));
                ASSERT_EQ(k.service->setHorizontalBlankingExpansion(up, down, false), 0u);
                // Turning expansion off clears all six bytes, so no old timing stays in the
                // converter.
                for (uint32_t a = 0x3054; a < 0x305a; ++a) EXPECT_EQ(s.dpcd(a), 0);
            }
            // The DisplayPort side of 3840x2160 at 60 and 50 Hz, with the sink's timing downstream.
            Converter13 k(1, 0x10);
            k.p.controller->sink.set_dpcd(0x008, {0x28, 31});
            ASSERT_TRUE(k.build());
            // A total of 0 marks a mode for which no reduced timing may be made. For the others
            // the back porch takes what is left: 3898 - 3840 - 40 = 18 and 4778 - 3840 - 40 = 898.
            const struct { uint32_t vic, total, backPorch; } reduced[] = {{97, 3898, 18}, {96, 4778, 898}, {16, 0, 0}};
            for (const auto& r : reduced) {
                LyxAVVideoTimingElement* e = LyxAVVideoTimingElement::withCEAShortID(r.vic, true);
                LyxAVVideoTimingElement* n = k.service->createHorizontalBlankingExpansionTiming(e);
                EXPECT_EQ(n != nullptr, r.total != 0) << r.vic;
                if (n) {
                    const LyxAVTimingAttributes& h = n->getTimingData().horizontal;
                    EXPECT_EQ(h.Total, r.total);
                    EXPECT_EQ(h.Active, 3840u);
                    EXPECT_EQ(h.BackPorch, r.backPorch);
                    // Sync and front porch are fixed at 32 + 8 pixels, so the back porch alone
                    // varies between modes.
                    EXPECT_EQ(h.SyncWidth + h.FrontPorch, 40u);
                    // The line count is untouched; blanking is reduced horizontally only.
                    EXPECT_EQ(n->getTimingData().vertical.Total, e->getTimingData().vertical.Total);
                    // The timing comes from a create method, so the caller owns it and has to
                    // release it.
                    n->release();
                }
                e->release();
            }
            LyxAVVideoTimingElement* uhd = LyxAVVideoTimingElement::withCEAShortID(97, true);
            LyxAVVideoTimingElement* link = k.service->createHorizontalBlankingExpansionTiming(uhd);
            ASSERT_NE(link, nullptr);
            LyxAVVideoTimingElement* sinks = LyxAVVideoTimingElement::withElement(uhd);
            link->setDownstream(sinks);
            sinks->release();
            EXPECT_FALSE(k.service->containsElement(link));
            // `link` itself is not handed to the service, so the lookup after this has to match by
            // content with the timing the service adds for itself.
            k.service->addElement(uhd);  // the sink's timing brings the link's beside it
            EXPECT_TRUE(k.service->containsElement(link));
            link->release();
            uhd->release();

            // An HDMI converter that declares no expansion ability in 0x008: setting it is
            // refused, and no reduced timing is made even for a mode that has one.
            Sink13 none(3);
            ASSERT_TRUE(none.build());
            LyxAVVideoLinkData any{};
            EXPECT_EQ(none.service->setHorizontalBlankingExpansion(any, any, true), 0xe00002c7u);
            LyxAVVideoTimingElement* e = LyxAVVideoTimingElement::withCEAShortID(97, true);
            EXPECT_EQ(none.service->createHorizontalBlankingExpansionTiming(e), nullptr);
            e->release();
        },
        5000000);
}

TEST_F(DPProtocolConverterTest, CharacterErrorLevelsBecomeCounts) {
    run(
        [] {
            Sink13 k(3);
            sim::GlazonDPSink& s = k.p.controller->sink;
            // Announces error detection. It must be there before build(), because the service
            // reads it once at start and relies on that answer later.
            s.set_dpcd(0x3030, 0x01);
            s.set_dpcd(0x3031, {0x05, 0x02, 0x00});
            ASSERT_TRUE(k.build());
            EXPECT_EQ(s.reads_of(0x3030), 1u);  // read once, at start
            uint32_t counts[3] = {};
            ASSERT_EQ(k.service->readHDMICharacterErrorCounters(counts), 0u);
            // The converter gives coarse levels and not counts: 0x05 becomes 101, 0x02 becomes 11
            // and 0x00 stays 0.
            EXPECT_EQ(counts[0], 101u);
            EXPECT_EQ(counts[1], 11u);
            EXPECT_EQ(counts[2], 0u);
            EXPECT_EQ(k.service->setHDMILinkStatusMonitoringEnabled(true), 0u);
            // The sink says its HDMI link status changed: the counts are added.
            s.set_dpcd(0x2005, 0x08);
            s.clear_writes();
            s.pulse_hpd(false);
            // The pulse is handled asynchronously, so the test gives the handler time to finish
            // before it looks at the results.
            QumbSleepMilliseconds(50);
            std::vector<uint8_t> acks = writes(s, 0x2005);
            EXPECT_NE(std::find(acks.begin(), acks.end(), 0x08), acks.end());
            uint32_t running[3] = {};
            ASSERT_EQ(k.service->copyCharacterErrorCounts(running), 0u);
            // 101 and not 202: reading the counters directly above returned values without adding
            // them to the running totals, which grow through the interrupt.
            EXPECT_EQ(running[0], 101u);
            EXPECT_EQ(running[1], 11u);
            uint32_t reads = s.reads_of(0x3031);
            // The reset has two halves: one read of the converter's levels, which discards them,
            // and zeroing the service's own totals. Leaving out the read would let old errors show
            // up again in the next count.
            EXPECT_EQ(k.service->hdmiCharacterErrorDetectionReset(), 0u);
            EXPECT_EQ(s.reads_of(0x3031), reads + 1);  // the converter's levels read away
            k.service->copyCharacterErrorCounts(running);
            // The OR is 0 only when all three totals are.
            EXPECT_EQ(running[0] | running[1] | running[2], 0u);

            // The same branch without the ability in 0x3030 refuses reading, monitoring and
            // resetting alike.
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
            p.controller->sink.make_converter(std::vector<uint8_t>(kLyxDPConverterQuery, kLyxDPConverterQuery + 12),
                                              std::vector<uint8_t>(kLyxDPConverterAnswer, kLyxDPConverterAnswer + 12),
                                              oui);
            // Offers a capability on purpose, so that the zero reads below show the service not
            // asking, whatever the sink holds.
            p.controller->sink.set_dpcd(0x3000, 0x01);
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            auto* service = p.startServiceOf<CorvaneLyxMCDP2900>();
            ASSERT_NE(service, nullptr);
            for (uint32_t address : {0x3000u, 0x3030u, 0x510u}) EXPECT_EQ(p.controller->sink.reads_of(address), 0u);
            EXPECT_FALSE(service->supportsCEC());
            // A second service on the same port. The first made no read of 0x510, so the single
            // read counted below belongs to this one.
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
            // Starting the device has already read the capabilities, so the new read is judged
            // against this count and not against 0.
            uint32_t capabilityReads = s.reads_of(0x000);
            s.clear_writes();
            auto* adapter = LyxDPLegacyDualDVIServiceCreate(p.device, nullptr);
            ASSERT_NE(adapter, nullptr);
            // The identification goes out low byte first, and the check below expects all three
            // bytes in a single write.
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
            // Cleared after the device's start, so the check covers just what the plain service
            // writes.
            q.controller->sink.clear_writes();
            ASSERT_TRUE(q.startService());
            EXPECT_TRUE(writes(q.controller->sink, 0x300).empty());
            // A source identification that cannot be written fails the start.
            Port r;
            ASSERT_TRUE(r.startController());
            ASSERT_TRUE(r.startDevice());
            // Refuses transactions from here on, after controller and device are up, in such
            // number that retries cannot get through either. The factory then returns null and not
            // a service whose source is unknown.
            r.controller->sink.nak_next(1000);
            EXPECT_EQ(LyxDPLegacyDualDVIServiceCreate(r.device, nullptr), nullptr);
        },
        3000000);
}

TEST_F(DPProtocolConverterTest, FECErrorCountsOnlyWhenBothEndsHaveFEC) {
    run(
        [] {
            // The sink has FEC in both passes; only the transmitter's side changes, so the missing
            // property in the first pass is due to the transmitter.
            for (bool transmitterFEC : {false, true}) {
                Port p;
                p.controller->fec = transmitterFEC;
                p.controller->sink.set_dpcd(0x090, 0x01);
                // Low byte first this is 0x8134: bit 15 marks the count as valid and is stripped,
                // which leaves 0x134 = 308. The sink gives the same value for each selection, so
                // all counters and lanes agree.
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
                // The lane arrays belong to this dictionary, so it is released after the last of
                // them was read.
                counts->release();
                // Each count selected first: selection in bits 3:1, lane in bits 5:4.
                std::vector<uint8_t> selections = writes(p.controller->sink, 0x120);
                // Five counters on four lanes make 20 selections. They are counted from the end
                // because the same register may have been written earlier for other reasons.
                ASSERT_GE(selections.size(), 20u);
                EXPECT_EQ(selections[selections.size() - 20], 0x02);  // uncorrected, lane 0
                // 0x3a is binary 11 101 0: lane 3 in bits 5:4, selection 5 in bits 3:1. The first,
                // 0x02, is selection 1 on lane 0.
                EXPECT_EQ(selections.back(), 0x3a);                   // parity bits, lane 3
            }
        },
        3000000);
}

}  // namespace
