// The internal panel's model on its own: its capabilities as a transmitter
// reads them, its EDID as edid-decode reads it, the brightness registers,
// the power sequence it needs and when it shows a picture.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "sim/devices/glazon_edp_panel.h"

namespace {

using sim::GlazonEdpPanel;
using Supply = GlazonEdpPanel::Supply;

// The ACK is expected, not asserted, so a refused read is reported and the caller still gets
// `length` bytes to compare.
std::vector<uint8_t> read(GlazonEdpPanel& p, uint32_t address, uint32_t length) {
    std::vector<uint8_t> out(length);
    EXPECT_EQ(p.aux_read(address, out.data(), length), GlazonEdpPanel::Reply::kAck);
    return out;
}

// Runs the external edid-decode on a temporary file and returns its output as text, with a marker
// line added when it exits non-zero. If the file can't be made or fully written the result is
// empty, which fails the callers' searches for expected text. A host without the tool also ends in
// the marker, since the shell itself then exits non-zero.
std::string edid_decode(const std::vector<uint8_t>& bytes) {
    // mkstemp writes the real name over the X's, so this must be a writable array, and it names
    // the file from then on.
    char path[] = "/tmp/glz_edp_edidXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    std::string out;
    if (ok) {
        // popen hands back standard output alone; the redirection brings the decoder's error
        // messages into the text as well.
        std::string command = std::string("edid-decode --check ") + path + " 2>&1";
        if (FILE* f = popen(command.c_str(), "r")) {
            char line[512];
            while (fgets(line, sizeof line, f)) out += line;
            if (pclose(f) != 0) out += "\n(exit status not 0)";
        }
    }
    // Reached whether or not the decoder ran, as mkstemp leaves removal to the caller.
    unlink(path);
    return out;
}

TEST(EdpPanel, AnswersAsAnEmbeddedReceiver) {
    GlazonEdpPanel p;
    EXPECT_EQ(read(p, 0x000, 4), (std::vector<uint8_t>{0x14, 0x14, 0xc4, 0x01}));
    EXPECT_EQ(read(p, 0x00D, 1)[0] & 0x0B, 0x0B);
    // 1.62, 2.7 and 5.4 Gbit/s in 200 kHz units, then the end of the table.
    EXPECT_EQ(read(p, 0x010, 8), (std::vector<uint8_t>{0xa4, 0x1f, 0xbc, 0x34, 0x78, 0x69, 0, 0}));
    EXPECT_EQ(read(p, 0x700, 2), (std::vector<uint8_t>{0x03, 0x01}));
}

TEST(EdpPanel, ItsEdidIsConformantWithTheNativeModePreferred) {
    std::vector<uint8_t> edid = GlazonEdpPanel::make_edid();
    // Asserted because the comparison at the end takes 16 bytes from this vector.
    ASSERT_EQ(edid.size(), 128u);
    std::string out = edid_decode(edid);
    EXPECT_NE(out.find("Manufacturer: GLZ"), std::string::npos) << out;
    EXPECT_NE(out.find("2560x1600"), std::string::npos) << out;
    EXPECT_NE(out.find("266.630000 MHz"), std::string::npos) << out;
    // An empty output would pass this line; the searches for text that must be present catch that.
    EXPECT_EQ(out.find("(exit status not 0)"), std::string::npos) << out;
    EXPECT_NE(out.find("EDID conformity: PASS"), std::string::npos) << out;
    // The transmitter reads it over I2C at 50h.
    GlazonEdpPanel p;
    uint8_t zero = 0, first[16] = {};
    // The one-byte write sets the EDID offset to 0, where the read that follows begins.
    ASSERT_EQ(p.i2c_write(0x50, &zero, 1), GlazonEdpPanel::Reply::kAck);
    ASSERT_EQ(p.i2c_read(0x50, first, 16), GlazonEdpPanel::Reply::kAck);
    EXPECT_TRUE(std::equal(first, first + 16, edid.begin()));
}

TEST(EdpPanel, BrightnessIsABigEndianLevelUpToItsMaximum) {
    GlazonEdpPanel p;
    struct Step {
        std::vector<uint8_t> bytes;
        uint32_t address;
        uint16_t level;
        uint32_t refused;
    };
    // The steps share one panel, so level and refusal count carry over. Writing 0x20 to the low
    // byte of 0x0100 gives 0x0120 = 288; a high byte of 0x05 would then give 0x0520 = 1312, above
    // 1184, so 288 stays and the count rises to 2.
    const Step steps[] = {
        {{0x04, 0xa0}, 0x4000, 1184, 0},                            // the maximum
        {{0x04, 0xa1}, 0x4000, 1184, 1},                            // one more is refused
        {{0x01, 0x00}, 0x4000, 256, 1},  {{0x20}, 0x4001, 288, 1},  // the low byte alone
        {{0x05}, 0x4000, 288, 2},                                   // a high byte past the maximum
        {{0x00, 0x00}, 0x4000, 0, 2},
    };
    for (const Step& s : steps) {
        // A refused level is still acknowledged on AUX; it shows only in the count.
        ASSERT_EQ(p.aux_write(s.address, s.bytes.data(), uint32_t(s.bytes.size())), GlazonEdpPanel::Reply::kAck);
        EXPECT_EQ(p.brightness(), s.level);
        EXPECT_EQ(p.refused_levels(), s.refused);
    }
}

TEST(EdpPanel, HotPlugFollowsTheLogicSupplyAfterItsDelay) {
    GlazonEdpPanel p;
    EXPECT_FALSE(p.hpd_level(0));
    p.set_supply(Supply::kLcd, true, 1000);
    // The panel is told the time in microseconds with each call, so both sides of the limit can be
    // tested exactly: one short of the delay is low, the delay itself is high.
    EXPECT_FALSE(p.hpd_level(1000 + GlazonEdpPanel::kHpdDelayUs - 1));
    EXPECT_TRUE(p.hpd_level(1000 + GlazonEdpPanel::kHpdDelayUs));
    p.set_supply(Supply::kLcd, false, 200000);
    EXPECT_FALSE(p.hpd_level(300000));
    EXPECT_TRUE(p.faults().empty());
}

TEST(EdpPanel, SuppliesOutOfOrderAreFaults) {
    struct Case {
        const char* name;
        std::vector<std::pair<Supply, bool>> steps;  // 10 ms apart
        const char* fault;                           // none: ""
    };
    const Case cases[] = {
        {"in order",
         {{Supply::kLcd, true},
          {Supply::kBacklight, true},
          {Supply::kPmic, true},
          {Supply::kPmic, false},
          {Supply::kBacklight, false},
          {Supply::kLcd, false}},
         ""},
        {"backlight first", {{Supply::kBacklight, true}}, "backlight on while the lcd is off"},
        {"PMIC first", {{Supply::kPmic, true}}, "backlight PMIC on while the lcd is off"},
        {"lcd off under the backlight",
         {{Supply::kLcd, true}, {Supply::kBacklight, true}, {Supply::kLcd, false}},
         "lcd off while the backlight is powered"},
        {"lcd back too soon",
         {{Supply::kLcd, true}, {Supply::kLcd, false}, {Supply::kLcd, true}},
         "lcd back on 10000 us after it went off"},
    };
    for (const Case& c : cases) {
        GlazonEdpPanel p;
        uint64_t t = 0;
        // Time advances before each step, so the first falls at 10000 us. In the last case the lcd
        // goes off at 20000 and on at 30000, hence the 10000 us in its message.
        for (auto [supply, on] : c.steps) p.set_supply(supply, on, t += 10000);
        // An empty fault text means none may be recorded; otherwise the list must hold exactly
        // that one message.
        if (!*c.fault) EXPECT_TRUE(p.faults().empty()) << c.name;
        else EXPECT_EQ(p.faults(), std::vector<std::string>{c.fault}) << c.name;
    }
    // Off for the whole minimum is fine.
    GlazonEdpPanel p;
    p.set_supply(Supply::kLcd, true, 0);
    p.set_supply(Supply::kLcd, false, 10000);
    // Exactly the minimum after going off, so the limit itself is allowed.
    p.set_supply(Supply::kLcd, true, 10000 + GlazonEdpPanel::kDefaultMinOffUs);
    EXPECT_TRUE(p.faults().empty());
}

TEST(EdpPanel, ItShowsOnlyWithSuppliesTrainedLinkAndStream) {
    GlazonEdpPanel p;
    // Trains the link as a transmitter would: rate and lane count first, then training pattern 1
    // with the four lanes' drive settings, then pattern 2. The lane count shares its byte with bit
    // 7, so 4 lanes are sent as 0x84.
    auto train = [&p](uint8_t lanes) {
        const uint8_t rate_lanes[2] = {0x14, uint8_t(0x80 | lanes)};
        p.aux_write(0x100, rate_lanes, 2);
        const uint8_t tps1[5] = {0x21, 0, 0, 0, 0};
        p.aux_write(0x102, tps1, 5);
        const uint8_t tps2[1] = {0x22};
        p.aux_write(0x102, tps2, 1);
    };
    p.set_supply(Supply::kLcd, true, 0);
    p.set_supply(Supply::kBacklight, true, 10);
    train(4);
    EXPECT_TRUE(p.link_trained());
    EXPECT_FALSE(p.showing());  // no stream yet
    p.set_stream(true);
    EXPECT_TRUE(p.showing());
    p.set_supply(Supply::kBacklight, false, 20);
    EXPECT_FALSE(p.showing());
    // Powered again so that only the sink's sleep can keep the picture off in the next check.
    p.set_supply(Supply::kBacklight, true, 30);
    const uint8_t d3 = 2;
    p.aux_write(0x600, &d3, 1);  // the sink asleep
    EXPECT_FALSE(p.showing());
    const uint8_t d0 = 1;
    // Woken first, so that the failed training below comes from the lane count and not from sleep.
    p.aux_write(0x600, &d0, 1);
    train(3);  // no such link
    EXPECT_FALSE(p.link_trained());
}

}  // namespace
