// DPCD and I2C-over-AUX through the core's AUX engine, as the simulated
// core and sink see them.
#include <cstdlib>

#include "display/dp/tx/tests/dptx_fixture.h"

namespace {

using namespace dptx_test;
using Req = sim::GlazonDPTXCore::AuxRequest;

// Runs the controller's DPCD and I2C calls against the simulated core and sink, then checks the
// returned status and the AUX requests that the core logged. The calls are made inside run(),
// which copies what they produced into locals, and the expectations follow once it has returned.
// Most tests start from attach(), which leaves a powered core, a discovered sink and an empty log,
// so requests[0] is the first request of the call under test. Faults are queued on the core or the
// sink before the call: short or forced replies, silence, DEFERs and NAKs.
class Aux : public DPTXTest {
protected:
    // As the fixture's, with the AUX log of the plug cleared.
    LyxDPDevice* attach() {
        // The qualified name is needed, since a plain attach() would call itself. Without the
        // clearing below, the capability reads made at plug time would come first in the log and
        // shift the indexes the tests use.
        LyxDPDevice* device = DPTXTest::attach();
        core_.clear_aux_requests();
        return device;
    }
};

TEST_F(Aux, PlugFindsTheSinkAndReadsItsCapabilitiesOverAux) {
    bool found = false, readCaps = false;
    run([&] {
        build();
        // The 600 ms wait outlasts the default hot-plug delay of 500 ms. attach() is not used here
        // because it would clear the very requests this test looks for.
        plug(true, 600000);
        found = controller->device() != nullptr;
    });
    for (const Req& r : core_.aux_requests())
        if (r.command == 0x90 && r.address == 0x000) readCaps = true;
    EXPECT_TRUE(found);
    EXPECT_TRUE(readCaps);
    EXPECT_GE(sink_.reads_of(0x000), 1u);
}

TEST_F(Aux, AReadAnsweredEmptySixTimesIsAShortReceive) {
    uint32_t status = 0;
    std::vector<Req> requests;
    run([&] {
        LyxDPDevice* device = attach();
        // Six replies in a row carry no data at all. The sixth one ends the read, so the log holds
        // six requests and not a seventh.
        core_.short_replies(6, 0);
        uint8_t buffer[16] = {};
        status = controller->readDPCD(device, 0x000, buffer, 16, 500);
        requests = core_.aux_requests();
    });
    EXPECT_EQ(status, 0xe0114103u);
    ASSERT_EQ(requests.size(), 6u);
    // No byte arrived, so no attempt moves on: address and length stay those of the full read.
    for (const Req& r : requests) {
        EXPECT_EQ(r.command, 0x90);
        EXPECT_EQ(r.address, 0x000u);
        EXPECT_EQ(r.length, 16u);
    }
}

TEST_F(Aux, AHalfAnswerIsAskedAgainFromWhereItStopped) {
    uint32_t status = 1;
    std::vector<Req> requests;
    uint8_t buffer[16] = {};
    run([&] {
        LyxDPDevice* device = attach();
        // One reply brings 8 of the 16 bytes. The read goes on at 0x100 + 8 = 0x108 for the
        // remaining 16 - 8 = 8 bytes.
        core_.short_replies(1, 8);
        status = controller->readDPCD(device, 0x100, buffer, 16, 500);
        requests = core_.aux_requests();
    });
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].address, 0x100u);
    EXPECT_EQ(requests[0].length, 16u);
    EXPECT_EQ(requests[1].address, 0x108u);
    EXPECT_EQ(requests[1].length, 8u);
    // Comparing all 16 bytes shows that the second piece lands behind the first in the buffer and
    // does not overwrite it.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], sink_.dpcd(0x100 + i)) << i;
}

TEST_F(Aux, AnI2CReadBeyondTheFirstSegmentSetsTheSegmentPointerFirst) {
    uint32_t status = 1;
    std::vector<Req> requests;
    std::vector<uint8_t> edid(512);
    for (size_t i = 0; i < edid.size(); ++i) edid[i] = uint8_t(i * 7);
    sink_.set_edid(edid);
    uint8_t buffer[16] = {};
    run([&] {
        LyxDPDevice* device = attach();
        // Offset 0x1A0 does not fit the one-byte offset, so it is split: segment 0x1A0 >> 8 = 1
        // goes to address 0x30, and the low byte 0xA0 goes to 0x50 before the data is read.
        status = controller->readI2C(device, 0x50, 0x1A0, buffer, 16);
        requests = core_.aux_requests();
    });
    EXPECT_EQ(status, 0u);
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].command, 0x40);  // I2C write, middle of transaction
    EXPECT_EQ(requests[0].address, 0x30u);
    EXPECT_EQ(requests[0].written, std::vector<uint8_t>{0x01});
    EXPECT_EQ(requests[1].command, 0x40);
    EXPECT_EQ(requests[1].address, 0x50u);
    EXPECT_EQ(requests[1].written, std::vector<uint8_t>{0xA0});
    EXPECT_EQ(requests[2].command, 0x50);  // read with MOT
    EXPECT_EQ(requests[2].length, 16u);
    EXPECT_EQ(requests.back().command, 0x10);  // the stop: a read without MOT, address only
    EXPECT_EQ(requests.back().length, 0u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], edid[0x1A0 + i]) << i;
}

// Each attempt of an I2C read is traced with what it asks for, as a write's is.
TEST_F(Aux, AnI2CReadTracesEachAttempt) {
    std::vector<std::string> attempts;
    sink_.set_edid(std::vector<uint8_t>(512, 0x5A));
    uint8_t buffer[16] = {};
    run([&] {
        LyxAVLogSetLevel("VidraController", 7);
        LyxAVLogSetMask("VidraController", 1u << 6);
        LyxDPDevice* device = attach();
        // Lines from the plug are dropped, so that only the read below can match. Filtering on
        // retry=0 then counts first attempts alone.
        qumb_test::g_lines.clear();
        controller->readI2C(device, 0x50, 0x1A0, buffer, 16);
        attempts = qumb_test::lines_with("retry=0 i2cAddr=0x00000050 addr=0x000001a0");
        LyxAVLogSetLevel("VidraController", 6);
        LyxAVLogSetMask("VidraController", 0);
    });
    EXPECT_EQ(attempts.size(), 1u);
}

TEST_F(Aux, AnUnpoweredTransmitterRefusesEveryTransactionUntouched) {
    std::vector<uint32_t> statuses;
    // Starts at 1 so that the expected 0 has to come from the log and not from the initial value.
    size_t requests = 1;
    run([&] {
        LyxDPDevice* device = attach();
        // Only the flag drops and the device stays attached, so each call gets a valid device and
        // is refused for the missing power alone.
        controller->setPoweredFlag(false);
        uint8_t buffer[4] = {};
        statuses.push_back(controller->readDPCD(device, 0, buffer, 4, 500));
        statuses.push_back(controller->writeDPCD(device, 0x600, buffer, 1, 500));
        statuses.push_back(controller->readI2C(device, 0x50, 0, buffer, 4));
        statuses.push_back(controller->writeI2C(device, 0x50, 0, buffer, 4));
        requests = core_.aux_requests().size();
        controller->setPoweredFlag(true);
    });
    for (uint32_t s : statuses) EXPECT_EQ(s, 0xe00002e3u);
    EXPECT_EQ(requests, 0u);
}

TEST_F(Aux, RepliesEndAsTheirKindSays) {
    // How many DEFERs, NAKs and silent attempts are queued ahead of one read, and the status that
    // read must end with. The name labels a failure.
    struct Case {
        const char* name;
        int defers, naks;
        uint32_t silent;
        uint32_t status;
    };
    const Case cases[] = {
        {"ack", 0, 0, 0, 0},
        {"nack ends at once", 0, 1, 0, 0xe0114100u},
        {"defers are retried", 3, 0, 0, 0},
        {"silence is retried", 0, 0, 2, 0},
    };
    std::vector<uint32_t> statuses;
    run([&] {
        LyxDPDevice* device = attach();
        // One device serves all the cases, so all three counts are set on each pass, zeros
        // included. With three DEFERs queued, for example, the read must get past them and still
        // return 0.
        for (const Case& c : cases) {
            sink_.defer_next(c.defers);
            sink_.nak_next(c.naks);
            core_.silence_next(c.silent);
            uint8_t buffer[2] = {};
            statuses.push_back(controller->readDPCD(device, 0x000, buffer, 2, 500));
        }
    });
    ASSERT_EQ(statuses.size(), std::size(cases));
    for (size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], cases[i].status) << cases[i].name;
}

TEST_F(Aux, ASilentSinkTimesOutAndIsCounted) {
    uint32_t status = 0, timeouts = 0;
    run([&] {
        LyxDPDevice* device = attach();
        // Far more silence than the read can use up, so the time-out ends it and not a late
        // answer. What remains is cleared before the body ends.
        core_.silence_next(100000);
        uint8_t buffer[2] = {};
        status = controller->readDPCD(device, 0x000, buffer, 2, 10);
        timeouts = controller->auxTimeoutCount();
        core_.silence_next(0);
    });
    EXPECT_EQ(status, 0xe00002edu);
    EXPECT_GE(timeouts, 2u);
}

TEST_F(Aux, PastTheTimeOutOnlySevenMoreDefersAreHonoured) {
    uint32_t status = 0;
    size_t attempts = 0;
    run([&] {
        LyxDPDevice* device = attach();
        sink_.defer_next(100);
        uint8_t buffer[1] = {};
        // The very short time-out of 1 makes the DEFER count the limit that matters. Within its
        // time-out a read may take more: the back-off test below gets through 30 DEFERs with a
        // time-out of 500.
        status = controller->readDPCD(device, 0x000, buffer, 1, 1);
        attempts = core_.aux_requests().size();
        sink_.defer_next(0);
    });
    EXPECT_EQ(status, 0xe0114101u);
    EXPECT_EQ(attempts, 8u);  // the eighth DEFER in a row ends it
}

// Between attempts the wait grows by 200 us, up to 5 ms: the gaps between
// the attempts' starts grow by one step each time until they stay at the cap.
TEST_F(Aux, TheRetryBackOffGrowsBy200UsUpTo5Ms) {
    uint32_t status = 1;
    std::vector<Req> requests;
    run([&] {
        LyxDPDevice* device = attach();
        // 30 DEFERs and the final answer make 31 requests, and so 30 gaps, gaps[0] to gaps[29].
        sink_.defer_next(30);
        uint8_t buffer[1] = {};
        status = controller->readDPCD(device, 0x000, buffer, 1, 500);
        requests = core_.aux_requests();
    });
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(requests.size(), 31u);
    std::vector<int64_t> gaps;
    // The start times are made signed before subtracting, so that differences between gaps may be
    // negative instead of wrapping.
    for (size_t i = 1; i < requests.size(); ++i)
        gaps.push_back(int64_t(requests[i].started_us) - int64_t(requests[i - 1].started_us));
    // 25 steps of 200 us add up to the 5000 us cap, so growth stops at gaps[25]. The 10 us either
    // way is tolerance.
    for (size_t k = 1; k <= 25; ++k) {
        EXPECT_GE(gaps[k] - gaps[k - 1], 190) << k;
        EXPECT_LE(gaps[k] - gaps[k - 1], 210) << k;
    }
    for (size_t k = 26; k < gaps.size(); ++k) EXPECT_LE(std::abs(gaps[k] - gaps[25]), 10) << k;
    EXPECT_GE(gaps.back() - gaps.front(), 4990);
    EXPECT_LE(gaps.back() - gaps.front(), 5010);
}

// An I2C transaction with the device at 0x52 is retried for 50 ms, one with
// any other address (the EDID's 0x50) for 500 ms.
TEST_F(Aux, AnI2CTransactionAt0x52IsRetriedFor50Ms) {
    std::vector<uint64_t> spans;
    run([&] {
        LyxDPDevice* device = attach();
        for (uint32_t address : {0x52u, 0x50u}) {
            // Drops the plug's requests, or those of the previous address, so that r[0] is this
            // read's first attempt.
            core_.clear_aux_requests();
            core_.silence_next(1000000);
            uint8_t buffer[1] = {};
            controller->readI2C(device, address, 0, buffer, 1);
            core_.silence_next(0);
            // The first transaction: its attempts, each the same request.
            const std::vector<Req> r = core_.aux_requests();
            size_t last = 0;
            // Follows the run of identical requests. Another address or command ends it, as does a
            // gap above 5100 us, which is the 5 ms back-off cap with a little margin. An empty log
            // skips the loop and records a span of 0, which fails the bounds below.
            while (last + 1 < r.size() && r[last + 1].address == r[0].address && r[last + 1].command == r[0].command &&
                   r[last + 1].started_us - r[last].started_us <= 5100)
                ++last;
            spans.push_back(r.empty() ? 0 : r[last].started_us - r[0].started_us);
        }
    });
    ASSERT_EQ(spans.size(), 2u);
    // The span runs to the start of the last attempt, which may fall up to one 5 ms wait away from
    // the 50 ms limit. The 500 ms bounds allow the same.
    EXPECT_GE(spans[0], 45000u);
    EXPECT_LE(spans[0], 56000u);
    EXPECT_GE(spans[1], 495000u);
    EXPECT_LE(spans[1], 506000u);
}

TEST_F(Aux, APartialI2CWriteAsksForTheWriteStatus) {
    uint32_t status = 1;
    std::vector<Req> requests;
    run([&] {
        LyxDPDevice* device = attach();
        core_.force_reply({0, 0, 2, 0, 0, {}});   // the segment-less offset write
        core_.force_reply({4, 0, 1, 0, 2, {2}});  // the data: I2C ACK with M = 2
        uint8_t data[4] = {1, 2, 3, 4};
        // Offset 0x10 needs no segment write, so requests[0] is the offset, requests[1] the data
        // and requests[2] the follow-up to the reply that accepted only 2 of the 4 bytes.
        status = controller->writeI2C(device, 0x37, 0x10, data, 4);
        requests = core_.aux_requests();
    });
    EXPECT_EQ(status, 0u);
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[1].command, 0x40);         // the data, a write with MOT
    // The mask leaves out the 0x40 MOT bit, so the status request passes with or without it.
    EXPECT_EQ(requests[2].command & 0x30, 0x20);  // asked again as a write-status update
}

TEST_F(Aux, AZeroLengthWriteSendsNothing) {
    uint32_t status = 1;
    size_t requests = 1;
    run([&] {
        LyxDPDevice* device = attach();
        uint8_t none = 0;
        status = controller->writeDPCD(device, 0x100, &none, 0, 500);
        requests = core_.aux_requests().size();
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(requests, 0u);
}

// Shared between the test body and the reader thread: the body fills in the pointers before the
// spawn, and the thread fills in the rest. It lives on the test's stack, so the thread must be
// finished with it before the test returns.
struct PendingRead {
    CorvaneLyxDPTXController* controller;
    LyxDPDevice* device;
    uint32_t status = 1;
    uint64_t endedUs = 0;
    bool done = false;
};

// Thread entry for the unplug test. It sets done last, after the status and the end time are
// stored.
void readInBackground(void* argument) {
    auto* r = static_cast<PendingRead*>(argument);
    uint8_t buffer[4];
    r->status = r->controller->readDPCD(r->device, 0, buffer, 4, 500);
    r->endedUs = QumbSystemTimeMicroseconds();
    r->done = true;
}

TEST_F(Aux, AnUnplugDuringATransactionEndsItPromptly) {
    PendingRead r;
    uint64_t unpluggedUs = 0;
    run([&] {
        LyxDPDevice* device = attach();
        // The unplug makes the controller let go of the device while the reader still uses it.
        // This reference keeps it alive until the reader has had time to end.
        device->retain();
        core_.silence_next(1000000);
        r.controller = controller;
        r.device = device;
        ziv_test::spawn("reader", readInBackground, 31, &r, 16384);
        // Gives the reader time to get into its transaction, so that the unplug interrupts a read
        // in progress.
        QumbSleepMilliseconds(10);
        unpluggedUs = QumbSystemTimeMicroseconds();
        core_.set_hot_plug(false);
        // Longer than the default unplug delay of 200 ms, so the loss is noticed and the read
        // ended before the silence is lifted.
        QumbSleepMilliseconds(400);
        core_.silence_next(0);
        device->release();
    });
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.status, 0xe00002c0u);
    // The subtraction is unsigned: a read that ended before the unplug would wrap to a huge value
    // and fail as well.
    EXPECT_LT(r.endedUs - unpluggedUs, 300000u);  // the unplug delay, not the 5 s reply time-out
}

}  // namespace
