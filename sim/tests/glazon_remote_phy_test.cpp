// The host's PHY driver behind the remote ports: commands laid out as the
// endpoint's record says are answered and remembered; anything else is
// refused, so the image's run fails on a firmware that breaks the layout.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/host/glazon_remote_phy.h"

namespace {

using sim::GlazonRemotePhy;
using Bytes = GlazonRemotePhy::Bytes;

// These helpers copy bytes in host order and need no alignment, but check no bounds: the message
// must already reach past `at`.
void put32(Bytes* m, size_t at, uint32_t v) { std::memcpy(&(*m)[at], &v, 4); }
void put64(Bytes* m, size_t at, uint64_t v) { std::memcpy(&(*m)[at], &v, 8); }
uint32_t get32(const Bytes& m, size_t at) {
    uint32_t v;
    std::memcpy(&v, &m[at], 4);
    return v;
}
uint64_t get64(const Bytes& m, size_t at) {
    uint64_t v;
    std::memcpy(&v, &m[at], 8);
    return v;
}

// A command of `code` with `entries` drive entries, its argument at +0x50.
Bytes command(uint32_t code, uint64_t argument = 0, uint32_t entries = 0) {
    bool short_body = code == 0 || code == 1 || code == 5 || code == 6 || code == 18 || code == 19;
    // Four entries give a body of 0x40 and a message of 0x80 bytes. A short-body message ends at
    // 0x50, before the entries' place at 0x60, so those codes must be built with no entries.
    uint32_t body = short_body ? 0x10 : 0x20 + 8 * entries;
    // Everything not set below stays zero, which the driver requires of the header and reserved
    // bytes.
    Bytes m(0x40 + body, 0);
    put32(&m, 0, (entries ? 1u : 0u) << 16);
    put32(&m, 4, code);
    put32(&m, 8, body);
    put32(&m, 12, GlazonRemotePhy::kTag);
    if (code == 4) put32(&m, 0x40, entries);
    // Code 3 carries its entry count here in place of the argument, while code 4 has it at 0x40.
    if (!short_body) put64(&m, 0x50, code == 3 ? entries : argument);
    // Code 3 sends the values 0x100, 0x101 and so on; code 4 sends zeros for the answer to fill.
    for (uint32_t i = 0; i < entries; ++i) put64(&m, 0x60 + 8 * i, code == 3 ? 0x100 + i : 0);
    return m;
}

// One driver serves the whole test, so the order matters: code 8 reads back the rate code 9 set,
// and code 4 the entries code 3 left.
TEST(RemotePhy, AnswersWhatItKeeps) {
    GlazonRemotePhy phy;
    Bytes out;
    std::string why;
    ASSERT_TRUE(phy.answer(command(9, 0x14), &out, &why)) << why;
    EXPECT_EQ(get32(out, 0x40), 0u);
    ASSERT_TRUE(phy.answer(command(8), &out, &why)) << why;
    EXPECT_EQ(get64(out, 0x50), 0x14u);
    // A well-formed command with an unsupported rate is still answered: `answer` returns true and
    // the error is in the status word at 0x40.
    ASSERT_TRUE(phy.answer(command(9, 0x15), &out, &why));  // no such rate
    EXPECT_EQ(get32(out, 0x40), 0xe00002c2u);
    ASSERT_TRUE(phy.answer(command(9, 0), &out, &why));  // the link off
    EXPECT_EQ(get32(out, 0x40), 0u);
    EXPECT_EQ(phy.rate(), 0u);
    ASSERT_TRUE(phy.answer(command(3, 0, 4), &out, &why)) << why;
    ASSERT_TRUE(phy.answer(command(4, 0, 4), &out, &why)) << why;
    EXPECT_EQ(out.size(), 0x40u + 0x20 + 32);
    // The last of the four entries, 0x100 + 3, as code 3 stored it.
    EXPECT_EQ(get64(out, 0x60 + 8 * 3), 0x103u);
    ASSERT_TRUE(phy.answer(command(7), &out, &why));
    EXPECT_EQ(get64(out, 0x50), GlazonRemotePhy::kMaxRate);
    ASSERT_TRUE(phy.answer(command(0), &out, &why)) << why;
    EXPECT_EQ(out.size(), 0x50u);
    EXPECT_EQ(phy.activations(), 1u);
}

// Each message starts as `command` builds it and is off in one respect, so a refusal points to a
// single check.
TEST(RemotePhy, RefusesAnythingOffTheLayout) {
    struct Case {
        const char* name;
        Bytes message;
    };
    Bytes tag = command(7), body = command(7), code = command(20), flag = command(7), nine = command(3, 0, 9);
    Bytes header = command(7), reserved = command(7), entries_flag = command(3, 0, 2), cut = command(7);
    put32(&tag, 12, 0x78637069);
    // The body is really 0x20 bytes, so the stated length disagrees with the message's size.
    put32(&body, 8, 0x28);
    put32(&flag, 0, 2u << 16);
    header[0x20] = 1;
    // The argument ends at 0x57, which puts this byte in the unused rest of the body.
    reserved[0x5C] = 1;
    // Two entries are present but the flag in bit 16 that announces them is cleared.
    put32(&entries_flag, 0, 0);
    // The full header remains, with only 8 of the 0x20 body bytes.
    cut.resize(0x48);
    const Case cases[] = {{"tag", tag},
                          {"body length", body},
                          {"code", code},
                          {"no-reply", flag},
                          {"nine entries", nine},
                          {"header byte", header},
                          {"reserved body bytes", reserved},
                          {"entries flag", entries_flag},
                          {"short", cut}};
    for (const Case& c : cases) {
        // A new driver for each case, so a count of 0 shows that this very refusal was not counted
        // as a command.
        GlazonRemotePhy phy;
        Bytes out;
        std::string why;
        EXPECT_FALSE(phy.answer(c.message, &out, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
        EXPECT_EQ(phy.commands(), 0u) << c.name;
    }
}

}  // namespace
