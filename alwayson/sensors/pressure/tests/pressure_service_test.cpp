// The barometer service against the board's chip model, its measurements
// read by the sensor controller: two clients are served at their own
// intervals from one chip rate, a ninth client is
// refused without changing anything, and a chip with another identity is
// not taken.
#include <map>
#include <string>
#include <vector>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "alwayson/sensors/pressure/bmp284_scm.h"
#include "alwayson/sensors/support/systick.h"
#include "power/dev_pmgr.h"
#include "sim/board/wakrel_board.h"
#include "ziv/thread.h"

namespace {

using namespace hub_test;

// Keyed by the context pointer each client registered with; SetUp clears it, so that one test's
// records do not count in the next.
std::map<const void*, std::vector<uint64_t>> g_times;  // client -> record times
// Only the addresses matter, as callback contexts and client tokens; the values are never read.
int g_clients[9];

void keep(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void*, uint64_t,
          uint32_t) {
    // Other record types reach the same callback, so only pressure records are counted.
    if (header->type == kPressureRecordType) g_times[context].push_back(header->timestamp);
}

uint64_t token(int i) { return qel_arg(&g_clients[i]); }

class Pressure : public Hub {
protected:
    void SetUp() override {
        // A new board for each test, so register values changed by one test do not carry over.
        board_ = std::make_unique<sim::WakrelBoard>(h.board());
        g_times.clear();
    }
    void TearDown() override { board_.reset(); }
    // Runs a hub with the barometer as its only service, registers all nine clients and then calls
    // the body. The service and its row are kept in the fixture because the tests still read them
    // after the run has ended.
    void start(uint64_t us, std::function<void(QelServiceTableEntry*)> body) {
        service_ = new Bmp284Scm;
        rows_ = new QelServiceTableEntry[1]{qel_row("pressure", 0, service_)};
        QelServiceTableEntry* rows = rows_;
        run(
            rows_, 1,
            [rows, body] {
                // Registering alone does not ask for data; a client gets samples only after
                // enable().
                for (auto& c : g_clients) Qel_service_register_data_callback(rows, keep, &c, 1);
                body(rows);
            },
            us, [] { ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr); });
    }
    // Property 0 carries a client's wanted interval in microseconds, and the token says which
    // client is asking.
    uint32_t enable(QelServiceTableEntry* row, int client, uint32_t interval) {
        return Qel_service_set_property(row, 0, &interval, 4, token(client));
    }
    std::unique_ptr<sim::WakrelBoard> board_;
    Bmp284Scm* service_ = nullptr;
    QelServiceTableEntry* rows_ = nullptr;
};

TEST_F(Pressure, TwoClientsAreServedAtTheirOwnIntervalsAndANinthIsRefused) {
    uint32_t statuses[9] = {};
    // 1.25 s allows about twelve samples at 100 ms and three at 400 ms, which the bounds below
    // allow for, with room for start-up and the end of the run.
    start(1250000, [&](QelServiceTableEntry* row) {
        statuses[0] = enable(row, 0, 100000);
        statuses[1] = enable(row, 1, 400000);
    });
    ASSERT_TRUE(service_->found());
    EXPECT_EQ(statuses[0], 0u);
    EXPECT_EQ(statuses[1], 0u);
    // The chip runs at the shortest interval asked for, and the slower client is served from the
    // same measurements.
    EXPECT_EQ(service_->effectiveInterval(), 100000u);
    const auto& fast = g_times[&g_clients[0]];
    const auto& slow = g_times[&g_clients[1]];
    EXPECT_GE(fast.size(), 11u);
    EXPECT_LE(fast.size(), 13u);
    ASSERT_GE(slow.size(), 3u);
    EXPECT_LE(slow.size(), 4u);
    // One slow sample per four fast ones (the read's own time aside).
    for (size_t i = 1; i < slow.size(); ++i) EXPECT_NEAR(double(slow[i] - slow[i - 1]), 400000.0, 5000.0);
    EXPECT_TRUE(g_times[&g_clients[2]].empty());  // registered, never enabled
    // Every measurement was read by the sensor controller's sequence.
    unsigned runs = board_->scm(0).sequencer().runs(Bmp284Scm::kSampleChannel);
    // Each published sample needs a run of the sequence, so there are at least as many runs as
    // records; one extra run is tolerated.
    EXPECT_GE(runs, fast.size());
    EXPECT_LE(runs, fast.size() + 1);
}

TEST_F(Pressure, ANinthClientChangesNothing) {
    uint32_t statuses[9] = {};
    start(50000, [&](QelServiceTableEntry* row) {
        // Eight clients fill the table.
        for (int i = 0; i < 8; ++i) statuses[i] = enable(row, i, 200000);
        // The ninth asks for a faster rate than the others, so if its request leaked through, the
        // effective interval would drop from 200000 to 40000.
        statuses[8] = enable(row, 8, 40000);
    });
    for (int i = 0; i < 8; ++i) EXPECT_EQ(statuses[i], 0u) << i;
    EXPECT_EQ(statuses[8], 0xE00002BEu);
    EXPECT_EQ(service_->effectiveInterval(), 200000u);
}

TEST_F(Pressure, AChipWithAnotherIdentityIsNotTaken) {
    // 0x58 is 88, not the 228 the probe compares with, so the chip is rejected before its trim is
    // read.
    board_->barometer().set_reg(128, 0x58);
    uint32_t status = 0;
    start(50000, [&](QelServiceTableEntry* row) { status = enable(row, 0, 100000); });
    EXPECT_FALSE(service_->found());
    // The service itself still starts; the refusal comes from the property 0 request.
    EXPECT_EQ(status, 0xE00002C0u);
}

TEST_F(Pressure, RegisterCommandsAndTheDumpReachTheChipWithinTheirBuffers) {
    struct Call {
        uint32_t status;
        uint64_t length;
        uint8_t first;
    };
    std::vector<Call> calls;
    // The answer has a 4-byte head, whose first byte is the count, and 4 bytes for each of the 15
    // listed registers: 64 bytes in all.
    uint8_t dump[4 + 4 * 15] = {};
    uint32_t hz[8] = {};
    uint64_t hzLength = sizeof hz;
    uint32_t dumpStatus = 0, smallDump = 0;
    start(50000, [&](QelServiceTableEntry* row) {
        // The input is the register number, low byte first, a length byte and then the data to
        // write. The length variable passes in the room for the answer and comes back as the bytes
        // produced.
        auto call = [&](uint32_t code, std::vector<uint8_t> in, uint64_t room) {
            uint8_t out[200] = {};
            uint64_t length = room;
            uint32_t s =
                Qel_service_command(row, code, qel_arg(in.data()), in.size(), qel_arg(out), qel_arg(&length), 0);
            calls.push_back({s, length, out[0]});
        };
        call(2, {128, 0, 2}, 200);             // 0: identity registers
        call(3, {0x50, 0, 2, 0xAB, 0xCD}, 0);  // 1: a write of two bytes
        call(2, {0, 0, 129}, 200);             // 2: too long
        call(2, {128, 0, 8}, 4);               // 3: answer too small
        call(3, {0x50, 0, 4, 1}, 0);           // 4: data shorter than its length
        call(2, {128, 0}, 200);                // 5: short header
        uint64_t length = sizeof dump;
        dumpStatus = Qel_service_get_property(row, 56, dump, &length, 0);
        // Twenty bytes cannot hold the 64-byte dump, so the call must be refused rather than
        // answered in part.
        length = 20;
        smallDump = Qel_service_get_property(row, 56, dump, &length, 0);
        Qel_service_get_property(row, 33, hz, &hzLength, 0);
    });
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].status, 0u);
    EXPECT_EQ(calls[0].length, 2u);
    EXPECT_EQ(calls[0].first, 228);
    EXPECT_EQ(calls[1].status, 0u);
    EXPECT_EQ(board_->barometer().reg(0x50), 0xAB);
    EXPECT_EQ(board_->barometer().reg(0x51), 0xCD);
    // Calls 2 to 5 are the malformed ones, and all share one status.
    for (size_t i = 2; i < 6; ++i) EXPECT_EQ(calls[i].status, 0xE00002C2u) << i;
    EXPECT_EQ(dumpStatus, 0u);
    EXPECT_EQ(dump[0], 15);
    EXPECT_EQ(dump[4], 128);  // {register 128, value 228}
    EXPECT_EQ(dump[6], 228);
    EXPECT_EQ(smallDump, 0xE00002C2u);
    // The rates above one second (4 s, 2 s) are left out of the Hz list.
    ASSERT_EQ(hzLength, 20u);
    // Twenty bytes are five rates, in rising order from 1 Hz to 25 Hz, the latter being the 40 ms
    // interval.
    EXPECT_EQ(hz[0], 1u);
    EXPECT_EQ(hz[4], 25u);
}

TEST_F(Pressure, TheClientListAndLatencyPropertiesCheckTheirBuffers) {
    // Rows of 36 bytes: the aggregate first, then the eight client slots, so slot n is at row n +
    // 1.
    uint8_t list[36 * 9] = {};
    uint64_t listLength = sizeof list, small = 35, one = 36;
    uint32_t full = 0, tooSmall = 0, single = 0, pastTable = 0, p67 = 0, p67small = 0;
    uint8_t p67out[20] = {};
    start(50000, [&](QelServiceTableEntry* row) {
        enable(row, 0, 100000);
        enable(row, 1, 400000);
        uint32_t latency = 200000;
        // Only client 1 sets a latency. It is shorter than that client's 400000 interval, so the
        // aggregate reports the interval instead.
        Qel_service_set_property(row, 22, &latency, 4, token(1));
        full = Qel_service_command(row, 57, 0, 0, qel_arg(list), qel_arg(&listLength), 0);
        uint8_t scratch[36];
        tooSmall = Qel_service_command(row, 57, 0, 0, qel_arg(scratch), qel_arg(&small), 0);
        // Slots run from 0 to 7, so 8 is the first number past the table.
        uint32_t slot = 1, past = 8;
        single = Qel_service_command(row, 57, qel_arg(&slot), 4, qel_arg(scratch), qel_arg(&one), 0);
        pastTable = Qel_service_command(row, 57, qel_arg(&past), 4, qel_arg(scratch), qel_arg(&one), 0);
        uint64_t l = 20;
        p67 = Qel_service_get_property(row, 67, p67out, &l, 0);
        // One byte less than the 20 that the call above was given, to pin the limit exactly.
        l = 19;
        p67small = Qel_service_get_property(row, 67, p67out, &l, 0);
    });
    EXPECT_EQ(full, 0u);
    EXPECT_EQ(listLength, 36u * 9);
    EXPECT_STREQ(reinterpret_cast<char*>(list), "<aggregate>");
    uint32_t interval, latency;
    memcpy(&interval, list + 12, 4);
    memcpy(&latency, list + 16, 4);
    EXPECT_EQ(interval, 100000u);
    EXPECT_EQ(latency, 400000u);  // max(interval, latency) of the one client with a latency
    // Client 1 is in slot 1, hence row 2; offset 16 in a row is the latency.
    memcpy(&latency, list + 2 * 36 + 16, 4);
    EXPECT_EQ(latency, 200000u);  // client 1's own
    EXPECT_EQ(list[36 + 20], 1);  // active
    // Row 3 is slot 2, which has no client in this test.
    EXPECT_STREQ(reinterpret_cast<char*>(list + 3 * 36), "(null)");
    // Too little room for even one row has its own status, unlike the bad slot number below.
    EXPECT_EQ(tooSmall, 0xE00002BDu);
    EXPECT_EQ(single, 0u);
    EXPECT_EQ(pastTable, 0xE00002C2u);
    EXPECT_EQ(p67, 0u);
    EXPECT_EQ(p67small, 0xE00002C2u);
}

TEST_F(Pressure, ARateChangeSleepsTheChipAndRestartsItAtTheNewRate50msLater) {
    struct Look {
        uint8_t r244, r245;
    };
    std::vector<Look> looks;
    // The chip model is read directly, so that looking does not add bus traffic of its own.
    sim::Bmp284Chip* chip = &board_->barometer();
    start(1000000, [&](QelServiceTableEntry* row) {
        auto look = [&] { looks.push_back({chip->reg(244), chip->reg(245)}); };
        enable(row, 0, 100000);
        ZIV_scheduler_pause(200000);
        look();  // 0: running at 100 ms
        // 40 ms is shorter than the current 100 ms, so the common rate changes and the chip has to
        // pass through sleep.
        enable(row, 1, 40000);
        ZIV_scheduler_pause(10000);
        look();  // 1: asleep at once (the last transition is long past)
        ZIV_scheduler_pause(30000);
        look();  // 2: still asleep 40 ms later
        // The looks fall about 10, 40 and 60 ms after the request, on either side of the 50 ms at
        // which the chip may run again.
        ZIV_scheduler_pause(20000);
        look();  // 3: running at 40 ms, 50 ms after the sleep
    });
    ASSERT_EQ(looks.size(), 4u);
    EXPECT_EQ(looks[0].r244 & 3, 3);
    // The code's low byte lands in register 245, whose low five bits were 0 from initialisation.
    EXPECT_EQ(looks[0].r245, 0x20);  // the 100 ms standby code
    EXPECT_EQ(looks[1].r244 & 3, 0);
    EXPECT_EQ(looks[2].r244 & 3, 0);
    EXPECT_EQ(looks[3].r244, 0x57);  // 0x54 | normal mode
    EXPECT_EQ(looks[3].r245, 0x00);  // the 40 ms standby code
    EXPECT_EQ(service_->effectiveInterval(), 40000u);
}

TEST_F(Pressure, TestMode5StopsTheDemandAndEndingItRestoresTheRequests) {
    uint32_t during = 1, after = 0, refused = 0;
    start(300000, [&](QelServiceTableEntry* row) {
        enable(row, 0, 100000);
        uint32_t five = 5, four = 4, zero = 0;
        Qel_service_set_property(row, 80, &five, 4, 0);
        // In the test mode the client's request is set aside but not lost: the interval reads 0
        // now and 100000 again once the mode is 0.
        during = service_->effectiveInterval();
        // Mode 4 is asked for while mode 5 is still on and must be refused.
        refused = Qel_service_set_property(row, 80, &four, 4, 0);
        Qel_service_set_property(row, 80, &zero, 4, 0);
        after = service_->effectiveInterval();
    });
    EXPECT_EQ(during, 0u);
    EXPECT_EQ(refused, 0xE00002C5u);
    EXPECT_EQ(after, 100000u);
}

TEST_F(Pressure, AHoldReleasesTheChipPausesTheWatchdogAndRefusesOtherProperties) {
    uint32_t held = 0, refused = 0, released = 0;
    bool pausedWhileHeld = false, activeAfter = false;
    start(1000000, [&](QelServiceTableEntry* row) {
        // Built on the core: the boot clears what the host built before.
        static SystickService systick;
        enable(row, 0, 100000);
        uint32_t on = 1, off = 0;
        // The hold is set and released by the same client, using property 53 with 1 and 0.
        held = Qel_service_set_property(row, 53, &on, 4, token(0));
        pausedWhileHeld = !systick.watchdogActive();
        // This asks for 200000 while the hold is on; had it been stored, the final interval would
        // not be 100000.
        refused = enable(row, 0, 200000);
        released = Qel_service_set_property(row, 53, &off, 4, token(0));
        activeAfter = systick.watchdogActive();
    });
    EXPECT_EQ(held, 0u);
    EXPECT_TRUE(pausedWhileHeld);
    EXPECT_EQ(refused, 0xE00002D8u);
    EXPECT_EQ(released, 0u);
    EXPECT_TRUE(activeAfter);
    EXPECT_EQ(service_->effectiveInterval(), 100000u);  // the client's request runs again
    // One second at 100 ms gives about ten samples; the bound allows for those lost to start-up
    // and the hold.
    EXPECT_GE(g_times[&g_clients[0]].size(), 8u);
}

}  // namespace

namespace {

using namespace hub_test;

// Property 12 releases the chip of a running sensor: its power report
// (text report 3) reads off, and a client's next request powers it again.
TEST_F(Pressure, Property12ReleasesTheChip) {
    std::string before, released, again;
    // Cuts the nine characters of the form power=[1] out of the report. If the marker is missing,
    // the whole text is returned, so that the failed comparison shows what was there.
    auto power = [](QelServiceTableEntry* row) {
        char text[256] = {};
        // One byte is held back so that the zero-filled buffer stays terminated even if the report
        // fills the room.
        uint64_t room = sizeof text - 1;
        Qel_service_get_property(row, 60, text, &room, token(0));
        std::string s(text);
        size_t at = s.find("power=[");
        return at == std::string::npos ? s : s.substr(at, 9);
    };
    start(300000, [&](QelServiceTableEntry* row) {
        enable(row, 0, 100000);
        before = power(row);
        uint32_t any = 1;
        Qel_service_set_property(row, 12, &any, 4, token(0));
        released = power(row);
        // Another client makes the new request, which shows that the release does not bind the
        // sensor to the one that asked for it.
        enable(row, 1, 50000);
        again = power(row);
    });
    EXPECT_EQ(before, "power=[1]");
    EXPECT_EQ(released, "power=[0]");
    EXPECT_EQ(again, "power=[1]");
}

// The chip's configuration words after initialisation (209: 19, 210: 16,
// 4: 0) and its operating mode (87: always the normal mode, 0); a buffer
// of fewer than 4 bytes is refused.
TEST_F(Pressure, TheConfigurationWordsAndTheModeAreAnswered) {
    struct Case {
        uint32_t id;
        uint64_t room;
        uint32_t status, value;
    };
    const std::vector<Case> cases = {
        {209, 4, 0, 19}, {210, 4, 0, 16}, {4, 4, 0, 0}, {87, 4, 0, 0}, {209, 3, 0xE00002C2, 0xFFFFFFFF}};
    std::vector<uint32_t> statuses, values;
    start(50000, [&](QelServiceTableEntry* row) {
        for (const Case& c : cases) {
            // Preset to a value none of the properties returns, so the refused case also shows
            // that the buffer was not written.
            uint32_t v = 0xFFFFFFFF;
            uint64_t room = c.room;
            statuses.push_back(Qel_service_get_property(row, c.id, &v, &room, 0));
            values.push_back(v);
        }
    });
    // The loop below indexes both lists by case, so a run that ended early must stop the test
    // here.
    ASSERT_EQ(statuses.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(statuses[i], cases[i].status) << "case " << i;
        EXPECT_EQ(values[i], cases[i].value) << "case " << i;
    }
}

}  // namespace
