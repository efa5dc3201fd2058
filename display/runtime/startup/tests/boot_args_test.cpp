// parse_boot_arg: numbers in every base, suffixes, text, flags, the last
// match winning, and the length rule.
#include <string.h>

#include "display/runtime/startup/boot_args.h"
#include "display/runtime/startup/display_start.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

// Collects results inside run(); the expectations compare them after it has returned.
std::vector<std::string> g_notes;
void note(const std::string& s) { g_notes.push_back(s); }

struct Lookup {
    const char* name;
    int size;
};

// Turns one lookup into a line such as "b/4: found 16", so a test can compare a whole table at
// once.
std::string look_up(const Lookup& l) {
    uint8_t out[32];
    // The fill makes bytes the parser did not write show up as wrong values.
    memset(out, 0xee, sizeof out);
    bool found = parse_boot_arg(l.name, out, l.size);
    std::string text = std::string(l.name) + "/" + std::to_string(l.size) + ": " + (found ? "found" : "absent");
    if (!found || l.size <= 0) return text;
    if (l.size == 1) return text + " " + std::to_string(out[0]);
    if (l.size == 2) {
        uint16_t v;
        memcpy(&v, out, 2);
        return text + " " + std::to_string(v);
    }
    if (l.size == 8) {
        int64_t v;
        memcpy(&v, out, 8);
        return text + " " + std::to_string(v);
    }
    // Sizes other than 1, 2 and 8 are read as 32 bits, as parse_boot_arg() stores numbers.
    int32_t v;
    memcpy(&v, out, 4);
    // Text values: show the bytes up to their NUL when it falls inside.
    size_t n = strnlen(reinterpret_cast<char*>(out), size_t(l.size));
    // Tells text from numbers by the bytes: "abc" has its NUL at 3 and starts with a printable
    // character, while 2048 starts with a zero byte and 16 lies below '0'. A number such as 65
    // would come out as "A", so the tables hold none like it.
    if (n < size_t(l.size) && n > 0 && out[0] >= '0' && out[0] <= 'z' && v != 1)
        return text + " \"" + std::string(reinterpret_cast<char*>(out), n) + "\"";
    return text + " " + std::to_string(v);
}

class BootArgs : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        // The list is shared by the tests here, so each starts with an empty one.
        g_notes.clear();
    }
};

TEST_F(BootArgs, ValuesOfTheArgumentTable) {
    run([] {
        // 012 is octal, hence 10, but 09 has no octal reading and stays text. Reading e, 2^20,
        // into two bytes keeps only its low 16 bits, which are 0, and c keeps its sign over eight
        // bytes.
        boot_args_set("a=1 b=0x10 c=-0b11 d=2k e=1m f=abc g=012 h=09 -v", kBootArgsBytes);
        for (Lookup l : {Lookup{"a", 4},
                         {"b", 4},
                         {"c", 4},
                         {"d", 4},
                         {"e", 4},
                         {"f", 4},
                         {"g", 4},
                         {"h", 4},
                         {"-v", 4},
                         {"-v", 0},
                         {"v", 4},
                         {"b", 1},
                         {"e", 2},
                         {"c", 8},
                         {"zz", 4}})
            note(look_up(l));
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"a/4: found 1", "b/4: found 16", "c/4: found -3", "d/4: found 2048",
                                                 "e/4: found 1048576", "f/4: found \"abc\"", "g/4: found 10",
                                                 "h/4: found \"09\"", "-v/4: found 1", "-v/0: found", "v/4: absent",
                                                 "b/1: found 16", "e/2: found 0", "c/8: found -3", "zz/4: absent"}));
}

TEST_F(BootArgs, SuffixesTextAndRepeats) {
    run([] {
        // A suffix counts only at the very end: 1kb stays text, while 0xFfk is 255 * 1024 =
        // 261120. 3g needs eight bytes to print as 3221225472, and the TAB before -f separates
        // like a space.
        boot_args_set("x=1 x=2 g=3g k=5K bad=1kb odd=0q hex=0xFfk _name=abcdefghijklmnopqrstu\t-f -f", kBootArgsBytes);
        for (Lookup l : {Lookup{"x", 4}, {"g", 8}, {"k", 4}, {"bad", 4}, {"odd", 4}, {"hex", 4}, {"-f", 4}})
            note(look_up(l));
        char name[32];
        // Without a NUL from the parser the fill would run on; the 21-letter value is expected
        // back as 16 letters.
        memset(name, 'z', sizeof name);
        bool found = parse_boot_arg("_name", name, sizeof name);
        note(std::string("_name ") + (found ? "found " : "absent ") + name);
        // Six bytes leave room for five letters and the NUL.
        char small[6];
        parse_boot_arg("_name", small, sizeof small);
        note(std::string("_name into 6 bytes ") + small);
    });
    EXPECT_EQ(g_notes,
              (std::vector<std::string>{"x/4: found 2", "g/8: found 3221225472", "k/4: found 5120",
                                        "bad/4: found \"1kb\"", "odd/4: found \"0q\"", "hex/4: found 261120",
                                        "-f/4: found 1", "_name found abcdefghijklmnop", "_name into 6 bytes abcde"}));
}

// A string no longer than `size` finds nothing: the rule compares with the
// caller's variable width.
TEST_F(BootArgs, AStringNoLongerThanTheSizeFindsNothing) {
    run([] {
        boot_args_set("a=1", kBootArgsBytes);
        uint32_t v = 0;
        note(std::string("3 characters, size 4: ") + (parse_boot_arg("a", &v, 4) ? "found" : "absent"));
        note(std::string("3 characters, size 3: ") + (parse_boot_arg("a", &v, 3) ? "found" : "absent"));
        note(std::string("3 characters, size 2: ") + (parse_boot_arg("a", &v, 2) ? "found" : "absent"));
        // Zero characters are no longer than size 0, so even a presence query fails here.
        boot_args_set("", kBootArgsBytes);
        note(std::string("empty, size 0: ") + (parse_boot_arg("a", &v, 0) ? "found" : "absent"));
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"3 characters, size 4: absent", "3 characters, size 3: absent",
                                                 "3 characters, size 2: found", "empty, size 0: absent"}));
}

TEST_F(BootArgs, AwakeHintTable) {
    run([] {
        std::string seen;
        // Codes 1, 0, 2, 1 give 1, 1, 0, 1; the ignored 3 leaves the last 1 standing.
        for (uint32_t code : {1u, 0u, 2u, 1u, 3u}) {
            platform_power_awake_hint(code);
            seen += std::to_string(lyx_power_awake_hint());
        }
        note(seen);
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"11011"}));
}

}  // namespace
