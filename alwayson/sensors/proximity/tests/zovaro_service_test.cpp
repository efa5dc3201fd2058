// The proximity service against the board's time-of-flight sensor: the
// board check, mode 3 at its period, the near modes as a target comes and
// goes, mode 7 for state subscribers, host mode requests, mode 0, client
// messages and the factory calibration item.
#include "alwayson/sensors/proximity/tests/zovaro_fixture.h"

namespace {

using namespace zovaro_test;

TEST_F(Zovaro, WithoutTheBoardCheckThereIsNoSensor) {
    start([] { ZIV_scheduler_pause(50000); }, 200000, false);
    EXPECT_FALSE(service_->found());
    EXPECT_EQ(board_->proximity().scans(), 0u);
}

TEST_F(Zovaro, Mode3ReportsAtItsPeriodAndFollowsATargetNearAndAway) {
    // Modes are sampled while the body runs, because the service moves on with the target. The
    // checks wait until start() returns, and its 1200000 us leave room for the 1000000 us of
    // pauses.
    std::vector<uint8_t> modes;
    uint32_t status = 1;
    start(
        [&] {
            setItem({82, 1});  // report every scan
            status = setItem({80, 3});
            ZIV_scheduler_pause(300000);
            modes.push_back(service_->mode());
            board_->proximity().set_distance_mm(30);
            ZIV_scheduler_pause(300000);
            modes.push_back(service_->mode());
            board_->proximity().set_distance_mm(300);
            ZIV_scheduler_pause(400000);
            modes.push_back(service_->mode());
        },
        1200000);
    EXPECT_TRUE(service_->found());
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0], 3);
    EXPECT_EQ(modes[1], 4);
    EXPECT_EQ(modes[2], 3);
    auto r = reports(0xA0);
    ASSERT_GT(r.size(), 20u);
    // The far scans start one period apart.
    std::vector<uint64_t> gaps;
    // Stops at the first pair that is not mode 3 on both sides, so just the opening far stretch is
    // measured. Gaps across a mode change would mix in the slower near period.
    for (size_t i = 1; i < r.size() && r[i].mode() == 3 && r[i - 1].mode() == 3; ++i)
        gaps.push_back(r[i].scanStart() - r[i - 1].scanStart());
    ASSERT_GT(gaps.size(), 5u);
    for (uint64_t g : gaps) EXPECT_NEAR(double(g), 16667.0, 600.0);
    // Near: detected in mode 4 with a strong signal (state 1 | 32). In mode 4
    // the detector runs every 100 ms, so the target's leaving shows late.
    bool sawNear = false, sawFarAfter = false;
    for (const auto& x : r) {
        // State 33 is wanted as a whole: a detection without the strong-signal bit does not count
        // as near here.
        if (x.mode() == 4 && x.state() == (1 | 32)) {
            sawNear = true;
            EXPECT_LT(x.distance(), 50);
        }
        // Far reports also come before the target approaches, so they count only once a near one
        // has been seen.
        if (sawNear && x.mode() == 3 && x.state() == 0) sawFarAfter = true;
        EXPECT_EQ(x.bytes.size(), 48u);
    }
    EXPECT_TRUE(sawNear);
    EXPECT_TRUE(sawFarAfter);
}

TEST_F(Zovaro, AStateSubscriberBringsMode7AndTheLastOneLeavingEndsIt) {
    uint32_t first = 1, second = 1;
    uint8_t during = 0, after = 0;
    unsigned scansDuring = 0;
    start(
        [&] {
            first = client(0, zuririRow(), 1);
            // The same client asks twice. The repeat is refused and must not add a second
            // subscription, or the single unsubscribe below would not end mode 7.
            second = client(0, zuririRow(), 1);
            ZIV_scheduler_pause(200000);
            during = service_->mode();
            scansDuring = board_->proximity().scans();
            client(0, zuririRow(), 0);
            ZIV_scheduler_pause(100000);
            after = service_->mode();
        },
        600000);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 0xE00002BCu);  // already subscribed
    EXPECT_EQ(during, 7);
    // 200000 / 16667 is 12 scans. The margin of 2 covers the start and the scan under way when the
    // count is read.
    EXPECT_NEAR(double(scansDuring), 200000.0 / 16667, 2.0);
    // No host mode was requested, so the service falls back to mode 1 when the last state
    // subscriber goes.
    EXPECT_EQ(after, 1);
    ASSERT_FALSE(zuriri_->requests.empty());
    const auto& m = zuriri_->requests.front();
    // One leading byte, 0 for the state kind, comes before the 48 bytes of a report, whose first
    // byte is 0xA0.
    ASSERT_EQ(m.size(), 49u);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], 0xA0);
}

TEST_F(Zovaro, ClientMessagesAreCheckedBeforeTheirServiceIsUsed) {
    // A real address that is no row of the service table. It shows that the pointer is compared
    // with the table, not merely tested for null.
    int notARow = 0;
    std::vector<uint32_t> s;
    std::vector<uint8_t> modeAnswer;
    std::vector<ZovaroRadezClientManager::Slot> slots;
    start(
        [&] {
            s.push_back(client(0, &notARow, 1));                         // 0: not a row of the table
            // Nothing is mapped for this pointer, so reading through it before the check would
            // crash the test instead of returning an error.
            s.push_back(client(0, reinterpret_cast<void*>(0x1234), 1));  // 1: a made-up address
            s.push_back(client(1, coverRow(), 1, &modeAnswer));          // 2: mode subscription
            s.push_back(client(1, coverRow(), 1, nullptr, 1));           // 3: no room for the answer
            // An unknown kind is answered with 0 and ignored; it is not an error.
            s.push_back(client(5, coverRow(), 1));                       // 4: another kind: nothing
            // Four slots: the fifth distinct client finds none.
            s.push_back(client(0, zuririRow(), 1));  // 5
            s.push_back(client(0, prox(), 1));       // 6
            s.push_back(client(0, &rows_[0], 0));    // 7: unsubscribe
            uint8_t shortMessage[8] = {};
            // The message is 8 bytes long, too short for a client message, and is refused by its
            // length.
            s.push_back(Qel_service_command(prox(), 32, qel_arg(shortMessage), 8, 0, 0, 0));  // 8
            for (unsigned i = 0; i < 4; ++i) slots.push_back(service_->clients().slot(i));
        },
        200000);
    ASSERT_EQ(s.size(), 9u);
    EXPECT_EQ(s[0], 0xE00002C2u);
    EXPECT_EQ(s[1], 0xE00002C2u);
    EXPECT_EQ(s[2], 0u);
    ASSERT_EQ(modeAnswer.size(), 2u);
    // The answer is the kind, 1, then the mode in force, here 1. A later change is sent in the
    // same form, such as 1, 3 for mode 3.
    EXPECT_EQ(modeAnswer[0], 1);
    EXPECT_EQ(modeAnswer[1], 1);
    EXPECT_EQ(s[3], 0xE00002BDu);
    EXPECT_EQ(s[4], 0u);
    EXPECT_EQ(s[5], 0u);
    EXPECT_EQ(s[6], 0u);
    EXPECT_EQ(s[7], 0u);
    EXPECT_EQ(s[8], 0xE00002C2u);
    for (const auto& slot : slots) EXPECT_NE(slot.client, reinterpret_cast<QelServiceTableEntry*>(&notARow));
}

TEST_F(Zovaro, AFifthClientFindsNoSlotAndChangesNothing) {
    std::vector<uint32_t> s;
    std::vector<ZovaroRadezClientManager::Slot> slots;
    start(
        [&] {
            // Starts at row 1 and fills the four slots with distinct clients, so that prox() is
            // the one left without a slot.
            for (size_t i = 1; i < kRows; ++i) s.push_back(client(1, &rows_[i], 1, nullptr));  // four mode subscribers
            s.push_back(client(1, prox(), 1));                                                 // a fifth
            // An existing slot must be looked for before a free one, otherwise this call would
            // fail with the table full. Kind 1 set bit 1 and kind 0 adds bit 0, which makes the 3
            // expected for slot 0.
            s.push_back(client(0, &rows_[1], 1));  // a known client takes another bit in its slot
            for (unsigned i = 0; i < 4; ++i) slots.push_back(service_->clients().slot(i));
        },
        200000);
    ASSERT_EQ(s.size(), 6u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(s[i], 0u) << i;
    EXPECT_EQ(s[4], 0xE00002DBu);
    EXPECT_EQ(s[5], 0u);
    for (const auto& slot : slots) EXPECT_NE(slot.client, prox());
    EXPECT_EQ(slots[0].subscriptions, 3);
}

TEST_F(Zovaro, HostModeRequestsAreCheckedAndWaitForTheScanToEnd) {
    std::vector<uint32_t> s;
    uint8_t phaseAtRequest = 0, modeRightAfter = 0, modeLater = 0;
    start(
        [&] {
            s.push_back(setItem({80, 4}));  // detector modes are not the host's
            s.push_back(setItem({80, 9}));
            // Mode 3 is a valid request, but the extra byte makes the item one too long, so the
            // length must match exactly.
            s.push_back(setItem({80, 3, 0}));
            s.push_back(setItem({80, 3}));
            ZIV_scheduler_pause(100000);
            // Wait for a scan to be running, then ask for mode 2.
            while (service_->phase() != 2) ZIV_scheduler_pause(200);
            // Read before the request, to prove that the scan was still running when mode 2 was
            // asked for.
            phaseAtRequest = service_->phase();
            s.push_back(setItem({80, 2}));
            // The request is accepted at once with status 0, but the mode stays 3 until the
            // running scan ends. The 20000 us pause that follows is longer than a 16667 us scan
            // period.
            modeRightAfter = service_->mode();
            ZIV_scheduler_pause(20000);
            modeLater = service_->mode();
        },
        400000);
    EXPECT_EQ(s[0], 0xE00002C2u);
    EXPECT_EQ(s[1], 0xE00002C2u);
    EXPECT_EQ(s[2], 0xE00002C2u);
    EXPECT_EQ(s[3], 0u);
    EXPECT_EQ(s[4], 0u);
    EXPECT_EQ(phaseAtRequest, 2);
    EXPECT_EQ(modeRightAfter, 3);
    EXPECT_EQ(modeLater, 2);
}

TEST_F(Zovaro, EnteringMode0WithADetectionSendsOneFarReport) {
    start(
        [&] {
            setItem({80, 3});
            board_->proximity().set_distance_mm(30);
            ZIV_scheduler_pause(300000);
            // Drops the reports of the approach, so that the count below covers just what entering
            // mode 0 sends.
            g_reports.clear();
            setItem({80, 0});
            ZIV_scheduler_pause(100000);
        },
        600000);
    auto r = reports(0xA0);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].state(), 0);
    // The target is still at 30 mm. The report says far anyway, because a sleeping sensor makes no
    // further scan that could end the detection for the host.
    EXPECT_EQ(r[0].distance(), 300);
    EXPECT_EQ(r[0].mode(), 0u);
    EXPECT_EQ(service_->mode(), 0);
    EXPECT_TRUE(board_->proximity().asleep());
}

TEST_F(Zovaro, AFactoryCalibrationWithABadChecksumIsRefusedAndTheNvmOneKept) {
    // The item number, 192, and then the 144 bytes of the calibration.
    std::vector<uint8_t> f(145, 0);
    f[0] = 192;
    // Marker 0x7A7F and the version, both low byte first. They are valid, so the refusal can come
    // only from the checksum.
    f[1] = 0x7F, f[2] = 0x7A, f[3] = 0x00, f[4] = 0x04;  // version 1024
    // The bytes add up to 127 + 122 + 4 + 1 = 254. A last byte of 3 would bring the sum to 256,
    // which is 0 in eight bits.
    f[144] = 1;                                          // the sum is not zero
    uint32_t status = 0;
    std::vector<uint8_t> bits;
    start(
        [&] {
            status = setItem(f);
            getItem(241, &bits);
        },
        200000);
    EXPECT_EQ(status, 0xE00002BCu);
    ASSERT_EQ(bits.size(), 3u);
    // The answer is the item number followed by a 16-bit word, low byte first.
    uint16_t word = uint16_t(bits[1] | bits[2] << 8);
    EXPECT_EQ(word & (4 | 32), 4 | 32);
    EXPECT_TRUE(word & 8);
}

TEST_F(Zovaro, ItemsAnswerTheirSizesAndRefuseWhatTheyDoNotKnow) {
    std::vector<uint8_t> serial, small, window, reread;
    uint32_t unknown = 0, tooSmall = 0, windowStatus = 0, protectedStatus = 0, describeStatus = 1, shortDescribe = 0;
    uint8_t descriptor[96];
    start(
        [&] {
            uint64_t n = sizeof serial;
            uint8_t s[32];
            // The length goes in as the room available and comes back as the bytes written, so it
            // has to be set again before each later call.
            n = sizeof s;
            Qel_service_get_property(prox(), 62, s, &n, 0);
            serial.assign(s, s + n);
            unknown = getItem(99, nullptr);
            tooSmall = getItem(71, &small, 10);
            // Item 177 selects an address and a count, and item 178 then reads that window, so the
            // order matters. The answer is the item number plus the 2 bytes asked for.
            setItem({177, 0, 2});
            windowStatus = getItem(178, &window);
            // The status of the selection is not looked at here; the refusal under test is the one
            // that the read of 178 returns.
            setItem({177, 0x08, 2});
            protectedStatus = getItem(178, nullptr);
            getItem(225, &reread);
            n = 96;
            describeStatus = Qel_service_command(prox(), kQelCmdDescribe, 0, 0, qel_arg(descriptor), qel_arg(&n), 0);
            // One byte less than the descriptor needs, to show that it is refused and not cut
            // short.
            n = 95;
            shortDescribe = Qel_service_command(prox(), kQelCmdDescribe, 0, 0, qel_arg(descriptor), qel_arg(&n), 0);
        },
        200000);
    EXPECT_EQ(std::string(serial.begin(), serial.end()), "VL62L0SAM00000001");
    ASSERT_EQ(reread.size(), 18u);  // the id, then the serial read again from the NVM
    EXPECT_EQ(std::string(reread.begin() + 1, reread.end()), "VL62L0SAM00000001");
    EXPECT_EQ(unknown, 0xE00002C7u);
    EXPECT_EQ(tooSmall, 0xE00002E8u);
    EXPECT_EQ(windowStatus, 0u);
    ASSERT_EQ(window.size(), 3u);
    EXPECT_EQ(window[1], 0xD0);  // identity
    EXPECT_EQ(protectedStatus, 0xE00002CFu);
    EXPECT_EQ(describeStatus, 0u);
    EXPECT_EQ(shortDescribe, 0xE00002E7u);
}

}  // namespace

namespace {

using namespace zovaro_test;

TEST_F(Zovaro, ModeSubscribersHearOfANewHostModeOnce) {
    start(
        [&] {
            client(1, coverRow(), 1);
            setItem({80, 3});
            setItem({80, 3});  // the same request again: no second message
            // Leaves time for the mode message to go out before the subscription ends.
            ZIV_scheduler_pause(50000);
            client(1, coverRow(), 0);
            setItem({80, 1});  // unsubscribed: not told
        },
        300000);
    // One message for three mode requests: the repeat changes nothing and the last comes after the
    // unsubscribe. Subscribing sends no message either, since the current mode is returned by the
    // call itself.
    ASSERT_EQ(cover_->requests.size(), 1u);
    EXPECT_EQ(cover_->requests[0], std::vector<uint8_t>({1, 3}));
    EXPECT_TRUE(zuriri_->requests.empty());
}

}  // namespace

namespace {

using namespace zovaro_test;

TEST_F(Zovaro, TimeIsAccountedToTheStateClassOfEachMode) {
    std::vector<uint8_t> times;
    start(
        [&] {
            ZIV_scheduler_pause(100000);  // mode 1: class 0
            setItem({80, 3});
            ZIV_scheduler_pause(200000);  // mode 3 with the second pulse setting: class 2
            getItem(244, &times);
        },
        500000);
    ASSERT_EQ(times.size(), 1u + 96);
    uint64_t t[12];
    // Twelve 64-bit times follow the item number, so they start at an odd offset and are copied
    // out instead of read in place.
    memcpy(t, times.data() + 1, sizeof t);
    EXPECT_NEAR(double(t[0]), 100000.0, 20000.0);
    // Mode 3 time is split between classes 2 and 3, so the sum is held to 200 ms and class 2 need
    // only have the larger part.
    EXPECT_NEAR(double(t[2] + t[3]), 200000.0, 20000.0);
    EXPECT_GT(t[2], t[3]);
    for (unsigned c : {1u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u}) EXPECT_EQ(t[c], 0u) << c;
}

}  // namespace

namespace {

using namespace zovaro_test;

// Level tuning every 5 s and the oscillator trim every 10 s run between
// scans (the event flags of the status word tell), and scanning goes on.
TEST_F(Zovaro, MaintenanceRunsBetweenScansAndScanningGoesOn) {
    // Set before the start, so that the trim has an error to correct. With none it might have no
    // step to write, and the count of writes below would prove nothing.
    board_->proximity().set_oscillator_error(-0.02);
    uint8_t trimWrites = 0;
    std::vector<uint8_t> status;
    start(
        [&] {
            setItem({82, 1});
            setItem({80, 3});
            // Long enough for the 10 s trim and two level tunings, with half a second left to show
            // scans after them.
            ZIV_scheduler_pause(10500000);
            trimWrites = board_->proximity().trim_writes();
            getItem(241, &status);
        },
        11000000);
    auto r = reports(0xA0);
    bool tuned = false, trimmed = false;
    uint64_t last = 0;
    for (const auto& x : r) {
        uint32_t word;
        // The status word is at byte 4 of the report and its top byte holds the events: 1 for
        // tuning, 2 for trim. A report tells just its own events, so the results are gathered over
        // all of them.
        memcpy(&word, x.bytes.data() + 4, 4);
        tuned = tuned || (word >> 24) & 1;
        trimmed = trimmed || (word >> 24) & 2;
        last = x.scanStart();
    }
    EXPECT_TRUE(tuned);
    EXPECT_TRUE(trimmed);
    EXPECT_GT(trimWrites, 1u);  // the load at start, then the trim's step
    EXPECT_GT(last, 10000000u);
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[1] & 64, 0);  // no trim failure
}

}  // namespace

namespace {

using namespace zovaro_test;

TEST_F(Zovaro, LeavingMode0WakesTheSensorAndScanningResumes) {
    bool asleep = false;
    unsigned scansAsleep = 0, scansAfter = 0;
    start(
        [&] {
            setItem({80, 3});
            ZIV_scheduler_pause(100000);
            setItem({80, 0});
            ZIV_scheduler_pause(50000);
            asleep = board_->proximity().asleep();
            // Counted 50 ms after the request for mode 0, when a scan under way has had time to
            // end.
            scansAsleep = board_->proximity().scans();
            ZIV_scheduler_pause(100000);
            setItem({80, 3});
            ZIV_scheduler_pause(200000);
            scansAfter = board_->proximity().scans();
        },
        600000);
    EXPECT_TRUE(asleep);
    EXPECT_FALSE(board_->proximity().asleep());
    // The 200 ms after waking give 12 scans. Had scanning gone on through the 100 ms of sleep,
    // there would be about 6 more, which is outside the margin of 3.
    EXPECT_NEAR(double(scansAfter - scansAsleep), 200000.0 / 16667, 3.0);
    EXPECT_EQ(service_->mode(), 3);
}

}  // namespace
