// Start-up as the host sees it: the init message taken or refused, the
// firmware-initialised word, the banner and the start-up line in the
// firmware log once each, every one followed by a doorbell.
#include "grafel_fixture.h"

namespace {

using namespace grafel_test;

class Startup : public Fixture {};

// The background thread's handler entries and exits (256, 257): the first
// kick's power-up also runs the interrupt thread (its 258 and 259).
std::vector<std::string> background_trace(const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    for (const std::string& l : trace)
        if (l.find("gfx trace 256 ") != std::string::npos || l.find("gfx trace 257 ") != std::string::npos)
            out.push_back(l);
    return out;
}

TEST_F(Startup, InitMessageStartsTheThreadsAndLogsBannerOnce) {
    boot_and_init();
    EXPECT_EQ(word(gh::kSecond + 0xaaa0), 1u);
    std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("GFX Pellan2-Tyxo3 FW cold booted! ("), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Grafel initializing"), std::string::npos) << lines[1];
    EXPECT_GE(host.received.size(), 2u);
    for (uint64_t w : host.received) EXPECT_EQ(w, 0x0042000000000000ull);
}

}  // namespace

namespace {

using namespace grafel_test;

// The init message and block the firmware refuses, each with its message.
struct Refusal {
    const char* what;
    uint64_t message;
    uint32_t allocations;
    const char* halt;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }
const Refusal kRefusals[] = {
    {"wrong type", 0x0082000000000000ull | (gh::va(0) & ((1ull << 44) - 1)), 1, "Unable to grab init data from host"},
    {"block outside the window", 0x0081000000001000ull, 1, "Unable to grab init data from host"},
    {"allocations disabled", gh::init_message(gh::kInitBlock), 0,
     "Host-mapped FW allocations are disabled, but FW only supports enabled (init_data_addr=0xffffffe000000000)!"},
};

class InitRefusal : public Fixture, public ::testing::WithParamInterface<Refusal> {};

TEST_P(InitRefusal, StopsWithItsMessage) {
    gh::Options o;
    o.allocations_enabled = GetParam().allocations;
    boot(o);
    init(GetParam().message);
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find(GetParam().halt), std::string::npos) << h.halt_message();
    EXPECT_EQ(word(gh::kSecond + 0xaaa0), 0xFFFFFFFFu);  // never touched
}
INSTANTIATE_TEST_SUITE_P(Grafel, InitRefusal, ::testing::ValuesIn(kRefusals), [](const auto& info) {
    std::string n = info.param.what;
    for (char& c : n) c = isalnum(uint8_t(c)) ? c : '_';
    return n;
});

TEST_F(Startup, InitTypeWithBit54IsAcceptedLike0x81) {
    boot();
    init(gh::init_message(gh::kInitBlock) | 1ull << 54);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(word(gh::kSecond + 0xaaa0), 1u);
}

TEST_F(Startup, UnknownEndpoint33TypeStops) {
    boot_and_init();
    send(0x0007000000000000ull, 20000);  // the stop and its crash log take a while in sanitizer builds
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("Unknown msg type!"), std::string::npos);
}

// Recovery requests: a stale serial changes nothing, the current one sets
// the word; a kick of index 3 posts nothing (the background thread's
// handler trace shows only the real kicks).
TEST_F(Startup, StaleRecoveryAndKickIndexThreeChangeNothingACurrentRequestRecovers) {
    boot_and_init();
    log();
    gh::read_trace(dram());
    send(0x0003000000000003ull);
    send(0x0005000000000078ull);
    EXPECT_TRUE(gh::read_trace(dram()).empty());
    EXPECT_EQ(word(gh::kRecovery + 4), 0u);
    send(0x0005000000000077ull);
    EXPECT_EQ(word(gh::kRecovery + 4), 1u);
    // The host-requested recovery waits for the host's acknowledgement.
    EXPECT_EQ(word(gh::kRequestRecord + 32), 1u) << "the recovery is active";
    gh::write32(dram(), gh::kRequestRecord + 48, 1);
    h.run_for(1000);
    EXPECT_EQ(word(gh::kRecovery + 4), 0u) << "the request is served";
    gh::read_trace(dram());
    send(0x0003000000000002ull);
    h.run_for(2000);
    std::vector<std::string> trace = background_trace(gh::read_trace(dram()));
    ASSERT_GE(trace.size(), 2u) << "the kick, then the powered GPU's progress ticks";
    EXPECT_NE(trace[0].find("gfx trace 256 (channel 1): 0x0 0x2 "), std::string::npos) << trace[0];
    // The progress check's handler traces its event bit, 30.
    bool tick = false;
    for (const std::string& l : trace) tick |= l.find("gfx trace 257 (channel 1): 0x0 0x1e ") != std::string::npos;
    EXPECT_TRUE(tick) << ::testing::PrintToString(trace);
}

// Endpoint 33's type is bits 48-53 and a request's serial bits 0-43: a
// kick with bit 54 set is a kick, a serial with bit 43 set matches the
// record's, bits 44-47 above it are no part of it.
TEST_F(Startup, TheTypeAndTheSerialAreTheirFieldsOnly) {
    gh::Options o;
    o.serial = 0x80000000077ull;
    boot_and_init(o);
    gh::read_trace(dram());
    send(0x0043000000000002ull);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    std::vector<std::string> trace = background_trace(gh::read_trace(dram()));
    ASSERT_FALSE(trace.empty());
    EXPECT_NE(trace[0].find("gfx trace 256 (channel 1): 0x0 0x2 "), std::string::npos) << trace[0];
    send(0x0005100000000077ull);
    EXPECT_EQ(word(gh::kRecovery + 4), 0u) << "bits 0-43 differ from the record's serial";
    send(0x0005180000000077ull);
    EXPECT_EQ(word(gh::kRecovery + 4), 1u) << "bits 0-43 equal the record's serial";
}

// A type with bit 53 set is no known type: the firmware stops.
TEST_F(Startup, AnUnknownTypeStops) {
    boot_and_init();
    send(0x0023000000000002ull);
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("Unknown msg type!"), std::string::npos) << h.halt_message();
}

// Two kicks posted before the background thread runs are served once each
// in table order: 1 before 0.
TEST_F(Startup, KicksAreServedInTableOrder) {
    boot_and_init();
    gh::read_trace(dram());
    host.send(33, 0x0003000000000000ull);
    host.send(33, 0x0003000000000001ull);
    h.run_for(1000);
    std::vector<std::string> trace = background_trace(gh::read_trace(dram()));
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_NE(trace[0].find("0x0 0x1 "), std::string::npos) << trace[0];
    EXPECT_NE(trace[2].find("0x0 0x0 "), std::string::npos) << trace[2];
}

// A restart that keeps the second host region does not print the banner
// again.
TEST_F(Startup, BannerWordKeepsTheBannerToOneBoot) {
    gh::Options o;
    boot(o);
    gh::write32(dram(), gh::kSecond + 0x8a8c, 1);
    init();
    std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Grafel initializing"), std::string::npos);
}

}  // namespace

namespace {

using namespace grafel_test;

// A crash hands the page-protection layer's page back: the done word set,
// turn 0 and the firmware's flag clear.
TEST_F(Startup, CrashHandsTheHandoffPageBack) {
    boot_and_init();
    uint8_t before = 0xFF;
    dram().read(gh::kHandoffPhys + 1592, &before, 1);
    EXPECT_EQ(before, 0);
    send(0x0009000000000000ull, 20000);  // the stop and its crash log take a while in sanitizer builds
    ASSERT_TRUE(h.halted());
    uint8_t done = 0, flag = 0xFF;
    uint32_t turn = 0xFF;
    dram().read(gh::kHandoffPhys + 1592, &done, 1);
    dram().read(gh::kHandoffPhys + 17, &flag, 1);
    dram().read(gh::kHandoffPhys + 20, &turn, 4);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(turn, 0u);
}

}  // namespace
