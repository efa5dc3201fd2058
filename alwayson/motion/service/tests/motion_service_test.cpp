// "zma" on the kernel copy, beside the board's motion chip: the command
// queue and its refusals, the packets each command sends, the properties
// and the report descriptor, the wake packets, the log drain, the
// accelerometer's demand and the registry walk.
#include <cstring>
#include <map>
#include <vector>

#include "alwayson/motion/service/tests/motion_fixture.h"
#include "sim/devices/motion_scenario.h"

namespace {

using namespace motion_test;

TEST_F(MotionZma, APingIsQueuedAndAnsweredWithItsValue) {
    uint32_t status = 1;
    start(50000, [&](QelServiceTableEntry* row) {
        status = motion(row, {1, 7, 0, 0, 0});
        wait_us(10000);
    });
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(of_kind(1).size(), 1u);
    EXPECT_EQ(of_kind(1)[0].bytes, (std::vector<uint8_t>{1, 7, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(of_kind(1)[0].value, 0x81u);  // the value word, and bit 7 for a type with bits 6 and 7 set
}

// Lengths are exact; codes without a length, and a service not ready, refuse.
TEST_F(MotionZma, CommandsOfTheWrongLengthOrCodeAreRefused) {
    std::vector<uint32_t> statuses;
    start(50000, [&](QelServiceTableEntry* row) {
        statuses.push_back(motion(row, {6}));                            // configure is 49 bytes
        statuses.push_back(motion(row, {1, 7, 0, 0}));                   // ping is 5
        statuses.push_back(motion(row, {7, 0}));                         // 7 has no length
        statuses.push_back(motion(row, {66, 0}));                        // beyond the table
        statuses.push_back(motion(row, std::vector<uint8_t>(283, 22)));  // 22 is 282 bytes
        statuses.push_back(motion(row, std::vector<uint8_t>(282, 22)));
        uint8_t out[8];
        uint64_t room = sizeof out;
        uint8_t ping[5] = {1};
        statuses.push_back(Qel_service_command(row, 33, qel_arg(ping), 5, qel_arg(out), qel_arg(&room), 0));
        wait_us(10000);
    });
    EXPECT_EQ(statuses, (std::vector<uint32_t>{kQelUnsupported, kQelUnsupported, kQelUnsupported, kQelUnsupported,
                                               kQelUnsupported, 0, kQelUnsupported}));
    // The log is drained only once a configuration sets a level: none here.
    EXPECT_TRUE(of_kind(2).empty());
}

// Every motion code's exact length, written out from the command table.
TEST(MotionCommandLengths, EachCodeHasItsOwnLengthAndTheRestNone) {
    std::map<int, uint32_t> want = {{1, 5},  {2, 3},   {3, 16},  {4, 4},    {5, 24},  {6, 49},  {9, 3},  {10, 28},
                                    {11, 3}, {12, 81}, {13, 14}, {14, 16},  {15, 5},  {16, 52}, {17, 8}, {18, 13},
                                    {19, 6}, {20, 1},  {21, 2},  {22, 282}, {23, 1},  {24, 1},  {25, 2}, {26, 2},
                                    {28, 2}, {30, 13}, {32, 53}, {33, 1},   {34, 3},  {35, 29}, {36, 2}, {37, 29},
                                    {38, 9}, {39, 2},  {40, 5},  {64, 3},   {65, 200}};
    for (int code = 0; code < 256; ++code) {
        auto it = want.find(code);
        EXPECT_EQ(mtq_command_length(uint8_t(code)), it == want.end() ? 0u : it->second) << code;
    }
}

TEST_F(MotionZma, ASeventhCommandBeforeZmaRunsFindsTheQueueFull) {
    std::vector<uint32_t> statuses;
    start(60000, [&](QelServiceTableEntry* row) {
        motion(row, configure({{10, 1}}));  // log level 1: the drain sends
        wait_us(10000);
        for (uint8_t i = 1; i <= 7; ++i) statuses.push_back(motion(row, {1, i, 0, 0, 0}));
        wait_us(20000);
    });
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, kQelBusy}));
    std::vector<Packet> pings = of_kind(1);
    ASSERT_EQ(pings.size(), 6u);
    for (uint8_t i = 0; i < 6; ++i) EXPECT_EQ(pings[i].bytes[1], i + 1);  // in order
    bool full = false, bad = false;
    for (const LogRecord& r : decoded_log()) {
        full |= r.format == "Command buffer full.";
        bad |= r.format.rfind("Received bad", 0) == 0;
    }
    EXPECT_TRUE(full);
    EXPECT_FALSE(bad);
}

TEST_F(MotionZma, TheLogNamesABadLengthOnceALevelIsConfigured) {
    start(60000, [&](QelServiceTableEntry* row) {
        motion(row, configure({{10, 0}}));
        wait_us(10000);
        motion(row, {6});
        wait_us(10000);
    });
    std::vector<LogRecord> log = decoded_log();
    auto bad = std::find_if(log.begin(), log.end(),
                            [](const LogRecord& r) { return r.format == "Received bad command. inBufferSize=%u"; });
    ASSERT_NE(bad, log.end());
    EXPECT_EQ(bad->args, (std::vector<uint32_t>{1}));
    // Each drain ends in a packet flagged last; sequence numbers run on.
    std::vector<Packet> packets = of_kind(2);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().bytes.size(), 72u);
    EXPECT_EQ(packets.back().bytes[1] & 1, 1);
    for (const Packet& p : packets) EXPECT_EQ(p.value, 0x81u);  // value word 1
    for (size_t i = 0; i < packets.size(); ++i) {
        uint32_t sequence;
        memcpy(&sequence, &packets[i].bytes[4], 4);
        EXPECT_EQ(sequence, i);
    }
}

TEST_F(MotionZma, ARefusedConfigurationSendsPacketSixAndChangesNothing) {
    start(50000, [&](QelServiceTableEntry* row) {
        motion(row, configure({{5, 1}, {10, 1}}));
        wait_us(10000);
    });
    std::vector<Packet> refused = of_kind(6);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].bytes, (std::vector<uint8_t>{6, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(g_packets.size(), 1u);  // packet 6 only: the log stayed silent
    EXPECT_EQ(service_->configuration()[10], 0xFF);
}

TEST_F(MotionZma, SendStateSendsTheIdentityAndTheStateEchoAgain) {
    std::vector<uint8_t> echo(kMtqStateEchoBytes);
    for (size_t i = 0; i < echo.size(); ++i) echo[i] = uint8_t(i);
    echo[0] = 16;
    start(50000, [&](QelServiceTableEntry* row) {
        motion(row, echo);
        motion(row, configure({{29, 1}}));
        wait_us(10000);
    });
    std::vector<Packet> identity = of_kind(27);
    ASSERT_EQ(identity.size(), 1u);
    ASSERT_EQ(identity[0].bytes.size(), 128u);
    const char* build = reinterpret_cast<const char*>(&identity[0].bytes[1]);
    EXPECT_GT(strnlen(build, 111), 0u);
    EXPECT_LT(strnlen(build, 111), 111u);  // terminated inside its field
    uint64_t boot[2];
    memcpy(boot, &identity[0].bytes[112], 16);
    EXPECT_EQ(boot[0], 0x1122334455667788ull);
    EXPECT_EQ(boot[1], 0x0102030405060708ull);
    std::vector<Packet> state = of_kind(21);
    ASSERT_EQ(state.size(), 1u);
    ASSERT_EQ(state[0].bytes.size(), 44u);
    std::vector<uint8_t> want = {21, 1, 2, 3, 4, 5, 0, 0};
    for (int i = 8; i < 40; ++i) want.push_back(uint8_t(i));
    for (int i = 40; i < 44; ++i) want.push_back(uint8_t(i));
    EXPECT_EQ(state[0].bytes, want);
}

TEST_F(MotionZma, PropertiesAndTheReportDescriptor) {
    uint32_t value = 0, small = 0, described = 1, tooSmall = 0, unknown = 0;
    uint32_t set213 = 1, shortSet214 = 0, set214 = 1, set215 = 1, bad212 = 0;
    uint64_t length = 0, descriptorLength = 0, flagLength = 0;
    uint8_t flagValue = 0;
    uint8_t descriptor[32] = {};
    start(30000, [&](QelServiceTableEntry* row) {
        length = 4;
        value = 0;
        uint32_t got = 0;
        Qel_service_get_property(row, 213, &got, &length, 0);
        value = got;
        uint64_t three = 3;
        small = Qel_service_get_property(row, 213, &got, &three, 0);
        unknown = Qel_service_get_property(row, 216, &got, &three, 0);
        descriptorLength = sizeof descriptor;
        described = Qel_service_command(row, kQelCmdDescribe, 0, 0, qel_arg(descriptor), qel_arg(&descriptorLength), 0);
        uint64_t twenty = 20;
        tooSmall = Qel_service_command(row, kQelCmdDescribe, 0, 0, qel_arg(descriptor + 24), qel_arg(&twenty), 0);
        uint32_t v = 7000;
        set213 = Qel_service_set_property(row, 213, &v, 4, 0);
        uint8_t data[12] = {};
        shortSet214 = Qel_service_set_property(row, 214, data, 11, 0);
        set214 = Qel_service_set_property(row, 214, data, 12, 0);
        set215 = Qel_service_set_property(row, 215, &v, 4, 0);
        bad212 = Qel_service_set_property(row, 212, data, 2, 0);
        uint64_t four = 4;
        Qel_service_get_property(row, 213, &got, &four, 0);
        v = got;
        value = value * 100000 + v;
        uint32_t on = 5;
        Qel_service_set_property(row, 212, &on, 4, 0);
        uint8_t flag = 0;
        flagLength = 1;
        Qel_service_get_property(row, 212, &flag, &flagLength, 0);
        flagValue = flag;
    });
    EXPECT_EQ(value, 5000u * 100000 + 7000u);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(small, kQelNoSpace);
    EXPECT_EQ(unknown, kQelUnsupported);
    const uint8_t want[21] = {0x06, 0x0C, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x00, 0x15, 0x00,
                              0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x05, 0x81, 0x02, 0xC0};
    EXPECT_EQ(described, 0u);
    EXPECT_EQ(descriptorLength, 21u);
    EXPECT_EQ(0, memcmp(descriptor, want, 21));
    EXPECT_EQ(tooSmall, kQelNoSpace);
    EXPECT_EQ(set213 | set214 | set215, 0u);
    EXPECT_EQ(shortSet214, kQelBadArgument);
    EXPECT_EQ(bad212, kQelBadArgument);
    EXPECT_EQ(flagLength, 1u);
    EXPECT_EQ(flagValue, 1);  // a flag: set from any non-zero value
}

// The activity and step reports carry their records' fields at the report's
// own offsets; a step count above 255 is reported as 255.
TEST_F(MotionZma, ActivityAndStepReportsMoveTheirFields) {
    std::vector<uint8_t> a(120), st(64);
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i + 1);
    for (size_t i = 0; i < st.size(); ++i) st[i] = uint8_t(0x80 + i);
    uint32_t steps = 300;
    memcpy(&st[16], &steps, 4);
    memset(&st[32], 0, 8);  // no last-step time
    start(60000, [&](QelServiceTableEntry* row) {
        motion(row, configure({{1, 1}, {2, 1}}));
        wait_us(10000);
        mtq_channels::changedActivity.publish(a.data());
        mtq_channels::hostStepCount.publish(st.data());
        wait_us(10000);
    });
    std::vector<Packet> activity = of_kind(3), step = of_kind(4);
    ASSERT_EQ(activity.size(), 1u);
    ASSERT_EQ(activity[0].bytes.size(), 103u);
    const std::vector<uint8_t>& p = activity[0].bytes;
    // {packet offset, record offset, bytes} of the moved fields.
    const int moved[][3] = {{1, 12, 2},   {3, 14, 1},   {4, 8, 4},   {8, 15, 2},   {10, 17, 1},
                            {11, 19, 1},  {24, 24, 8},  {32, 32, 4}, {36, 37, 2},  {38, 108, 1},
                            {39, 112, 1}, {40, 80, 16}, {56, 96, 8}, {64, 104, 4}, {68, 40, 8},
                            {76, 48, 4},  {80, 56, 16}, {96, 52, 4}, {100, 39, 1}, {101, 72, 2}};
    for (auto& m : moved)
        for (int i = 0; i < m[2]; ++i) EXPECT_EQ(p[m[0] + i], a[m[1] + i]) << "activity byte " << m[0] + i;
    EXPECT_EQ(p[12] | p[13] | p[14] | p[15], 0);  // the first report's sequence
    ASSERT_EQ(step.size(), 1u);
    ASSERT_EQ(step[0].bytes.size(), 65u);
    const std::vector<uint8_t>& q = step[0].bytes;
    const int stepMoved[][3] = {{1, 4, 2}, {4, 0, 4}, {28, 8, 8}, {37, 20, 2}, {40, 56, 4}};
    for (auto& m : stepMoved)
        for (int i = 0; i < m[2]; ++i) EXPECT_EQ(q[m[0] + i], st[m[1] + i]) << "step byte " << m[0] + i;
    EXPECT_EQ(q[36], 255);
    EXPECT_EQ(q[3] | q[39] | q[44] | q[45] | q[46] | q[47], 0);
    // No elevation record yet: gain -1.0 and floor 32767.
    float gain;
    memcpy(&gain, &q[53], 4);
    EXPECT_EQ(gain, -1.0f);
    EXPECT_EQ(q[51] | q[52] << 8, 32767);
    for (int i = 8; i < 24; ++i) EXPECT_EQ(q[i], 0) << i;
}

// The classifier byte goes out when its low byte changes; send state
// repeats it, its high byte with it.
TEST_F(MotionZma, TheClassifierByteIsSentOnAChangeAndAgainWithItsHighByte) {
    std::vector<uint8_t> st(64, 0);
    start(80000, [&](QelServiceTableEntry* row) {
        motion(row, configure({{2, 1}}));
        wait_us(10000);
        const uint8_t values[][4] = {{2, 1}, {2, 0}, {3, 1}};
        for (const auto& v : values) {
            mtq_channels::classifierByte.publish(v);
            wait_us(5000);
        }
        mtq_channels::hostStepCount.publish(st.data());
        wait_us(5000);
        motion(row, configure({{2, 1}, {29, 1}}));
        wait_us(10000);
    });
    std::vector<Packet> carry = of_kind(28);
    ASSERT_EQ(carry.size(), 3u);
    EXPECT_EQ(carry[0].bytes, (std::vector<uint8_t>{28, 2, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(carry[1].bytes, (std::vector<uint8_t>{28, 3, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(carry[2].bytes, carry[1].bytes);  // sent again by send state
}

TEST_F(MotionZma, WithTheEndpointOffAWakeIsSentOnceUntilItIsOnAgain) {
    start(30000, [&](QelServiceTableEntry* row) {
        MtqQelService* s = static_cast<MtqQelService*>(row->object);
        s->requestWake(4);  // on: nothing
        Qel_service_command(row, kQelCmdEndpointState, 0, 0, 0, 0, 0);
        s->requestWake(4);
        s->requestWake(12);  // already waking
        Qel_service_command(row, kQelCmdEndpointState, 0, 1, 0, 0, 0);
        Qel_service_command(row, kQelCmdEndpointState, 0, 0, 0, 0, 0);
        s->requestWake(12);
        s->requestWake(9);
    });
    std::vector<Packet> wakes = of_kind(8);
    ASSERT_EQ(wakes.size(), 2u);
    EXPECT_EQ(wakes[0].value, 0x00060082u);
    EXPECT_EQ(wakes[0].bytes, (std::vector<uint8_t>{8, 4, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(wakes[1].value, 0x00220082u);
    EXPECT_EQ(wakes[1].bytes[1], 12);
}

TEST_F(MotionZma, TheAccelerometerRunsAtTenMillisecondsWhileAMotionClientListens) {
    std::vector<MtqAxisSample> samples;
    unsigned framesAtStop = 0, framesLater = 0;
    size_t afterStop = 0;
    board_->motion().set_accel(0, 2048, 0);  // half a g along y at 8 g
    start(500000, [&](QelServiceTableEntry*) {
        // Subscribers stay linked for good, as the firmware's own do.
        auto& a = *new MtqQueueClient<MtqAxisSample, kMtqAccelRing>(&mtq_channels::accel, &mtq_channels::accelBuffer);
        auto& b = *new MtqQueueClient<MtqAxisSample, kMtqAccelRing>(&mtq_channels::accel, &mtq_channels::accelBuffer);
        a.setHandler([](void*, RunLoopEventSource*) -> uint32_t { return 0; }, nullptr);
        b.setHandler([](void*, RunLoopEventSource*) -> uint32_t { return 0; }, nullptr);
        b.makePassive();
        wait_us(50000);
        MtqAxisSample s;
        EXPECT_FALSE(a.read(&s));  // a passive client alone asks for nothing
        a.activate();
        wait_us(200000);
        while (a.read(&s)) samples.push_back(s);
        a.deactivate();  // the passive one is no demand
        wait_us(50000);
        framesAtStop = board_->motion().frames_made();
        while (a.read(&s)) ++afterStop;
        wait_us(100000);
        framesLater = board_->motion().frames_made();
    });
    ASSERT_GE(samples.size(), 15u);
    for (size_t i = 1; i < samples.size(); ++i) {
        uint64_t gap = samples[i].timestamp - samples[i - 1].timestamp;
        EXPECT_NEAR(double(gap), 10000.0, 1500.0) << i;
    }
    EXPECT_NEAR(samples.back().y, 0.5f, 0.01f);
    EXPECT_NEAR(samples.back().z, 0.0f, 0.01f);
    EXPECT_LE(afterStop, 6u);              // what was in flight when the last client left
    EXPECT_EQ(framesLater, framesAtStop);  // the chip stopped
}

// The motion state drives the coexistence lines unless the host overrides
// them; 4 is requested as 1.
TEST_F(MotionZma, TheMotionStateOrTheOverrideDrivesTheCoexistenceLines) {
    std::vector<std::pair<uint32_t, uint32_t>> seen;  // {motion state, last sent}
    start(80000, [&](QelServiceTableEntry* row) {
        MtqQelService* s = static_cast<MtqQelService*>(row->object);
        auto state = [&](uint32_t code, uint8_t valid) {
            std::vector<uint8_t> m(80, 0);
            memcpy(&m[8], &code, 4);
            m[12] = valid;
            mtq_channels::activityStream.publish(m.data());
            wait_us(2000);
            seen.push_back({s->basebandMotionState(), s->lastGpioSent()});
        };
        state(16, 1);            // 2
        state(0x100000, 1);      // 4
        state(2, 0);             // not valid: 1
        motion(row, {2, 1, 3});  // override on, value 3
        wait_us(2000);
        seen.push_back({s->basebandMotionState(), s->lastGpioSent()});
        state(0x81000, 1);  // 3 underneath, the override holds
        state(16, 1);
        motion(row, {2, 0, 0});  // override off: back to the motion state
        wait_us(2000);
        seen.push_back({s->basebandMotionState(), s->lastGpioSent()});
    });
    EXPECT_EQ(seen,
              (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}, {4, 4}, {1, 1}, {1, 3}, {3, 3}, {2, 3}, {2, 2}}));
}

// Every motion code's baseband motion state, written out from the table.
TEST_F(MotionZma, MotionCodesMapToTheirBasebandStates) {
    const std::vector<std::pair<uint32_t, uint32_t>> table = {
        {1, 0},        {2, 0},       {16, 2},      {32, 2},      {64, 2},      {12, 4},      {256, 3},
        {512, 3},      {4096, 3},    {8192, 3},    {12288, 3},   {16384, 3},   {0x61000, 3}, {0x71000, 3},
        {0x81000, 3},  {0x90040, 2}, {0xA0040, 2}, {0xB0010, 2}, {0xC0010, 2}, {0xD000C, 4}, {0xE000C, 4},
        {0x100000, 4}, {0, 1},       {3, 1},       {63, 1},      {0x20080, 1}, {0xC, 4}};
    std::vector<uint32_t> got;
    start(80000, [&](QelServiceTableEntry* row) {
        MtqQelService* s = static_cast<MtqQelService*>(row->object);
        for (auto [code, state] : table) {
            std::vector<uint8_t> m(80, 0);
            memcpy(&m[8], &code, 4);
            m[12] = 1;
            mtq_channels::activityStream.publish(m.data());
            wait_us(1000);
            got.push_back(s->basebandMotionState());
        }
    });
    ASSERT_EQ(got.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(got[i], table[i].second) << std::hex << table[i].first;
}

// Request 2 without a reply takes the orientation code given as both the
// input and its length; anything else without a reply is refused.
TEST_F(MotionZma, RequestTwoKeepsTheOrientationCode) {
    const struct {
        uint32_t id;
        uint8_t code;
        uint64_t length;
        uint32_t status;
        uint8_t kept;
    } cases[] = {{2, 3, 3, 0, 3}, {2, 6, 6, 0, 6}, {2, 4, 3, 0xE00002BC, 6}, {1, 4, 4, 0xE00002BC, 6}};
    start(1000, [&](QelServiceTableEntry* row) {
        MtqQelService* s = static_cast<MtqQelService*>(row->object);
        for (const auto& c : cases) {
            const uint8_t input[8] = {c.code};
            EXPECT_EQ(s->request(c.id, input, c.length, 0, nullptr), c.status) << c.id << " " << int(c.code);
            EXPECT_EQ(s->orientation(), c.kept);
        }
    });
}

// The calibration report: offsets as minus the centre over the scale, and
// the record's fields at the report's own offsets.
TEST_F(MotionZma, TheCompassCalibrationReportMovesItsFields) {
    std::vector<uint8_t> c(128);
    for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(i * 7 + 3);
    auto put = [&](size_t at, float v) { memcpy(&c[at], &v, 4); };
    put(48, 2.0f), put(64, 4.0f), put(80, 8.0f), put(84, 1.0f), put(88, 2.0f), put(92, -4.0f);
    put(16, 16.5f), put(20, 20.5f);
    c[33] = 2;
    start(40000, [&](QelServiceTableEntry*) {
        mtq_channels::compassCalibration.publish(c.data());
        wait_us(5000);
        c[33] = 1;
        mtq_channels::compassCalibration.publish(c.data());
        wait_us(5000);
    });
    std::vector<Packet> reports = of_kind(24);
    ASSERT_EQ(reports.size(), 2u);
    const std::vector<uint8_t>& p = reports[0].bytes;
    ASSERT_EQ(p.size(), 77u);
    EXPECT_EQ((std::vector<uint8_t>{p[1], p[2], p[3], p[4]}), (std::vector<uint8_t>{2, c[100], c[32], c[102]}));
    float offsets[3];
    memcpy(offsets, &p[5], 12);
    EXPECT_EQ(offsets[0], -0.5f);
    EXPECT_EQ(offsets[1], -0.5f);
    EXPECT_EQ(offsets[2], 0.5f);
    const int moved[][3] = {{17, 48, 4}, {21, 64, 4}, {25, 80, 4}, {29, 36, 8}, {37, 44, 4},  {41, 0, 4},
                            {45, 12, 4}, {49, 16, 4}, {53, 8, 4},  {57, 28, 4}, {61, 112, 16}};
    for (auto& m : moved)
        for (int i = 0; i < m[2]; ++i) EXPECT_EQ(p[m[0] + i], c[m[1] + i]) << "byte " << m[0] + i;
    float other;
    memcpy(&other, &reports[1].bytes[49], 4);
    EXPECT_EQ(other, 20.5f);  // not a kind-2 calibration: the other field
}

// The motion chip driven by a scenario: the samples "zma" publishes follow
// the device held at a 30-degree tilt, then a walk's bounce.
TEST_F(MotionZma, TheAccelerometerStreamFollowsTheChipsScenario) {
    sim::GeneratedMotion::Story story;
    story.start = sim::quat_from_rotation_vector({3.14159265358979 / 6, 0, 0});
    story.accelNoise = 0.002;
    sim::GeneratedMotion tilt(story);
    board_->motion().set_scenario(&tilt);
    std::vector<MtqAxisSample> samples;
    start(400000, [&](QelServiceTableEntry*) {
        auto& a = *new MtqQueueClient<MtqAxisSample, kMtqAccelRing>(&mtq_channels::accel, &mtq_channels::accelBuffer);
        a.setHandler([](void*, RunLoopEventSource*) -> uint32_t { return 0; }, nullptr);
        a.activate();
        wait_us(300000);
        MtqAxisSample s;
        while (a.read(&s)) samples.push_back(s);
    });
    board_->motion().set_scenario(nullptr);
    ASSERT_GE(samples.size(), 20u);
    // The service's low-pass settles within a few samples.
    const MtqAxisSample& last = samples.back();
    EXPECT_NEAR(last.x, 0, 0.01);
    EXPECT_NEAR(last.y, 0.5, 0.01);
    EXPECT_NEAR(last.z, 0.866, 0.01);
}

// The gyroscope's rate broadcasts become its report period on the
// gyro-interval channel; another service's broadcasts do not.
TEST_F(MotionZma, TheGyroscopesRateBecomesItsPeriod) {
    std::vector<uint32_t> periods;
    start(200000, [&](QelServiceTableEntry* row) {
        MtqQelService* s = static_cast<MtqQelService*>(row->object);
        auto& c = *new MtqMailboxClient<4>(&s->gyroIntervalChannel);
        c.setHandler([](void*, RunLoopEventSource*) -> uint32_t { return 0; }, nullptr);
        c.activate();
        auto period = [&] {
            uint32_t v = 0;
            c.read(&v);
            periods.push_back(v);
        };
        QelServiceTableEntry* gyro = nullptr;
        Qel_service_find(0xFF00, 9, &gyro);
        s->broadcastEvent(0, 200, 0, qel_arg(gyro));
        period();
        s->broadcastEvent(0, 0, 0, qel_arg(gyro));
        period();
        s->broadcastEvent(0, 50, 0, qel_arg(row));    // not the gyroscope
        s->broadcastEvent(64, 50, 0, qel_arg(gyro));  // not a rate
        period();
        uint32_t interval = 10000;
        Qel_service_set_property(gyro, 0, &interval, 4, qel_arg(&c));  // the gyroscope itself says so
        wait_us(100000);
        period();
    });
    ASSERT_EQ(periods.size(), 4u);
    EXPECT_EQ(periods[0], 5000u);
    EXPECT_EQ(periods[1], 0u);
    EXPECT_EQ(periods[2], 0u);
    EXPECT_GT(periods[3], 0u);
    EXPECT_LE(periods[3], 10000u);
}

TEST_F(MotionZma, EveryCommandVisitsEveryRegistryEntryInReverseOrderOfConstruction) {
    static std::vector<int> visits;
    static Entry* first;
    static Entry* second;
    prepare_ = [] {
        first = new Entry(&visits, 1);
        second = new Entry(&visits, 2);
    };
    start(50000, [&](QelServiceTableEntry* row) {
        motion(row, {26, 0});  // acted on by nobody
        motion(row, {33});
        wait_us(10000);
    });
    EXPECT_EQ(first->starts, 1);
    EXPECT_EQ(second->starts, 1);
    EXPECT_EQ(visits, (std::vector<int>{2026, 1026, 2033, 1033}));
}

// A stream of its own with an active queue client, made on the core.
struct OwnStream {
    MtqDispatcher d;
    MtqSampleBuffer<MtqAxisSample, 128> buffer;
    MtqSampleBuffer<MtqAxisSample, 128>* current = &buffer;
    MtqQueueClient<MtqAxisSample, 128> client{&d, &current};
    OwnStream() {
        buffer.dispatcher = &d;
        client.setHandler([](void*, RunLoopEventSource*) -> uint32_t { return 0; }, nullptr);
        client.activate();
    }
};

TEST_F(MotionZma, AQueueConsumerFarBehindResumesAtTheOldestSampleHeld) {
    size_t read = 0;
    float first = 0;
    start(20000, [&](QelServiceTableEntry*) {
        OwnStream& stream = *new OwnStream;
        MtqSampleBuffer<MtqAxisSample, 128>& buffer = stream.buffer;
        auto& c = stream.client;
        for (int i = 0; i < 200; ++i) buffer.publishSample({float(i), 0, 0, uint64_t(i)});
        MtqAxisSample s;
        if (c.read(&s)) {
            first = s.x;
            ++read;
        }
        while (c.read(&s)) ++read;
    });
    EXPECT_EQ(first, 72.0f);
    EXPECT_EQ(read, 128u);
}

// Batches of 32, as the motion state takes them: none while fewer are
// unread, and a reader far behind resumes at the oldest sample held.
TEST_F(MotionZma, ABatchReaderTakesWholeBatchesFromTheOldestHeld) {
    std::vector<float> firsts;
    bool shortRefused = false;
    start(20000, [&](QelServiceTableEntry*) {
        OwnStream& stream = *new OwnStream;
        MtqSampleBuffer<MtqAxisSample, 128>& buffer = stream.buffer;
        auto& c = stream.client;
        MtqAxisSample batch[32];
        for (int i = 0; i < 31; ++i) buffer.publishSample({float(i), 0, 0, uint64_t(i)});
        shortRefused = !c.readBatch(batch, 32);
        for (int i = 31; i < 200; ++i) buffer.publishSample({float(i), 0, 0, uint64_t(i)});
        while (c.readBatch(batch, 32)) {
            firsts.push_back(batch[0].x);
            for (int k = 1; k < 32; ++k) EXPECT_EQ(batch[k].x, batch[0].x + float(k));
        }
    });
    EXPECT_TRUE(shortRefused);
    EXPECT_EQ(firsts, (std::vector<float>{72, 104, 136, 168}));
}

}  // namespace
