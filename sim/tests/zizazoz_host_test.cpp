// The camera host model's scenario checks and request-file parser on their
// own: every check takes the answer the camera gives and refuses one with
// a wrong status, length or word, so a firmware fault cannot pass as
// expected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sim/host/zizazoz_host.h"

namespace {

using sim::ZizazozHost;

struct Answer {
    uint32_t length;
    uint16_t status;
    std::vector<uint32_t> words;
};

// An answer in the host's room: the whole room's words, these first.
std::vector<uint32_t> room(std::vector<uint32_t> words) {
    words.resize(ZizazozHost::kAnswerWords, 0);
    return words;
}

// A generic request's answer: its words as sent (lists and 4 KiB planes
// from 0x17000000 into the shared region), the flags at 14.
std::vector<uint32_t> generic(uint16_t count, const std::vector<uint16_t>& types, uint16_t flags) {
    const uint32_t at = static_cast<uint32_t>(ZizazozHost::kSharedBase + 0x17000000ull);
    std::vector<uint32_t> w(20 + 18 * types.size(), 0);
    w[1] = uint32_t{flags} << 16;
    w[2] = count;
    for (uint32_t k = 0; k < 3; ++k) {
        w[3 + 4 * k] = at + 0x1000 * k;
        w[4 + 4 * k] = 0x1000;
        w[5 + 4 * k] = 0xA1 + k;
    }
    for (size_t k = 0; k < types.size(); ++k) {
        const size_t e = 20 + 18 * k;
        w[e] = types[k];
        w[e + 3] = at + static_cast<uint32_t>(4 + 2 * k) * 0x1000;
        w[e + 4] = 0x1000;
        w[e + 6] = static_cast<uint32_t>(0xB0 + k);
        w[e + 8] = w[e + 3] + 0x1000;
        w[e + 9] = 0x1000;
    }
    return w;
}

// The generic request of the key job: its list output's identifier 0xC0.
std::vector<uint32_t> key_job() {
    std::vector<uint32_t> w = generic(2, {0, 1}, 0);
    w[26] = 0xC0;
    return w;
}

std::vector<uint32_t> generic_past_region() {
    std::vector<uint32_t> w = generic(1, {0}, 1);
    w[28] = static_cast<uint32_t>(ZizazozHost::kSharedBase + ZizazozHost::kRegionBytes - 0x800);
    return w;
}

// A general-process request's answer: its words as sent (the parameters,
// metadata, input and 4 KiB output planes from 0x17100000 into the shared
// region), the flags at 194.
std::vector<uint32_t> general_process(uint32_t session, const std::vector<uint16_t>& types, uint16_t flags) {
    const uint32_t at = static_cast<uint32_t>(ZizazozHost::kSharedBase + 0x17100000ull);
    std::vector<uint32_t> w(47 + 18 * types.size(), 0);
    w[1] = session;
    for (uint32_t i = 0; i < 4; ++i) w[2 + i] = 0x13121110u + 0x04040404u * i;
    w[8] = 640u | 480u << 16;
    w[10] = at + 0x2000, w[11] = 0x1000, w[13] = 0xC0;
    w[15] = at + 0x3000, w[16] = 0x1000;
    w[38] = at, w[39] = 0x100, w[40] = 0xC1;
    w[42] = at + 0x1000, w[43] = 0x1000, w[44] = 0xC2;
    w[46] = static_cast<uint32_t>(types.size()) | uint32_t{flags} << 16;
    for (size_t k = 0; k < types.size(); ++k) {
        const size_t e = 47 + 18 * k;
        const uint32_t plane = at + 0x4000 + static_cast<uint32_t>(2 * k) * 0x1000;
        w[e] = 0xE0 + static_cast<uint32_t>(k);
        w[e + 5] = types[k];
        w[e + 8] = plane, w[e + 9] = 0x1000;
        w[e + 11] = 0xD0 + static_cast<uint32_t>(k);
        w[e + 13] = plane + 0x1000, w[e + 14] = 0x1000;
    }
    return w;
}

// The build information: five zero-padded 32-byte texts.
std::vector<uint32_t> build_texts() {
    std::vector<uint32_t> w(40, 0);
    const char* texts[] = {"zizazoz", "Dec 28 2026 - 18:39:08", "ziv-build 1.0", "gnu", "12.2.0"};
    for (size_t t = 0; t < 5; ++t) std::memcpy(reinterpret_cast<char*>(w.data()) + 32 * t, texts[t], strlen(texts[t]));
    return w;
}

// A channel's pool report: 27 entries of type, id (34 a channel),
// alignment 64, stride alignment, size (the metadata pools of the default
// host-metadata layout, 17308 bytes, rounded to 64), 0x100000.
std::vector<uint32_t> pool_report(uint32_t ch = 0, uint32_t meta_bytes = 17344) {
    const uint16_t rows[27][3] = {{0, 0, 1},    {1, 1, 64},   {2, 2, 1},    {3, 3, 64},   {5, 5, 64},   {6, 6, 64},
                                  {7, 7, 64},   {8, 8, 1},    {9, 9, 64},   {12, 14, 64}, {13, 15, 64}, {14, 16, 64},
                                  {15, 17, 64}, {16, 21, 64}, {17, 18, 64}, {18, 12, 64}, {19, 13, 64}, {20, 19, 64},
                                  {21, 20, 64}, {22, 22, 64}, {23, 23, 1},  {24, 24, 64}, {25, 25, 1},  {26, 26, 0},
                                  {28, 28, 1},  {29, 29, 1},  {31, 31, 64}};
    std::vector<uint32_t> w((544 - 8) / 4, 0);
    w[0] = ch;
    w[1] = 27;
    for (size_t i = 0; i < 27; ++i) {
        uint32_t* e = &w[2 + 4 * i];
        e[0] = rows[i][1] | static_cast<uint32_t>(34 * ch + rows[i][0]) << 16;
        e[1] = 64u | static_cast<uint32_t>(rows[i][2]) << 16;
        e[2] = rows[i][0] == 0 || rows[i][0] == 8 ? meta_bytes : 0;
        e[3] = 0x100000;
    }
    return w;
}

// Configuration 0 of channel 0 as the whole room: channel 0's pool ids
// and the 64s at their offsets, the sensor's fields (opaque here) as 0x5A.
std::vector<uint32_t> camera_config() {
    std::vector<uint32_t> w = room({});
    for (uint32_t& v : w) v = 0x5A5A5A5Au;
    const uint32_t fields[][2] = {{36, 1},   {64, 3},   {76, 5},   {100, 6}, {104, 7}, {112, 9},
                                  {132, 20}, {136, 21}, {176, 31}, {40, 64}, {44, 64}, {48, 64},
                                  {52, 64},  {56, 64},  {60, 64},  {68, 64}, {72, 64}};
    for (const auto& f : fields) w[(f[0] - 8) / 4] = f[1];
    return w;
}

// The extended configuration: the configuration's words, the always-on
// line 103 at 28, zeros to 1056 bytes.
std::vector<uint32_t> config_ext() {
    std::vector<uint32_t> w((1056 - 8) / 4, 0);
    const uint32_t head[] = {24000000, 6, 10, 0, 1, 103};
    std::copy(std::begin(head), std::end(head), w.begin());
    return w;
}

// The right answer to each built-in request, in the scenario's order.
std::vector<Answer> right_answers() {
    return {
        {12, 0, {0}},
        {12, 0, {1}},
        {1024, 0, room({1})},
        {12, 0, {0x300}},
        {28, 0, {24000000, 6, 10, 0, 1}},
        {168, 0, build_texts()},
        {1056, 0, config_ext()},
        {1024, 2, room({})},                           // the extended configuration without its room
        {1024, 0, room({0x50000, 0x10010, 0, 1, 1})},  // no SPMI bus on K71x
        {1024, 0, room({0x50000, 0x30010, 0x33, 1, 0xFFFFFFFFu})},
        {1024, 0, room({0x50000, 0x10010, 0x33, 5, 0xFFFFFFFFu})},
        {1024, 0, room({3 | 7 << 16, 0, 0, 0, 0, 0, 0, 3, 2 | 3 << 16, 1, 1 | 4 << 16, 0, 0, 0})},
        {1024, 0, room({})},  // the session status: no entry
        {1024, 0, room({})},
        {1024, 1, room({})},
        {1024, 1, room({})},
        {1024, 2, room({})},
        {1024, 0, room({0x1000, 0})},
        {1024, 0, room({0x3B708000, 2})},
        {1024, 0, room({1, 0x10, 0x3000, 2, 0xBEEF, 2})},
        {1024, 0, room({1, 0x10, 0x3000, 2, 0xBEEF0000u, 2})},
        {1024, 1, room({0, 0x11, 0x3000, 2, 0, 2})},
        {1024, 0, room({2, 0x10, 0x3000, 2, 0, 2})},
        {1024, 1, room({4, 0x10, 0x3000, 2, 0, 2})},
        {1024, 1, room({16, 0x10, 0x3000, 2, 0, 2})},
        {1024, 2, room({0, 0x10, 0x3000, 5, 0, 2})},
        {1024, 2, room({0, 0x10, 0x3000, 2, 0, 8})},
        {1024, 2, room({0, 0x10, 0x3000, 2, 0xBEEF, 5})},
        {1024, 0, room({0})},
        {1024, 0, room({})},
        {1024, 2, room({})},
        {1024, 2, room({})},
        {1024, 1, room({})},
        {1024, 2, room({})},
        {1024, 1, room({})},
        {1024, 0, room({0x51})},   // channels 0 and 2
        {1024, 0, room({2, 50})},  // the flicker frequency, channel 2 written last
        {1024, 0, room(pool_report())},
        {1024, 0, camera_config()},
        {0, 0, {}},  // the lending: no request
        {1024, 0, room({})},
        {1024, 0, room({})},  // the phase-detection filter's logging
        {1024, 0, room({})},
        {1024, 0, room({})},  // the lens's target
        {1024, 0, room({})},  // its closed loop
        {0, 0, {}},           // streaming: no request
        // The lens settled: E -300 and W 420 read, 31.5 degrees.
        {1024, 0, room({0, 25600 - 40, 25600 - 40, 0xFED4u | 420u << 16, 0, 0, 0, 8064, 0, 0, 25610, 25600, 0, 0})},
        {1024, 0, room({})},
        {1024, 0, room({})},
        {1024, 0, room({})},              // the return
        {0, 0, {}},                       // the capture filter found
        {0, 0, {}},                       // and its info shown
        {1024, 0, room(pool_report(2))},  // the front camera's life
        {0, 0, {}},
        {1024, 0, room({})},
        {1024, 0, room({})},
        {0, 0, {}},
        {1024, 0, room({})},
        {1024, 0, room({})},
        {1024, 0, room({})},                                 // synchronisation on
        {1024, 0, room({})},                                 // the group's stop
        {1024, 0, room({})},                                 // synchronisation off
        {1024, 0, room({0, 1, 1})},                          // the flow type in effect
        {1024, 0, room({})},                                 // its override
        {1024, 0, room({0, 1, 1})},                          // the same type until the next start
        {1024, 0, room({})},                                 // no override
        {1024, 0, room({})},                                 // the overlay's flags
        {1024, 0, room({0, 0x6903, 0x15})},                  // read back
        {1024, 0, room({})},                                 // bracketing mode 2, OIS mode 1
        {1024, 1, room({})},                                 // OIS mode 3
        {1024, 1, room({})},                                 // without its OIS mode
        {1024, 0, room({})},                                 // the local-histogram switch
        {1024, 0, room({})},                                 // the link's trims
        {1024, 1, room({})},                                 // a count past the message
        {1024, 0, room({})},                                 // binning value 7
        {1024, 1, room({})},                                 // a calibration shift of 32
        {1024, 0, room({})},                                 // the time-of-flight control mode
        {1024, 2, room({})},                                 // metering mode 4: refused, nothing changed
        {1024, 1, room({})},                                 // tile weights of 4225 columns
        {1024, 1, room({})},                                 // preview scaler 3
        {1024, 0, room({0, 0, 0, 4224, 3176, 4224, 3176})},  // the front end's crop read back
        {1024, 0, room({})},                                 // no focus deltas
        {1024, 1, room({})},                                 // a repeat sequence off channel 3
        {1024, 1, room({})},                                 // a temporal average of mode 2
        {1024, 1, room({})},                                 // a persistent file of type 1
        {1024, 0, room({})},                                 // the ideal calibration set
        {1024, 0, room({0, 0x02000100u, 0x04000300u, 1})},   // and read back
        {1024, 0, room({})},                                 // the noise model of mode 3
        {1024, 0, room({0, 3, 1, 2, 3, 4})},                 // read back
        {1024, 1, room({})},                                 // mode 16
        {1024, 0, room({1, 1024u | 2048u << 16, 1024})},     // the zoom's 0.5x raised to 1x
        {1024, 0, room({})},                                 // the VIO blob size
        {1024, 0, room({0, 0x4000 + 576})},                  // its output size: the header and the blob
        {1024, 0, room({0, 0x4000 + 576})},                  // the header alone: the size in the room
        {1024, 0, room({0, 0x800})},                         // a 3x factor taken as 2x
        {1024, 0, room({0, 0x1000})},                        // 4x
        {1024, 0, room({})},                                 // the run-time rate
        {1024, 1, room({})},                                 // without its threshold
        {1024, 0, room({})},                                 // the enable
        {1024, 1, room({0, 3, 0, 1152, 0})},                 // the input query: no pyramid output on
        {1024, 1, room({0, 3, 0, 1152, 0})},                 // one word short: answered in the room
        {1024, 0, room({})},                                 // suspended
        {1024, 0, room({})},                                 // resumed
        {1024, 1, room({})},                                 // without its word
        {1024, 0, room({})},                                 // property 0x6090 = 1
        {1024, 0, room({})},                                 // and 0
        {1024, 0, room({})},                                 // the disable
        {1024, 0, room({})},                                 // the exposure ratio
        {1024, 1, room({})},                                 // without its ratio
        {1024, 1, room({})},                                 // face authentication, kind 0: not channel 0's
        {1024, 1, room({})},                                 // kind 4
        {1024, 1, room({})},                                 // without its retry count
        {1024, 1, room({})},                                 // its stop
        {1024, 0, room({})},                                 // the depth engine's output
        {1024, 1, room({})},                                 // without its options
        {1024, 0, room({})},                                 // property 0x6801
        {1024, 0, room({})},                                 // property 0x1703
        {1024, 0, room({0, 1, 0})},                          // the configuration check passed
        {1024, 0, room({})},                                 // preview stream 7
        {1024, 0, room({0, 0})},                             // general-process session 0
        {1024, 0, room(general_process(0, {0, 1}, 0))},      // a request of two outputs
        {1024, 1, room(general_process(0, std::vector<uint16_t>(7, 1), 2))},  // seven outputs
        {1024, 1, room(general_process(10, {1}, 2))},                         // session 10
        {1024, 1, room(general_process(0, {1, 2}, 3))},                       // an output of type 2
        {1024, 1, room(general_process(0, {1}, 2))},                          // two inputs where one must be
        {1024, 1, room({})},                                                  // short of its outputs' count
        {1024, 0, room(generic(2, {0, 1}, 0))},  // the generic request taken in the session
        {1024, 0, room(key_job())},              // again with a key job in its lists
        {1024, 0, room({})},                     // the vision agent's dual bank
        {1024, 0, room({})},                     // the key self-test
        {1024, 0, room({})},                     // and with an entry past its buffer
        {1024, 1, room({})},                     // type 4
        {1024, 1, room({})},                     // session 10
        {1024, 0, room({})},                     // session 0 stopped
        {1024, 0, room(generic(2, {0, 1}, 1))},  // no user agent running the channel
        {1024, 0, room(generic(17, {}, 2))},     // 17 outputs
        {1024, 0, room(generic(2, {1}, 2))},     // a count past the message
        {1024, 0, room(generic_past_region())},  // a plane past the shared region
        {1024, 0, room(generic(2, {1, 2}, 3))},  // an output of type 2
        {1024, 1, room({})},                     // short of its lists
        {1024, 0, room({})},                     // the retention check
        {1024, 0, room({})},                     // the power service
        {1024, 1, room({})},
        {1024, 2, room({})},
        {1024, 0, room({0x10})},
        {28, 0, {24000000, 6, 10, 0, 1}},
        {1024, 0, room({})},               // SUSPEND, answered before the core sleeps
        {28, 0, {24000000, 6, 10, 0, 1}},  // the configuration after the resume
    };
}

constexpr size_t kPrint = 0, kBuildInfo = 5, kConfig = 4, kConfigExt = 6, kSessionStatus = 12, kPmuBase = 16,
                 kFirstI2C = 19, kStatusOnly = 30, kStatusOnlyEnd = 35, kCameraConfig = 38, kLend = 39, kSelect = 40,
                 kStream = 45, kLensPosition = 46, kReturn = 49, kFindCapture = 50, kCaptureInfo = 51, kFrontPools = 52,
                 kFrontLend = 53, kFrontStream = 56, kFrontReturn = 58, kLastConfig = 144;

TEST(Scenario, EveryCheckTakesTheRightAnswerAndRefusesAWrongOne) {
    const auto scenario = ZizazozHost::scenario(ZizazozHost::kDefaultPlatform);
    const auto right = right_answers();
    ASSERT_EQ(scenario.size(), right.size());
    for (size_t i = 0; i < scenario.size(); ++i) {
        if (i == kLend || i == kStream || i == kFrontLend || i == kFrontStream || !scenario[i].debug.empty()) continue;
        const auto& expect = scenario[i].expect;
        const Answer& a = right[i];
        ASSERT_TRUE(expect) << scenario[i].name;
        EXPECT_TRUE(expect(a.length, a.status, a.words)) << scenario[i].name;
        EXPECT_FALSE(expect(a.length, static_cast<uint16_t>(a.status ^ 1), a.words)) << scenario[i].name << ": status";
        EXPECT_FALSE(expect(a.length == 1024 ? 8 : 1024, a.status, a.words)) << scenario[i].name << ": length";
    }
}

TEST(Scenario, AnswersWithWordsRefuseEachWrongWord) {
    const auto scenario = ZizazozHost::scenario(ZizazozHost::kDefaultPlatform);
    const auto right = right_answers();
    // The configuration: every word, one too many, one too few.
    const Answer& config = right[kConfig];
    for (size_t w = 0; w < config.words.size(); ++w) {
        auto words = config.words;
        words[w] ^= 1;
        EXPECT_FALSE(scenario[kConfig].expect(config.length, config.status, words)) << "word " << w;
    }
    auto longer = config.words;
    longer.push_back(0);
    EXPECT_FALSE(scenario[kConfig].expect(config.length, config.status, longer));
    auto shorter = config.words;
    shorter.pop_back();
    EXPECT_FALSE(scenario[kConfig].expect(config.length, config.status, shorter));
    // The print switch answers the flag as it was: the second one 1.
    EXPECT_FALSE(scenario[kPrint].expect(12, 0, {1}));
    EXPECT_FALSE(scenario[kPrint + 1].expect(12, 0, {0}));
    // The build information: an empty name, a text without its end, bytes
    // after a text's end.
    auto texts = right[kBuildInfo].words;
    auto no_name = texts;
    std::fill(no_name.begin(), no_name.begin() + 8, 0);
    EXPECT_FALSE(scenario[kBuildInfo].expect(168, 0, no_name));
    auto unended = texts;
    std::fill(unended.begin() + 8, unended.begin() + 16, 0x41414141u);
    EXPECT_FALSE(scenario[kBuildInfo].expect(168, 0, unended));
    auto trailing = texts;
    trailing[7] = 0x5A000000u;
    EXPECT_FALSE(scenario[kBuildInfo].expect(168, 0, trailing));
    // The read-back: its data word, and an answer that stops before it.
    const size_t read_back = kFirstI2C + 1;
    const Answer& read = right[read_back];
    auto data = read.words;
    data[4] = 0xBEEF;  // the bytes at the low end: a shift the wrong way
    EXPECT_FALSE(scenario[read_back].expect(read.length, read.status, data));
    auto cut = read.words;
    cut.resize(4);
    EXPECT_FALSE(scenario[read_back].expect(read.length, read.status, cut));
    // The power manager's base and the I2C answers: a changed request word,
    // or a word written past it (the answers that say their words).
    for (size_t i = kConfigExt; i < kCameraConfig; ++i) {
        const auto& w = right[i].words;
        if (w.size() < 64 || std::all_of(w.begin(), w.end(), [](uint32_t v) { return v == 0; })) continue;
        for (size_t w : {size_t{0}, size_t{3}, size_t{6}, size_t{63}}) {
            auto words = right[i].words;
            words[w] ^= 0x100;
            EXPECT_FALSE(scenario[i].expect(right[i].length, right[i].status, words))
                << scenario[i].name << " word " << w;
        }
    }
    // A status-only answer comes in the host's room, not the header alone.
    for (size_t i = kStatusOnly; i < kStatusOnlyEnd; ++i)
        EXPECT_FALSE(scenario[i].expect(8, right[i].status, {})) << scenario[i].name;
    // The configuration's pool ids and constants, each; its sensor fields
    // are the sensor's.
    for (uint32_t at : {36u, 40u, 64u, 76u, 100u, 112u, 176u}) {
        auto words = right[kCameraConfig].words;
        words[(at - 8) / 4] ^= 2;
        EXPECT_FALSE(scenario[kCameraConfig].expect(1024, 0, words)) << at;
    }
    EXPECT_FALSE(scenario[kCameraConfig].expect(176, 0, right[kCameraConfig].words));
    // A session status naming more entries than its record holds, or an
    // entry's bytes past the count.
    auto entries = right[kSessionStatus].words;
    entries[0] = 7;
    EXPECT_FALSE(scenario[kSessionStatus].expect(1024, 0, entries));
    auto stray = right[kSessionStatus].words;
    stray[1] = 1;
    EXPECT_FALSE(scenario[kSessionStatus].expect(1024, 0, stray));
    auto last = right[kLastConfig].words;
    last[1] = 7;
    EXPECT_FALSE(scenario[kLastConfig].expect(28, 0, last));
    // The lens's position: measured within 1 µm of 100 µm, no further; the
    // target 100 µm; channel 0's answer.
    const Answer& lens = right[kLensPosition];
    const struct {
        size_t word;
        int32_t value;
        bool good;
    } lens_rows[] = {{1, 25600 + 255, true},
                     {1, 25600 - 255, true},
                     {1, 25600 + 256, false},
                     {1, 25600 - 256, false},
                     {11, 25344, false},
                     {0, 2, false},
                     // A sensor that reads nothing, a temperature past the
                     // lens's range either way.
                     {3, 420 << 16, false},
                     {3, 0xFED4, false},
                     {7, 125 * 256, true},
                     {7, 125 * 256 + 1, false},
                     {7, -40 * 256, true},
                     {7, -40 * 256 - 1, false}};
    for (const auto& row : lens_rows) {
        auto words = lens.words;
        words[row.word] = static_cast<uint32_t>(row.value);
        EXPECT_EQ(scenario[kLensPosition].expect(lens.length, lens.status, words), row.good)
            << row.word << " " << row.value;
    }
}

// Channel 0's life: four buffers lent to pool id 0, the return checked
// for them, then channel 2's; every request of it is built.
TEST(Scenario, ChannelLifeLendsToTheMetadataPoolAndWantsItsBuffersBack) {
    const auto scenario = ZizazozHost::scenario(ZizazozHost::kDefaultPlatform);
    ASSERT_GT(scenario.size(), kLastConfig);
    EXPECT_EQ(scenario[kLend].lend_pool, 0u);
    EXPECT_EQ(scenario[kLend].lend_count, 4u);
    EXPECT_EQ(scenario[kReturn].buffers_back, 0u);
    EXPECT_EQ(scenario[kStream].wait_us, 100000u);  // a few frames of the simulated sensor
    EXPECT_EQ(scenario[kReturn].id, 0x104);
    // Then the DEBUG tool shows the capture filter's machine.
    EXPECT_EQ(scenario[kFindCapture].debug, "find BackWide");
    EXPECT_EQ(scenario[kCaptureInfo].debug, "info $BackWide");
    // The front camera's the same way from its own ids (34 a channel).
    EXPECT_EQ(scenario[kFrontPools].words[0], 2u);
    EXPECT_EQ(scenario[kFrontLend].lend_pool, 68u);
    EXPECT_EQ(scenario[kFrontLend].lend_count, 4u);
    EXPECT_EQ(scenario[kFrontStream].wait_us, 100000u);
    EXPECT_EQ(scenario[kFrontReturn].buffers_back, 68u);
    EXPECT_EQ(scenario[kFrontReturn].words, (std::vector<uint32_t>{2}));
    for (size_t i = 0; i < scenario.size(); ++i) EXPECT_FALSE(scenario[i].until_built) << scenario[i].name;
}

// The Y6x boards' session runs channel 0's life too: its buffers lent to
// pool id 0, started, stopped and wanted back.
TEST(Scenario, Y6xRunsTheBackWideChannelsLife) {
    for (uint32_t platform : {0xE0u, 0xE3u}) {
        const auto scenario = ZizazozHost::scenario(platform);
        std::vector<uint16_t> ids;
        bool lent = false, back = false;
        for (const auto& r : scenario) {
            if (r.id == 0x100 || r.id == 0x101 || r.id == 0x104) ids.push_back(r.id);
            lent = lent || (r.lend_pool == 0 && r.lend_count == 4);
            back = back || (r.id == 0x104 && r.buffers_back == 0);
        }
        EXPECT_EQ(ids, (std::vector<uint16_t>{0x100, 0x101, 0x104})) << platform;
        EXPECT_TRUE(lent && back) << platform;
    }
    for (const auto& r : ZizazozHost::scenario(0xE4 + 0x20)) EXPECT_NE(r.id, 0x100);
}

// With the room for it, Y63B's session streams its rear pair instead: both
// channels named at START, each started and stopped once, the session,
// its master/slave sync and channel 0's vision resize asked before the
// starts; other Y6x boards keep channel 0's life alone.
TEST(Scenario, Y63BWithRoomStreamsItsRearPairInASession) {
    const auto scenario = ZizazozHost::scenario(0xE3, false, 0, false, true);
    std::vector<std::vector<uint32_t>> starts, stops;
    size_t session = 0, vision = 0, first_start = 0;
    for (size_t i = 0; i < scenario.size(); ++i) {
        const auto& r = scenario[i];
        if (r.id == 0x0 && r.name.rfind("START", 0) == 0) {
            EXPECT_EQ(r.words, (std::vector<uint32_t>{0x31}));
        }
        if (r.id == 0x100) {
            starts.push_back(r.words);
            if (!first_start) first_start = i;
        }
        if (r.id == 0x101) stops.push_back(r.words);
        if (r.id == 0x3400 && !r.words.empty() && r.words[0] == 0x30002) session = i;  // channels 0 and 1
        if (r.id == 0x122 && r.words == std::vector<uint32_t>{0, 0x5C0, 1}) vision = i;
    }
    EXPECT_EQ(starts, (std::vector<std::vector<uint32_t>>{{0}, {1}}));
    EXPECT_EQ(stops, (std::vector<std::vector<uint32_t>>{{1}, {0}}));
    EXPECT_TRUE(session && vision && session < first_start && vision < first_start);
    std::vector<uint16_t> ids;
    for (const auto& r : ZizazozHost::scenario(0xE0, false, 0, false, true))
        if (r.id == 0x100 || r.id == 0x3406) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<uint16_t>{0x100}));
}

// The host's boot uploads: the key as SENSOR_PUBLIC_KEY step 1 (196
// bytes: step at 12, length at 16, the key from 20) and then the blob as
// DATA_FILE_LOAD type 5 (type at 12, address at 16, size at 20), right
// after the first START (first of all without one); each wants the header
// alone with status 0.
TEST(BootUploads, KeyThenBlobRightAfterTheFirstStart) {
    std::vector<ZizazozHost::Request> r;
    std::string error;
    ASSERT_TRUE(ZizazozHost::parse_requests("4 1\n0 0x51\n1 0x50\n", &r, &error)) << error;
    ZizazozHost::Options::Upload key{2, {}}, blob{2, std::vector<uint8_t>(86, 0x11)};
    for (int i = 0; i < 64; ++i) key.bytes.push_back(static_cast<uint8_t>(0x40 + i));
    ZizazozHost::add_boot_uploads(&r, key, blob, 0x0E040000);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[1].id, 0x0000);
    ASSERT_EQ(r[2].id, 0x051C);
    ASSERT_EQ(8 + 4 * r[2].words.size(), 196u);
    std::vector<uint8_t> m(196, 0);
    std::memcpy(&m[8], r[2].words.data(), 188);
    uint32_t w[3];
    std::memcpy(w, &m[8], sizeof w);
    EXPECT_EQ(w[0], 2u);   // channel
    EXPECT_EQ(w[1], 1u);   // step 1: the buffer written
    EXPECT_EQ(w[2], 64u);  // its length
    EXPECT_TRUE(std::equal(key.bytes.begin(), key.bytes.end(), m.begin() + 20));
    EXPECT_TRUE(std::all_of(m.begin() + 84, m.end(), [](uint8_t b) { return b == 0; }));
    ASSERT_EQ(r[3].id, 0x0118);
    EXPECT_EQ(r[3].words, (std::vector<uint32_t>{2, 5, 0x0E040000, 86}));
    EXPECT_EQ(r[4].id, 0x0001);
    for (size_t i : {2u, 3u}) {
        EXPECT_TRUE(r[i].expect(1024, 0, room({})));
        EXPECT_FALSE(r[i].expect(1024, 1, room({})));  // refused
        EXPECT_FALSE(r[i].expect(8, 0, {}));           // the header alone: short of the room
    }
    std::vector<ZizazozHost::Request> none;
    ASSERT_TRUE(ZizazozHost::parse_requests("4 1\n", &none, &error));
    ZizazozHost::add_boot_uploads(&none, key, {}, 0);
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[0].id, 0x051C);  // no START: first of all
}

// The data files: after START and the boot uploads, DATA_FILE_LOAD with
// channel, type, address and size; a calibration block past the tenth
// held is expected refused (status 1), one set aside done.
TEST(DataFiles, CalibrationBlocksAreExpectedHeldUpToTen) {
    std::string error;
    using File = ZizazozHost::Options::DataFile;
    std::vector<uint8_t> rev2(64, 0), rev4(64, 0), cut(6, 0);
    rev2[2] = 2;
    rev4[2] = 4;
    cut[2] = 4;
    struct Case {
        uint32_t platform, arg19;
        std::vector<File> files;
        std::vector<uint16_t> status;
    } cases[] = {
        {86, 0, std::vector<File>(12, File{0, 1025, rev2}), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {90, 0, std::vector<File>(11, File{0, 1025, rev2}), std::vector<uint16_t>(11, 0)},  // set aside
        {86, 0, std::vector<File>(11, File{0, 1026, rev2}), std::vector<uint16_t>(11, 0)},  // target 2
        {90, 0, std::vector<File>(11, File{0, 1024, rev4}), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {90, 1, std::vector<File>(11, File{0, 768, rev4}), std::vector<uint16_t>(11, 0)},
        {90,
         0,
         {File{1, 1024, cut}, File{1, 4, cut}, File{1, 768, std::vector<uint8_t>(65537)}, File{1, 20, cut},
          File{1, 1024, std::vector<uint8_t>(2)}, File{1, 1024, std::vector<uint8_t>(3)}},
         {1, 0, 1, 1, 1, 0}},  // two bytes hold no header; three a version-0 one, set aside
    };
    for (const Case& k : cases) {
        std::vector<ZizazozHost::Request> r;
        ASSERT_TRUE(ZizazozHost::parse_requests("4 1\n0 0x51\n1 0x50\n", &r, &error)) << error;
        std::vector<uint64_t> at;
        for (size_t i = 0; i < k.files.size(); ++i) at.push_back(0x0E100000 + 0x10000 * i);
        ZizazozHost::add_data_files(&r, k.files, at, 0, k.platform, k.arg19);
        ASSERT_EQ(r.size(), 3 + k.files.size());
        EXPECT_EQ(r[1].id, 0x0000);
        EXPECT_EQ(r.back().id, 0x0001);
        for (size_t i = 0; i < k.files.size(); ++i) {
            const ZizazozHost::Request& q = r[2 + i];
            ASSERT_EQ(q.id, 0x0118);
            EXPECT_EQ(q.words, (std::vector<uint32_t>{k.files[i].channel, k.files[i].type, static_cast<uint32_t>(at[i]),
                                                      static_cast<uint32_t>(k.files[i].bytes.size())}));
            EXPECT_TRUE(q.expect(1024, k.status[i], room({}))) << k.platform << " " << i;
            EXPECT_FALSE(q.expect(1024, k.status[i] ^ 1, room({})));
            EXPECT_FALSE(q.expect(8, k.status[i], {}));  // the header alone: short of the room
        }
    }
}

TEST(RequestFile, LinesCommentsAndTheirLimits) {
    struct Case {
        std::string text;
        bool ok;
        size_t requests;
        std::string error;  // a part of the reason
    };
    const std::string full = "0x3608" + [] {
        std::string s;
        for (int i = 0; i < 254; ++i) s += " 1";
        return s;
    }();
    const Case cases[] = {
        {"3\n0x3608 0 0x10 0x3000 2 0 2  # read\n\n# only a comment\n", true, 2, ""},
        {full + "\n", true, 1, ""},
        {full + " 1\n", true, 1, ""},  // a longer request takes the room it needs
        {"0x25D" +
             [] {
                 std::string s;
                 for (int i = 0; i < 1023; ++i) s += " 1";
                 return s;
             }() +
             "\n",
         false, 0, "more words than a 4096-byte message holds"},
        {"0x10000\n", false, 0, "command id 0x10000 is above 0xFFFF"},
        {"3 x\n", false, 0, "line 1: \"x\" is not a 32-bit number"},
        {"3\n3 -1\n", false, 0, "line 2: \"-1\""},
        {"3 0x100000000\n", false, 0, "is not a 32-bit number"},
        {"lend 0 4\n0x104 0\n", true, 2, ""},
        {"lend 0\n", false, 0, "line 1: \"lend\" takes a pool id, a count and at most four block sizes"},
        {"lend 137 4 307200 153600\n", true, 1, ""},
        {"lend 137 0 307200\n", false, 0, "takes a pool id, a count"},
        {"lend 0 4 1 2 3 4 5\n", false, 0, "at most four block sizes"},
        {"wait 40000\n3\n", true, 2, ""},
        {"wait\n", false, 0, "line 1: \"wait\" takes one positive number"},
        {"3\nwait 0\n", false, 0, "line 2: \"wait\""},
        {"wait 10 20\n", false, 0, "\"wait\" takes one"},
        {"wait -5\n", false, 0, "\"wait\" takes one"},
        {"@scene 50 6500\nwait 10\n", true, 2, ""},
        {"@scene 50\n", false, 0, "line 1: \"@scene\" takes two positive numbers"},
        {"@scene 0 6500\n", false, 0, "\"@scene\" takes two"},
        {"@scene 50 6500 30\nwait 10\n", true, 2, ""},  // behind a lens of 30 degrees to the corners
        {"@scene 50 6500 81\n", false, 0, "\"@scene\" takes two"},
        {"@scene 50 6500 30 7\n", false, 0, "\"@scene\" takes two"},
        {"@lsc 4 640 480 30\n", true, 1, ""},
        {"@lsc 4 640 480\n", false, 0, "line 1: \"@lsc\" takes a channel (0-5)"},
        {"@lsc 6 640 480 30\n", false, 0, "\"@lsc\" takes"},
        {"@lsc 4 0 480 30\n", false, 0, "\"@lsc\" takes"},
        {"@lsc 4 640 480 81\n", false, 0, "\"@lsc\" takes"},
        {"@lsc 4 640 480 30 1\n", false, 0, "\"@lsc\" takes"},
        {"@debug find AlgoCtrl\n3\n", true, 2, ""},
        {"3\n@debug   \n", false, 0, "line 2: \"@debug\" takes a DEBUG tool command"},
        {"@faces 5 0.1 0.2 0.3 0.4 7 0.5 0.5 0.1 0.1\n", true, 1, ""},
        {"@faces 70\n@bodies 3 0 0 1 1\n", true, 2, ""},
        {"@faces\n", true, 1, ""},  // the frame sets' face sections
        {"@faces x\n", false, 0, "line 1: \"@faces\" takes a sensor frame number first"},
        {"@faces 5 0.1 0.2 0.3\n", false, 0, "takes boxes of four fractions"},
        {"@bodies 5 0.8 0.2 0.3 0.4\n", false, 0, "line 1: \"@bodies\" box 1 lies outside the picture"},
        {"@faces 5 0.1 0.2 0 0.4\n", false, 0, "box 1 lies outside"},
        {"@faces 5 0.1 0.2 0.3 0.4 4294967296\n", false, 0, "identities of 32 bits"},
        {"@faces 5 0.1 0.2 0.3 0.4 nan 0.1 0.1 0.1\n", false, 0, "takes boxes of four fractions"},
        {"file 1027\n", false, 0, "line 1: \"file\" takes a 32-bit data-file type, a file and a channel"},
        {"file -1 /dev/null\n", false, 0, "\"file\" takes"},
        {"file 0x100000000 /dev/null\n", false, 0, "\"file\" takes"},
        {"file 1027 /dev/null 6\n", false, 0, "\"file\" takes"},
        {"file 1027 /no/such/file\n", false, 0, "line 1: \"file\":"},
        {"persist save 4\npersist load 4\n", true, 2, ""},
        {"persist load 6\n", false, 0, "line 1: \"persist\" takes save or load and a channel (0-5)"},
        {"persist keep 4\n", false, 0, "\"persist\" takes"},
        {"persist save 4 1\n", false, 0, "\"persist\" takes"},
        {"@bracket 0 -256 0 256 afwin 0 250 250 500 500 afwin 16 0 0 1 1\n", true, 1, ""},
        {"@bracket 0 -256 lens 10\n", true, 2, ""},
        {"@bracket 0 -256 afwin 0 250 250 500\n", false, 0, "or up to 16 \"afwin I X Y W H\""},
        {"@bracket 0 -256 afwin 0 1 2 3 65536\n", false, 0, "\"@bracket\" takes a channel (0-5)"},
        {"@bracket 0 -256 lens 10 afwin 0 1 2 3 4\n", false, 0, "\"@bracket\" takes"},
        {"@bracket 0 -256" +
             [] {
                 std::string s;
                 for (int i = 0; i < 17; ++i) s += " afwin 0 1 2 3 4";
                 return s;
             }() +
             "\n",
         false, 0, "\"@bracket\" takes"},
    };
    for (const Case& c : cases) {
        std::vector<ZizazozHost::Request> out;
        std::string error;
        EXPECT_EQ(ZizazozHost::parse_requests(c.text, &out, &error), c.ok) << c.text.substr(0, 40);
        if (c.ok) {
            EXPECT_EQ(out.size(), c.requests);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    std::vector<ZizazozHost::Request> waits;
    std::string error;
    // A data file named by the request file: its DATA_FILE_LOAD with the
    // channel, type and size, the address left for the boot to fill; its
    // answer the header alone, done or refused.
    {
        const std::string path = ::testing::TempDir() + "rilo_file_request.bin";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite("abcdefghijklmnop", 1, 16, f);
        std::fclose(f);
        std::vector<ZizazozHost::Request> files;
        ASSERT_TRUE(ZizazozHost::parse_requests("file 1027 " + path + " 4\n", &files, &error)) << error;
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].id, 0x118);
        EXPECT_EQ(files[0].words, (std::vector<uint32_t>{4, 1027, 0, 16}));
        ASSERT_TRUE(files[0].data_file);
        EXPECT_EQ(files[0].data_file->size(), 16u);
        EXPECT_TRUE(files[0].expect(1024, 1, room({})));
        EXPECT_FALSE(files[0].expect(8, 1, {}));
    }
    // The persistent record: a save's message spans the fields and a whole
    // record (42 + 4096 bytes, the large area); a load the fields alone
    // until the store holds the channel's record.
    {
        std::vector<ZizazozHost::Request> p;
        ASSERT_TRUE(ZizazozHost::parse_requests("persist save 3\npersist load 3\n", &p, &error)) << error;
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0].id, 0x165);
        EXPECT_EQ(p[1].id, 0x166);
        EXPECT_TRUE(p[0].large && p[1].large);
        EXPECT_EQ(8 + 4 * p[0].words.size(), 4140u);
        EXPECT_EQ(8 + 4 * p[1].words.size(), 44u);
        EXPECT_EQ(p[0].words[0], 3u);
        EXPECT_EQ(p[0].words[1], 0u);  // type 0, the lens's record
    }
    // The calibration: the whole record past the message area, every grid
    // the inverse of the lens's fall-off at its nodes (1.0 at the centre,
    // 1 / cos^4 30 degrees at the corners), the largest in each descriptor.
    std::vector<ZizazozHost::Request> lsc;
    ASSERT_TRUE(ZizazozHost::parse_requests("@lsc 4 640 480 30\n", &lsc, &error)) << error;
    ASSERT_EQ(lsc.size(), 1u);
    EXPECT_EQ(lsc[0].id, 0xC003);
    EXPECT_TRUE(lsc[0].large);
    ASSERT_EQ(8 + 4 * lsc[0].words.size(), 92u + 4 * 4608 * 2);
    std::vector<uint8_t> m(8 + 4 * lsc[0].words.size());
    std::memcpy(&m[8], lsc[0].words.data(), 4 * lsc[0].words.size());
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(m[at] | m[at + 1] << 8); };
    EXPECT_EQ(m[8], 4);
    EXPECT_EQ(u16(14), 640u);
    EXPECT_EQ(u16(16), 480u);
    const uint32_t corner = static_cast<uint32_t>(std::floor(8192 / std::pow(std::cos(30 * M_PI / 180), 4) + 0.5));
    for (uint32_t k = 0; k < 4; ++k) {
        const size_t d = 18 + 18 * k, t = 92 + 2 * 4608 * k;
        EXPECT_EQ(u16(d + 2), 20u) << "pitch X";
        EXPECT_EQ(u16(d + 4), 20u) << "pitch Y";
        EXPECT_EQ(u16(d + 6), 4608u * k) << "table offset";
        EXPECT_EQ(u16(d + 8), 34u) << "row stride";
        EXPECT_EQ(u16(d + 14), 17u);
        EXPECT_EQ(u16(d + 16), 13u);
        EXPECT_NEAR(u16(t), corner, 80u) << "the corner node (0, 0) lies half a pixel outside the frame";
        EXPECT_EQ(u16(t + 2 * (6 * 17 + 8)), 8192u) << "the centre node";
        EXPECT_EQ(u16(d), u16(t + 2 * (12 * 17 + 16))) << "the largest: the far corner's, furthest out";
    }
    ASSERT_TRUE(ZizazozHost::parse_requests("wait 0x100\n", &waits, &error));
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].wait_us, 256u);
    std::vector<ZizazozHost::Request> debug;
    ASSERT_TRUE(ZizazozHost::parse_requests("@debug tree $AlgoCtrl  # comment\n", &debug, &error));
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0].debug, "tree $AlgoCtrl");
    std::vector<ZizazozHost::Request> planes;
    ASSERT_TRUE(ZizazozHost::parse_requests("lend 137 4 307200 153600\n", &planes, &error));
    ASSERT_EQ(planes.size(), 1u);
    EXPECT_EQ(planes[0].lend_pool, 137u);
    EXPECT_EQ(planes[0].lend_count, 4u);
    EXPECT_EQ(planes[0].lend_planes, (std::vector<uint32_t>{307200, 153600}));
    std::vector<ZizazozHost::Request> frames;
    ASSERT_TRUE(ZizazozHost::parse_requests("@frames 3  # three sensor frames\n", &frames, &error));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].wait_frames, 3u);
    EXPECT_EQ(frames[0].wait_us, 0u);
    for (const char* bad : {"@frames\n", "@frames 0\n", "@frames -2\n", "@frames 2 3\n", "@frames x\n"}) {
        std::vector<ZizazozHost::Request> none;
        EXPECT_FALSE(ZizazozHost::parse_requests(bad, &none, &error)) << bad;
        EXPECT_NE(error.find("\"@frames\" takes one positive number of sensor frames"), std::string::npos) << error;
    }
    std::vector<ZizazozHost::Request> one;
    ASSERT_TRUE(ZizazozHost::parse_requests("0x3609 0 0x10 0x3000 2 0xBEEF 2", &one, &error));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].id, 0x3609);
    EXPECT_EQ(one[0].words, (std::vector<uint32_t>{0, 0x10, 0x3000, 2, 0xBEEF, 2}));
    EXPECT_FALSE(one[0].expect);  // a file's answers are printed, not judged
    // A bracket's AF windows: the channel's own bit among bits 16-30 of
    // the channel word, the count at 38, {u32 index, u16 x, y, w, h} from 40.
    std::vector<ZizazozHost::Request> windows;
    ASSERT_TRUE(
        ZizazozHost::parse_requests("@bracket 2 -256 512 afwin 3 10 20 30 40 afwin 5 1 2 3 4\n", &windows, &error))
        << error;
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].id, 0x222);
    ASSERT_GE(8 + 4 * windows[0].words.size(), 292u);
    std::vector<uint8_t> b(8 + 4 * windows[0].words.size());
    std::memcpy(&b[8], windows[0].words.data(), 4 * windows[0].words.size());
    auto b16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
    auto b32 = [&](size_t at) { return b16(at) | b16(at + 2) << 16; };
    EXPECT_EQ(b32(8), 2u | 1u << 18);
    EXPECT_EQ(b16(12), 2u);
    EXPECT_EQ(b16(14), 0xFF00u);
    EXPECT_EQ(b16(16), 512u);
    EXPECT_EQ(b16(38), 2u);
    EXPECT_EQ(b32(40), 3u);
    EXPECT_EQ((std::vector<uint32_t>{b16(44), b16(46), b16(48), b16(50)}), (std::vector<uint32_t>{10, 20, 30, 40}));
    EXPECT_EQ(b32(52), 5u);
    EXPECT_EQ((std::vector<uint32_t>{b16(56), b16(58), b16(60), b16(62)}), (std::vector<uint32_t>{1, 2, 3, 4}));
    std::vector<ZizazozHost::Request> lend;
    ASSERT_TRUE(ZizazozHost::parse_requests("lend 35 2  # to pool 1 of channel 1", &lend, &error));
    ASSERT_EQ(lend.size(), 1u);
    EXPECT_EQ(lend[0].lend_pool, 35u);
    EXPECT_EQ(lend[0].lend_count, 2u);
}

// Kaltro's session runs on channel 4: its START names channel 4 and its
// pool report checks channel 4's pool ids and the metadata size.
TEST(Scenario, KaltroRunsItsSessionOnChannelFour) {
    const auto scenario = ZizazozHost::scenario(0x100E3);
    size_t start = scenario.size(), pools = scenario.size();
    for (size_t i = 0; i < scenario.size(); ++i) {
        if (scenario[i].name == "START of channel 4") start = i;
        if (scenario[i].name == "BUFFER_POOL_CONFIG_GET of channel 4") pools = i;
    }
    ASSERT_LT(start, scenario.size());
    ASSERT_LT(pools, scenario.size());
    EXPECT_EQ(scenario[start].words, (std::vector<uint32_t>{(1u << 4 << 4) | 1u}));
    EXPECT_EQ(scenario[pools].words[0], 4u);
    const auto& check = scenario[pools].expect;
    EXPECT_TRUE(check(1024, 0, room(pool_report(4))));
    EXPECT_FALSE(check(1024, 0, room(pool_report(0))));  // channel 0's ids
    auto small = room(pool_report(4));
    small[2 + 2] = 13056;  // a metadata pool of another size
    EXPECT_FALSE(check(1024, 0, small));
    auto past = room(pool_report(4));
    past[pool_report(4).size()] = 1;  // a word past the last entry
    EXPECT_FALSE(check(1024, 0, past));
    EXPECT_FALSE(check(544, 0, pool_report(4)));  // short of the room
    EXPECT_FALSE(check(1024, 0, room(pool_report(4, 11577536))));
}

// With the statistics section the metadata pools are the table's size,
// 17,308 bytes and the 11,560,168 of the largest statistics, in 64s.
TEST(Scenario, KaltroWithStatisticsWantsMetadataOfTheirSize) {
    const auto scenario = ZizazozHost::scenario(0x100E3, true);
    size_t pools = scenario.size();
    for (size_t i = 0; i < scenario.size(); ++i)
        if (scenario[i].name == "BUFFER_POOL_CONFIG_GET of channel 4") pools = i;
    ASSERT_LT(pools, scenario.size());
    const auto& check = scenario[pools].expect;
    EXPECT_TRUE(check(1024, 0, room(pool_report(4, 11577536))));
    EXPECT_FALSE(check(1024, 0, room(pool_report(4))));
    EXPECT_FALSE(check(1024, 0, room(pool_report(4, 11577536 - 64))));
}

}  // namespace

namespace {

// The VIO answers refuse a wrong field: the factor as sent, the input
// query's dimensions, a stride left as sent or none, the channel word.
TEST(Scenario, TheVioChecksRefuseEachWrongField) {
    const auto scenario = ZizazozHost::scenario(ZizazozHost::kDefaultPlatform);
    const auto by_name = [&](const std::string& name) -> const ZizazozHost::Request& {
        for (const auto& r : scenario)
            if (r.name == name) return r;
        ADD_FAILURE() << name;
        return scenario.front();
    };
    const auto& factor = by_name("VIO_DOWN_SCALE_FACTOR_SET 3x (taken as 2x)");
    EXPECT_TRUE(factor.expect(1024, 0, room({0, 0x800})));
    EXPECT_FALSE(factor.expect(1024, 0, room({0, 0xC00})));
    EXPECT_FALSE(factor.expect(1024, 0, room({1, 0x800})));
    EXPECT_FALSE(factor.expect(16, 0, {0, 0x800}));  // short of the room
    const auto& size = by_name("VIO_GET_OUTPUT_SIZE of channel 0");
    EXPECT_FALSE(size.expect(1024, 0, room({0, 0x77})));
    EXPECT_FALSE(size.expect(1024, 0, room({0, 0x4000})));  // the blob alone: the header missing
    EXPECT_FALSE(size.expect(12, 0, {0}));
    const auto& input = by_name("VIO_INPUT_CONFIG_GET of channel 0");
    EXPECT_TRUE(input.expect(1024, 1, room({0, 3, 0, 1152, 0})));
    for (const std::vector<uint32_t>& w : {std::vector<uint32_t>{0, 3, 640, 1152, 0},
                                           {0, 3, 0, 1152, 480},
                                           {0, 3, 0, 0x77777777u, 0},
                                           {0, 3, 0, 0, 0},
                                           {0, 2, 0, 1152, 0}})
        EXPECT_FALSE(input.expect(1024, 1, room(w))) << w[2] << " " << w[3] << " " << w[4];
}

// "@faces F ..." lays a new list for every channel, then one special call
// a box: x | y << 32 and w | h << 32 as float bits, then the identity.
TEST(Scenario, FaceLinesScriptTheDetectionStandIn) {
    std::vector<ZizazozHost::Request> out;
    std::string error;
    ASSERT_TRUE(
        ZizazozHost::parse_requests("@faces 5 0.25 0.5 0.125 0.25 9 0.5 0.5 0.25 0.25\n@bodies 8\n", &out, &error))
        << error;
    ASSERT_EQ(out.size(), 2u);
    const std::vector<std::string> faces = {"find AEDetect", "special $AEDetect 0x50000ff01 0 0 0",
                                            "special $AEDetect 0x50000ff03 0x3f0000003e800000 0x3e8000003e000000 9",
                                            "special $AEDetect 0x50000ff03 0x3f0000003f000000 0x3e8000003e800000 0"};
    EXPECT_EQ(out[0].debug_script, faces);
    EXPECT_EQ(out[1].debug_script, (std::vector<std::string>{"find AEDetect", "special $AEDetect 0x80000ff02 0 0 0"}));
    EXPECT_EQ(out[0].id, 0u);
}

}  // namespace

namespace sim {
namespace {

// Each directive of a request file has one row, found by its first word;
// a line of numbers has none and stays a request.
TEST(RequestDirectives, EveryDirectiveHasOneRowFoundByItsWord) {
    std::set<std::string> names;
    for (const ZizazozHost::Directive& d : ZizazozHost::directives()) {
        EXPECT_TRUE(names.insert(d.name).second) << d.name << " has two rows";
        EXPECT_NE(d.parse, nullptr) << d.name;
        EXPECT_EQ(ZizazozHost::directive_of(d.name), &d) << d.name;
    }
    for (const char* word : {"0x51", "lend", "", "@nothing", "@Faces"})
        EXPECT_EQ(ZizazozHost::directive_of(word), nullptr) << word;
}

// "@faces" alone asks for the face sections; "@bodies" needs its script,
// and alone is refused as no request at all.
TEST(RequestDirectives, FacesAloneIsAStepAndBodiesAloneIsRefused) {
    std::vector<ZizazozHost::Request> r;
    std::string error;
    ASSERT_TRUE(ZizazozHost::parse_requests("@faces\n", &r, &error)) << error;
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].faces);
    r.clear();
    EXPECT_FALSE(ZizazozHost::parse_requests("4 1\n@bodies\n", &r, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

}  // namespace
}  // namespace sim
