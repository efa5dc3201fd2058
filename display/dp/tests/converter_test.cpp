// DisplayPort-to-HDMI converters: the handshake that tells the device a
// converter sits behind the port, matching by its OUI, and the vendor
// registers the converter service drives.
#include "display/dp/service/lyx_dp_converter.h"
#include "display/dp/tests/dp_fixture.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using qumb_test::QumbTest;

class DPConverterTest : public QumbTest {};

std::vector<uint8_t> bytes(const uint8_t (&b)[12]) { return std::vector<uint8_t>(b, b + 12); }

// The sink gets its handshake data and OUI in the constructor, so a test builds this before
// startDevice; the device already has to know its converter once that start returns.
struct Converter {
    Port p;
    explicit Converter(const uint8_t (&oui)[3]) {
        p.controller->sink.make_converter(bytes(kLyxDPConverterQuery), bytes(kLyxDPConverterAnswer), oui);
    }
};

// Asks each probe for its score and keeps the highest; "none" comes back when every probe answers
// 0. The comparison is strict, so on a tie the earlier table entry stays. For OUI 00-60-ad,
// CorvaneLyxDP2HDMI's 20000 is overtaken by CorvaneLyxMCDP2900's 21000, and the 0 of
// CorvaneLyxPS186 changes nothing.
std::string winner(QumbService* device) {
    struct {
        const char* name;
        uint32_t (*probe)(QumbService*, void*);
    } probes[] = {{"LyxDPService", LyxDPServiceProbe},
                  {"LyxDP13Service", LyxDP13ServiceProbe},
                  {"CorvaneLyxDP2HDMI", CorvaneLyxDP2HDMIProbe},
                  {"CorvaneLyxMCDP2900", CorvaneLyxMCDP2900Probe},
                  {"CorvaneLyxPS186", CorvaneLyxPS186Probe}};
    const char* best = "none";
    uint32_t score = 0;
    for (const auto& p : probes)
        if (p.probe(device, nullptr) > score) {
            // The probe runs a second time whenever it raises the score, so it has to answer the
            // same both times, and whatever it logs is logged twice.
            score = p.probe(device, nullptr);
            best = p.name;
        }
    return best;
}

TEST_F(DPConverterTest, TheHandshakeNamesTheConverterAndMatchingPicksItsClass) {
    run(
        [] {
            // The generic class scores 20000 for any OUI behind the handshake. A class that knows
            // the OUI goes 1000 higher and so wins, while the third OUI belongs to neither and is
            // left to the generic class.
            const struct {
                uint8_t oui[3];
                const char* expected;
                uint32_t generic, mcdp2900, ps186;  // the scores, published with the match
            } cases[] = {{{0x00, 0x60, 0xad}, "CorvaneLyxMCDP2900", 20000, 21000, 0},
                         {{0x00, 0x1c, 0xf8}, "CorvaneLyxPS186", 20000, 0, 21000},
                         {{0x12, 0x34, 0x56}, "CorvaneLyxDP2HDMI", 20000, 0, 0}};
            for (const auto& c : cases) {
                Converter k(c.oui);
                ASSERT_TRUE(k.p.startController());
                ASSERT_TRUE(k.p.startDevice());
                EXPECT_TRUE(k.p.device->converterPresent());
                EXPECT_EQ(winner(k.p.device), c.expected);
                // winner() has just run the same probes; its lines have to go before the counts
                // below can be exact.
                qumb_test::g_lines.clear();
                uint32_t mask = gQumbConfigLogMask;
                // The mask is global, so the old value is put back after the three probes. The
                // checks in between are EXPECTs, which don't leave the function, so the restore is
                // reached even when one fails.
                gQumbConfigLogMask |= 1u << kQumbLogNote;  // the system log on, as on a board that traces
                EXPECT_EQ(CorvaneLyxDP2HDMIProbe(k.p.device, nullptr), c.generic);
                EXPECT_EQ(CorvaneLyxMCDP2900Probe(k.p.device, nullptr), c.mcdp2900);
                EXPECT_EQ(CorvaneLyxPS186Probe(k.p.device, nullptr), c.ps186);
                gQumbConfigLogMask = mask;
                EXPECT_EQ(qumb_test::lines_with("[Qumb]matched 20000").size(), 1u);
                // With the unknown OUI no probe reaches 21000, so the line has to be absent there.
                EXPECT_EQ(qumb_test::lines_with("[Qumb]matched 21000").size(), c.mcdp2900 || c.ps186 ? 1u : 0u);
                EXPECT_EQ(writes(k.p.controller->sink, 0x300), (std::vector<uint8_t>{0x5c}));
                // The query names this source by the maker's OUI, as the
                // adapter's source identification does.
                const std::vector<uint8_t> maker = {uint8_t(kLyxDPMakerOUI), uint8_t(kLyxDPMakerOUI >> 8),
                                                    uint8_t(kLyxDPMakerOUI >> 16)};
                // Counted because the check inside the loop would pass unnoticed if no 12-byte
                // write were found.
                size_t queries = 0;
                for (const auto& w : k.p.controller->sink.writes())
                    if (w.address == 0x300 && w.bytes.size() == 12) {
                        ++queries;
                        // The OUI travels lowest byte first: a constant 0x030201 would be expected
                        // as 01, 02, 03.
                        EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin(), w.bytes.begin() + 3), maker);
                    }
                EXPECT_EQ(queries, 1u);
            }
            Port plain;  // no converter: no answer, the plain service
            // A detailed downstream port of type 3, HDMI, is reported here too. What is absent is
            // the handshake's answer, so a downstream HDMI port alone must not count as a
            // converter.
            plain.controller->sink.set_dpcd(0x005, 0x11);
            plain.controller->sink.set_dpcd(0x080, {0x03, 120, 0x02, 0x00});
            ASSERT_TRUE(plain.startController());
            ASSERT_TRUE(plain.startDevice());
            EXPECT_FALSE(plain.device->converterPresent());
            EXPECT_EQ(winner(plain.device), "LyxDPService");
        },
        3000000);
}

TEST_F(DPConverterTest, VendorRegistersFollowTheirRules) {
    run(
        [] {
            const uint8_t oui[3] = {0x12, 0x34, 0x56};
            Converter k(oui);
            sim::GlazonDPSink& s = k.p.controller->sink;
            s.set_dpcd(0x510, 0x3e);  // A, B, both conversions, depth
            ASSERT_TRUE(k.p.startController());
            ASSERT_TRUE(k.p.startDevice());
            auto* service = k.p.startServiceOf<CorvaneLyxDP2HDMI>();
            ASSERT_NE(service, nullptr);
            EXPECT_TRUE(service->capability(CorvaneLyxDP2HDMI::kToYCbCr2020));
            // Bit 7 goes along with the feature bits. Clearing feature A (bit 1) in 0x82 leaves no
            // feature, so bit 7 falls too and 0x00 remains; in 0x86 bit 2 is still set, so the
            // result is 0x84.
            s.set_dpcd(0x520, 0x82);
            EXPECT_EQ(service->setFeatureA(false), 0u);
            EXPECT_EQ(s.dpcd(0x520), 0x00);
            s.set_dpcd(0x520, 0x86);
            EXPECT_EQ(service->setFeatureA(false), 0u);
            EXPECT_EQ(s.dpcd(0x520), 0x84);
            s.set_dpcd(0x520, 0x00);
            // From 0x00 the conversion sets bit 4 and brings bit 7 with it, which makes 0x90.
            EXPECT_EQ(service->setConversionToYCbCr444(true, 9), 0u);
            EXPECT_EQ(s.dpcd(0x520), 0x90);
            EXPECT_EQ(service->setConversionToYCbCr444(true, 2), 0xe00002c7u);
            // Emptied so that the next check sees just what the refused depth wrote: a bad value
            // has to be turned down before any register is touched.
            s.clear_writes();
            EXPECT_EQ(service->setColorDepthConversion(true, 5), 0xe00002c2u);
            EXPECT_TRUE(s.writes().empty());
            EXPECT_EQ(service->setColorDepthConversion(true, 2), 0u);
            EXPECT_EQ(s.dpcd(0x524), 2);
            // Bit 5 joins the 0x90 left by the 4:4:4 conversion, so switching one conversion on
            // must keep the other.
            EXPECT_EQ(s.dpcd(0x520), 0xb0);
        },
        3000000);
}

TEST_F(DPConverterTest, TheSecondVariantChecksSyncAfterAStart) {
    run(
        [] {
            const uint8_t oui[3] = {0x00, 0x1c, 0xf8};
            Converter k(oui);
            // Bit 0 of SINK_STATUS says that the sink is in sync; it is set before the start and
            // cleared further down to make the same call fail.
            k.p.controller->sink.set_dpcd(0x205, 0x01);
            ASSERT_TRUE(k.p.startController());
            ASSERT_TRUE(k.p.startDevice());
            auto* service = k.p.startServiceOf<CorvaneLyxPS186>();
            ASSERT_NE(service, nullptr);
            LyxAVLinkRecord link{};
            link.LinkType = kLyxAVLinkTypeVideo;
            EXPECT_EQ(service->didStartLink(&link, 0, 0), 0u);  // in sync on all four reads
            k.p.controller->sink.set_dpcd(0x205, 0x00);
            EXPECT_EQ(service->didStartLink(&link, 0, 0), 0xe00002d7u);
            // Counted over both calls: the one in sync adds no line, and the failing one reports
            // its restart once, not on each read.
            EXPECT_EQ(qumb_test::lines_with("No video sync on read 1: restarting interfaces").size(), 1u);
        },
        5000000);
}

}  // namespace
