// The always-on host script: every line the host cannot send is refused
// before the boot with its line and why, and answers read by the layouts
// of the hub's tables.
#include <gtest/gtest.h>

#include "sim/host/wakrel_peer.h"
#include "sim/host/wakrel_script.h"

namespace sim {
namespace {

// Drives the script parser, the answer decoder and the record checker with fixed text and
// hand-laid bytes, and compares their results exactly or by prefix. A script goes through
// wakrel_parse_script, which fills a list of lines or a reason. A parsed line then serves as the
// key by which wakrel_decode_answer reads a payload, so the decoding tests depend on parsing. The
// record tests stand apart: they start from a consistent WakrelRecord, disturb one part and expect
// the matching fault text.
struct Refused {
    const char* script;
    const char* why;  // the start of the reason
};

TEST(WakrelScript, EveryBadLineIsRefusedWithItsNumberAndWhy) {
    // Several values sit one step outside their range: 256 for a u8, 4294967296 (2^32) for a u32,
    // -2147483649 for a signed 32-bit number. Three hex digits make one byte and a half, hence
    // "not whole bytes".
    const Refused cases[] = {
        {"", "line 1: the script holds no command"},
        {"# only a comment\n\n", "line 2: the script holds no command"},
        {"get accel 0\nfrob accel\n", "line 2: unknown command \"frob\""},
        {"get nowhere 0\n", "line 1: no endpoint \"nowhere\""},
        {"get accel\n", "line 1: get accel needs a property number"},
        {"get accel 0 1\n", "line 1: get takes no values"},
        {"set accel 0\n", "line 1: set accel 0 needs a value"},
        {"set accel 0 u8:256\n", "line 1: u8:256 is not a u8 number"},
        {"set accel 0 4294967296\n", "line 1: 4294967296 is not a u32 number"},
        {"set accel 0 i32:-2147483649\n", "line 1: i32:-2147483649 is not a signed 32-bit number"},
        {"set accel 0 hex:abc\n", "line 1: hex:abc is not whole bytes"},
        {"set accel 0 fourcc:abc\n", "line 1: fourcc:abc is not four characters"},
        {"set accel 0 float:1\n", "line 1: \"float:1\" is no value"},
        {"rate accel/256 1000\n", "line 1: sub-channel \"256\""},
        {"rate accel -1\n", "line 1: rate accel needs an interval in us"},
        {"command radez-voicetrigger _stop\n", "line 1: \"_stop\" is no command of radez-voicetrigger"},
        {"command accel\n", "line 1: command accel needs a name"},
        {"wait 0\n", "line 1: wait needs 1.."},
        {"wait\n", "line 1: wait needs 1.."},
        {"motion /nonexistent.csv\n", "line 1: cannot read '/nonexistent.csv'"},
        {"audio 5 x.wav\n", "line 1: microphone \"5\" is not 0..4 or all"},
    };
    for (const Refused& c : cases) {
        std::vector<WakrelScriptLine> lines;
        std::string why;
        EXPECT_FALSE(wakrel_parse_script(c.script, "", &lines, &why)) << c.script;
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << "script \"" << c.script << "\" gave \"" << why << "\"";
    }
    std::vector<WakrelScriptLine> lines;
    std::string why;
    // The length must be given, because building the string from the bare literal would stop at
    // the NUL. The 25 counts 12 bytes for the first line and 13 for the second, NUL and newline
    // included; an edit to the text has to change it too.
    EXPECT_FALSE(wakrel_parse_script(std::string("get accel 0\nget\0 accel 0\n", 25), "", &lines, &why));
    EXPECT_EQ(why, "line 2: holds a NUL byte");
}

TEST(WakrelScript, LinesBecomeTheRequestsTheirLayoutsGive) {
    std::vector<WakrelScriptLine> lines;
    std::string why;
    ASSERT_TRUE(
        wakrel_parse_script("get radez-voicetrigger 0\n"
                            "rate devmotion 2000000   # a phase of 2 s\n"
                            "set misc/0 224 u8:3 u8:7\n"
                            "command radez-voicetrigger _test u8:0 u8:1\n"
                            "command radez-voicetrigger _configure detector\n"
                            "command accel 57 u32:0xFFFFFFFF\n"
                            "set accel 0 i32:-1 fourcc:bore hex:0a0B text:hi u16:513 u64:1\n"
                            "wait 2000000\n",
                            "", &lines, &why))
        << why;
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].endpoint, 46u);
    EXPECT_EQ(lines[0].type, 10);
    // A get carries its property number as a 32-bit word and nothing after it.
    EXPECT_EQ(lines[0].data, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(lines[1].endpoint, 39u);
    EXPECT_EQ(lines[1].type, 4);
    // A rate is laid out as property word 0 and then the interval: 2000000 is 0x1E8480, least
    // significant byte first.
    EXPECT_EQ(lines[1].data, (std::vector<uint8_t>{0, 0, 0, 0, 0x80, 0x84, 0x1E, 0x00}));
    // The kept text ends before the blanks and the comment that follow the command.
    EXPECT_EQ(lines[1].text, "rate devmotion 2000000");
    EXPECT_EQ(lines[2].data, (std::vector<uint8_t>{224, 0, 0, 0, 3, 7}));
    EXPECT_EQ(lines[3].type, 37);
    // Command arguments stand alone, with no property word in front; the name went into the type.
    EXPECT_EQ(lines[3].data, (std::vector<uint8_t>{0, 1}));
    EXPECT_TRUE(lines[4].detector);
    EXPECT_EQ(lines[4].type, 34);
    // A number in place of a command name is taken as the type itself.
    EXPECT_EQ(lines[5].type, 57);
    // Values are packed in script order with no padding, so the u64 starts at byte 18. The fourcc
    // is a little-endian word and comes out reversed, while hex and text keep their written order
    // and text gets no terminator. 513 is 0x0201, giving 1, 2. The total is 4 + 4 + 4 + 2 + 2 + 2
    // + 8 = 26 bytes.
    EXPECT_EQ(lines[6].data, (std::vector<uint8_t>{0,    0,   0,   0, 0xFF, 0xFF, 0xFF, 0xFF, 'e', 'r', 'o', 'b', 0x0A,
                                                   0x0B, 'h', 'i', 1, 2,    1,    0,    0,    0,   0,   0,   0,   0}));
    EXPECT_EQ(lines[7].kind, WakrelScriptLine::Kind::kWait);
    EXPECT_EQ(lines[7].us, 2000000u);
    // Line numbers count from 1, so the last of eight is 8.
    EXPECT_EQ(lines[7].number, 8u);
}

// Parses one line and decodes the payload as the answer to it. A parse failure is recorded with
// EXPECT_TRUE, since a fatal ASSERT cannot be used in a function that returns a value; the empty
// check then keeps lines[0] from being read out of an empty vector.
std::vector<std::string> decoded(const std::string& line, std::vector<uint8_t> payload) {
    std::vector<WakrelScriptLine> lines;
    std::string why;
    EXPECT_TRUE(wakrel_parse_script(line, "", &lines, &why)) << why;
    return lines.empty() ? std::vector<std::string>{} : wakrel_decode_answer(lines[0], payload);
}

TEST(WakrelScript, AnswersAreReadByTheirLayouts) {
    using V = std::vector<std::string>;
    // The voice trigger's constant tag 'bore' (0x626f7265) and its state 'redy'.
    EXPECT_EQ(decoded("get radez-voicetrigger 0", {0, 0, 0, 0, 0x65, 0x72, 0x6F, 0x62}),
              (V{"status 0x0 (success)", "property 0 (tag): 'bore'"}));
    EXPECT_EQ(decoded("get radez-voicetrigger 1", {0, 0, 0, 0, 0x79, 0x64, 0x65, 0x72}),
              (V{"status 0x0 (success)", "property 1 (state): 'redy'"}));
    EXPECT_EQ(decoded("get devmotion10 0", {0, 0, 0, 0, 0x80, 0x84, 0x1E, 0}),
              (V{"status 0x0 (success)", "property 0 (effective report interval, us): 2000000 (0x1e8480)"}));
    // The property is a list of 32-bit words after the status: 0x4E20 is 20000 and 0x04E2 is 1250.
    EXPECT_EQ(decoded("get accel 63", {0, 0, 0, 0, 0x20, 0x4E, 0, 0, 0xE2, 4, 0, 0}),
              (V{"status 0x0 (success)", "property 63 (supported intervals, us): 20000, 1250"}));
    EXPECT_EQ(decoded("get misc 224", {0, 0, 0, 0, 3, 7}),
              (V{"status 0x0 (success)", "property 224 (awake and asleep log levels): 3, 7"}));
    // A refusal carries its status alone.
    EXPECT_EQ(decoded("set radez-voicetrigger 3 4", {0xCF, 2, 0, 0xE0}), (V{"status 0xe00002cf (protected)"}));
    // A set property answers nothing; bytes there are reported.
    EXPECT_EQ(decoded("rate accel 1000", {0, 0, 0, 0, 1}),
              (V{"status 0x0 (success)", "1 bytes where the layout has none"}));
    // A u32 property answering another length is said to break its layout.
    EXPECT_EQ(
        decoded("get accel 0", {0, 0, 0, 0, 1, 2}),
        (V{"status 0x0 (success)", "2 bytes, not the layout's (property 0 (effective interval, us))", "2 bytes"}));
    EXPECT_EQ(decoded("command radez-voicetrigger _test u8:0 u8:1", {0, 0, 0, 0, 1, 0, 0, 0}),
              (V{"status 0x0 (success)", "1 (0x1)"}));
    // Fewer than four bytes cannot hold the status, so nothing else is decoded.
    EXPECT_EQ(decoded("get accel 0", {1, 2}), (V{"2 bytes: no status word"}));
    // Four different bytes pin the status word's byte order, and a code without a name is still
    // printed.
    EXPECT_EQ(decoded("command misc pin-read u8:3", {0x12, 0x34, 0x56, 0x78}),
              (V{"status 0x78563412 (unknown status)"}));
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// The audio history record: the framework header (36, its last word
// unused), {time, position, length = frames + 20}, the frames.
WakrelRecord history(size_t frames_bytes) {
    WakrelRecord r;
    r.type = 32;
    r.payload.assign(36 + 20 + frames_bytes, 0);
    r.payload[4] = 5;
    r.payload[28] = 36;
    const uint32_t length = uint32_t(frames_bytes + 20);
    // The length word follows two 8-byte fields, at byte 36 + 16 = 52, and counts its own 20-byte
    // header: 40 bytes of frames give 60.
    for (int i = 0; i < 4; ++i) r.payload[36 + 16 + i] = uint8_t(length >> (8 * i));
    // The declared length matches the payload here. A test that resizes the payload must move
    // both, unless the mismatch is what it tests.
    r.length = uint32_t(r.payload.size());
    return r;
}

TEST(WakrelRecordLayouts, EveryDeclaredByteIsAFieldAndUnusedOnesAreZero) {
    constexpr uint32_t kAudio = 41, kAccel = 33, kVoiceTrigger = 46;
    // An empty string means no fault; this baseline shows that the faults below come from the
    // changes made to it.
    EXPECT_EQ(wakrel_record_fault(kAudio, history(40)), "");
    WakrelRecord spare = history(40);
    // Byte 33 is the second byte of the word at 0x20, so 0x5d there reads as 0x5d00.
    spare.payload[33] = 0x5d;
    EXPECT_EQ(wakrel_record_fault(kAudio, spare),
              "the framework header's unused word (bytes 0x20-0x23) is 0x5d00, not 0");
    WakrelRecord longer = history(40);
    longer.payload.resize(longer.payload.size() + 4);
    // The declared length grows with the payload, leaving only the inner length word behind: it
    // still says 60 while 100 - 36 = 64 bytes follow.
    longer.length += 4;
    EXPECT_EQ(wakrel_record_fault(kAudio, longer),
              "its length field says 60 bytes where 64 follow the framework header");
    WakrelRecord cut = history(40);
    // The payload stays at 36 + 20 + 40 = 96 bytes, so only the declaration is off.
    cut.length += 1;
    EXPECT_EQ(wakrel_record_fault(kAudio, cut), "declares 97 bytes and carries 96");
    WakrelRecord sample;
    sample.type = 194;
    sample.payload.assign(26, 0);
    // Declared and carried sizes agree, so the fault reported is the one against the 22 bytes of
    // fields.
    sample.length = 26;
    EXPECT_EQ(wakrel_record_fault(kAccel, sample), "a three-axis sample of 26 bytes, its fields 22");
    WakrelRecord trigger;
    trigger.type = 197;
    trigger.payload.assign(160, 0);
    trigger.length = 160;
    EXPECT_EQ(wakrel_record_fault(kVoiceTrigger, trigger), "a trigger event of 160 bytes, its fields 156");
}

}  // namespace
}  // namespace sim
