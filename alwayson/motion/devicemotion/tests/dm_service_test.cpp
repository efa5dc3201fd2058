// The device-motion services and their container in "zma" on the kernel
// copy beside the board's motion chip: streaming by interval, the answers
// and refusals, the fast-path table and the release after 10 s.
#include <gtest/gtest.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/activity/motion_state.h"
#include "alwayson/motion/activity/relays.h"
#include "alwayson/motion/devicemotion/dm_container.h"
#include "alwayson/motion/service/gyro_streams.h"
#include "alwayson/motion/service/tests/motion_fixture.h"
#include "sim/devices/motion_scenario.h"

namespace {

using namespace motion_test;

struct Record {
    uint64_t time;
    std::vector<uint8_t> bytes;
};
std::vector<Record> g_records;

void keepRecord(void*, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data,
                uint64_t length, uint32_t) {
    if (header->type != kQelEventType || data != header) return;
    const auto* p = static_cast<const uint8_t*>(data) + sizeof(QelRecordHeader);
    g_records.push_back({header->timestamp, std::vector<uint8_t>(p, p + (length - sizeof(QelRecordHeader)))});
}

class DeviceMotion : public MotionZma {
protected:
    void SetUp() override {
        MotionZma::SetUp();
        g_records.clear();
        // The core starts from the image's data, so the client list the
        // services join is built there, with the rows' objects.
        extraRows_.push_back(qel_row("devmotion6", 0, nullptr));
        extraRows_.push_back(qel_row("devmotion", 0, nullptr));
        prepare_ = [this] {
            six_ = new MtqQelDM6Service;
            north_ = new MtqQelDMService(4);
            rows_[2].object = six_;
            rows_[3].object = north_;
            new MtqGyroFullRateStream;
            container_ = new MtqQelDMContainer;
        };
    }
    static uint32_t setInterval(QelServiceTableEntry* row, uint32_t us) {
        return Qel_service_set_property(row, 0, &us, 4, 0);
    }
    static uint32_t interval(QelServiceTableEntry* row) {
        uint32_t v = 0xFFFFFFFF;
        uint64_t size = 4;
        EXPECT_EQ(Qel_service_get_property(row, 0, &v, &size, 0), 0u);
        return v;
    }
    static QelServiceTableEntry* row(const char* name) {
        QelServiceTableEntry* r = nullptr;
        Qel_service_find_by_name(name, &r);
        return r;
    }
    // An external calibration of 45 counts a microtesla, held by the
    // container for the clients that attach after it.
    static void publishCalibration() {
        MtqCompassPublished calibration = {};
        calibration.record.kind = kMtqCompassExternal;
        calibration.record.quality = 1;
        for (int i = 0; i < 3; ++i) calibration.record.transform[4 * i] = 1.0f / 45;
        mtq_channels::compassCalibration.publish(&calibration);
    }
    // `n` magnetometer samples of the board's field, 10 ms apart, through
    // this test's own buffer.
    void fields(int n) {
        fieldBuffer_.dispatcher = &mtq_channels::magnetometer;
        mtq_channels::magnetometerBuffer = &fieldBuffer_;
        for (int i = 0; i < n; ++i) {
            fieldBuffer_.publishSample({0, 20, -40, 25, Qel_get_current_timestamp()});
            wait_us(10'000);
        }
    }
    MtqFieldBuffer fieldBuffer_{};
    static size_t records(uint8_t type, size_t length) {
        size_t n = 0;
        for (const Record& r : g_records) n += r.bytes.size() == length && r.bytes[0] == type;
        return n;
    }

    MtqQelDM6Service* six_ = nullptr;
    MtqQelDMService* north_ = nullptr;
    MtqQelDMContainer* container_ = nullptr;
};

TEST_F(DeviceMotion, AnIntervalStreamsTypeThreeRecordsAtItsRate) {
    uint32_t readBack = 0;
    uint8_t state = 0;
    start(2'100'000, [&](QelServiceTableEntry*) {
        QelServiceTableEntry* six = row("devmotion6");
        Qel_service_register_data_callback(six, keepRecord, &g_token, 1);
        Qel_service_register_data_callback(row("devmotion"), keepRecord, &g_token, 1);
        EXPECT_EQ(setInterval(six, 10000), 0u);
        readBack = interval(six);
        wait_us(2'000'000);
        state = container_->providerState();
    });
    EXPECT_EQ(readBack, 10000u);
    EXPECT_EQ(state, 2);
    // The gyroscope paces records at 200 a second; the host gets every second.
    const size_t n = records(3, kMtqDMRecord3Bytes);
    EXPECT_NEAR(double(n), 200.0, 20.0);
    EXPECT_EQ(n, g_records.size()) << "devmotion sent records without a client";
    ASSERT_FALSE(g_records.empty());
    uint16_t status;
    memcpy(&status, &g_records.back().bytes[1], 2);
    EXPECT_TRUE(status & kMtqDMFilterReady);
    // A still device lying flat: the attitude is level.
    float q[4];
    memcpy(q, &g_records.back().bytes[12], 16);
    EXPECT_NEAR(fabsf(q[3]), 1.0f, 0.02f);
}

TEST_F(DeviceMotion, AnswersAndRefusals) {
    std::vector<uint32_t> statuses;
    uint32_t longInterval = 0, suspended = 1, size81 = 0;
    char status57[kMtqDMStatusStringBytes] = {};
    uint8_t descriptor[32] = {};
    uint64_t descriptorSize = 0;
    start(100'000, [&](QelServiceTableEntry*) {
        QelServiceTableEntry* six = row("devmotion6");
        uint8_t alwaysOn[3] = {2, 1, 0}, reply[8];
        uint64_t replyRoom = sizeof reply;
        EXPECT_EQ(Qel_service_command(six, 32, qel_arg(alwaysOn), 3, qel_arg(reply), qel_arg(&replyRoom), 0), 0u);
        // Longer than 1.275 s: the decimation keeps its full width.
        EXPECT_EQ(setInterval(six, 2'000'000), 0u);
        longInterval = interval(six);
        EXPECT_EQ(setInterval(six, 3'600'000'001u), 0u);
        suspended = interval(six);
        uint64_t n = 4;
        Qel_service_get_property(six, 81, &size81, &n, 0);
        n = sizeof status57;
        Qel_service_get_property(six, 57, status57, &n, 0);
        n = 20;
        statuses.push_back(Qel_service_get_property(six, 57, status57, &n, 0));
        const uint16_t two = 0;
        statuses.push_back(Qel_service_set_property(six, 0, &two, 2, 0));
        statuses.push_back(Qel_service_set_property(six, 1, &two, 2, 0));
        uint8_t config[3] = {2, 1, 0}, ignored[5] = {1, 0, 0, 0, 0}, other[3] = {3, 0, 0};
        uint8_t out[8];
        uint64_t room = sizeof out;
        statuses.push_back(Qel_service_command(six, 32, qel_arg(config), 3, qel_arg(out), qel_arg(&room), 0));
        statuses.push_back(Qel_service_command(six, 32, qel_arg(ignored), 5, qel_arg(out), qel_arg(&room), 0));
        statuses.push_back(Qel_service_command(six, 32, qel_arg(other), 3, qel_arg(out), qel_arg(&room), 0));
        statuses.push_back(Qel_service_command(six, 32, qel_arg(config), 4, qel_arg(out), qel_arg(&room), 0));
        statuses.push_back(Qel_service_command(six, 33, qel_arg(config), 3, qel_arg(out), qel_arg(&room), 0));
        descriptorSize = sizeof descriptor;
        Qel_service_command(six, kQelCmdDescribe, 0, 0, qel_arg(descriptor), qel_arg(&descriptorSize), 0);
    });
    EXPECT_EQ(longInterval, 2'000'000u);
    EXPECT_EQ(suspended, 0u) << "the stream runs on for always-on, without host reports";
    EXPECT_EQ(size81, 88u);
    EXPECT_EQ(status57[0], 2);
    EXPECT_EQ(std::string(status57 + 17, 3), "-00");
    EXPECT_EQ(statuses,
              (std::vector<uint32_t>{0xE00002DB, 0xE00002C2, 0xE00002C7, 0, 0, 0xE00002C7, 0xE00002C7, 0xE00002C7}));
    EXPECT_EQ(descriptorSize, 21u);
    EXPECT_EQ(descriptor[4], 5);
}

TEST_F(DeviceMotion, SixteenFastPathClientsAndNoMore) {
    std::vector<uint32_t> opened;
    uint32_t closedUnknown = 0, reopened = 0;
    uint8_t countFull = 0, countAfter = 0;
    start(100'000, [&](QelServiceTableEntry*) {
        static PingPongMapping mappings[18] = {};
        static QelHostBuffer buffers[18];
        for (int i = 0; i < 17; ++i) {
            buffers[i] = QelHostBuffer{nullptr, uint64_t(i + 1), 0, &mappings[i], nullptr};
            opened.push_back(six_->addBuffer(&buffers[i]));
        }
        countFull = six_->fastPathCount();
        buffers[17] = QelHostBuffer{nullptr, 99, 0, &mappings[17], nullptr};
        closedUnknown = six_->removeBuffer(&buffers[17]);
        six_->removeBuffer(&buffers[0]);
        reopened = six_->addBuffer(&buffers[16]);
        countAfter = six_->fastPathCount();
        char s[kMtqDMStatusStringBytes];
        uint64_t n = sizeof s;
        Qel_service_get_property(row("devmotion6"), 57, s, &n, 0);
        EXPECT_EQ(std::string(s + 17, 3), "-16");
    });
    for (int i = 0; i < 16; ++i) EXPECT_EQ(opened[i], 0u) << i;
    EXPECT_EQ(opened[16], 0xE00002D5u);
    EXPECT_EQ(countFull, 16);
    EXPECT_EQ(closedUnknown, 0xE00002C2u);
    EXPECT_EQ(reopened, 0u);
    EXPECT_EQ(countAfter, 16);
}

TEST_F(DeviceMotion, WithoutAReasonTheStreamStopsTenSecondsLater) {
    size_t during = 0, after = 0;
    uint32_t intervalAfter = 1;
    uint8_t stateDuring = 0, stateAfter = 9;
    start(12'500'000, [&](QelServiceTableEntry*) {
        QelServiceTableEntry* six = row("devmotion6");
        Qel_service_register_data_callback(six, keepRecord, &g_token, 1);
        setInterval(six, 10000);
        wait_us(500'000);
        setInterval(six, 0);
        wait_us(9'000'000);
        stateDuring = container_->providerState();
        during = g_records.size();
        wait_us(1'500'000);
        stateAfter = container_->providerState();
        intervalAfter = interval(six);
        after = g_records.size();
        wait_us(500'000);
    });
    // The stream, and its host reports, run on until the release.
    EXPECT_NEAR(double(during), 9.5 * 100, 30);
    EXPECT_EQ(stateDuring, 2);
    EXPECT_EQ(stateAfter, 0);
    EXPECT_EQ(intervalAfter, 0u);
    EXPECT_EQ(g_records.size(), after);
    EXPECT_NEAR(double(after), 10.5 * 100, 30);
}

TEST_F(DeviceMotion, NorthReferencedRecordsWaitForTheFirstField) {
    size_t before = 0;
    start(1'100'000, [&](QelServiceTableEntry*) {
        QelServiceTableEntry* north = row("devmotion");
        Qel_service_register_data_callback(north, keepRecord, &g_token, 1);
        setInterval(north, 10000);
        wait_us(500'000);
        before = g_records.size();
        // A magnetometer stream of the test's own: a steady 45 µT field.
        static MtqFieldBuffer buffer;
        buffer.dispatcher = &mtq_channels::magnetometer;
        mtq_channels::magnetometerBuffer = &buffer;
        for (int i = 0; i < 50; ++i) {
            buffer.publishSample({45, 0, 0, 25, Qel_get_current_timestamp()});
            wait_us(10'000);
        }
    });
    EXPECT_EQ(before, 0u);
    const size_t n = records(2, kMtqDMRecord2Bytes);
    EXPECT_GT(n, 30u);
    ASSERT_FALSE(g_records.empty());
    const std::vector<uint8_t>& r = g_records.back().bytes;
    float field, heading, accuracy;
    memcpy(&field, &r[16], 4);
    memcpy(&heading, &r[68], 4);
    memcpy(&accuracy, &r[72], 4);
    EXPECT_NEAR(field, 45.0f, 0.5f);
    EXPECT_EQ(r[1], 0) << "no calibration yet";
    // Down only, no north: a heading of the device's forward axis, of no
    // accuracy.
    uint16_t status;
    memcpy(&status, &r[2], 2);
    EXPECT_TRUE(status & kMtqDMHasHeading);
    EXPECT_TRUE(heading >= 0 && heading < 360) << heading;
    EXPECT_EQ(accuracy, 180.0f);
}

// The motion state's youth client asks "devmotion6" for its attitude
// records while somebody listens to the activity: walking (the gyroscope
// on with the motion), the youth filter reads them at the accelerometer's
// rate.
TEST_F(DeviceMotion, TheYouthFilterReadsDevmotion6sAttitudeRecords) {
    sim::GeneratedMotion::Story story;
    story.kind = sim::GeneratedMotion::Kind::kWalking;
    sim::GeneratedMotion scenario(story);
    board_->motion().set_scenario(&scenario);
    MtqMotionStateModule* module = nullptr;
    prepare_ = [this, &module] {
        six_ = new MtqQelDM6Service;
        north_ = new MtqQelDMService(4);
        rows_[2].object = six_;
        rows_[3].object = north_;
        new MtqGyroFullRateStream;
        container_ = new MtqQelDMContainer;
        new MtqActivityChangeFilter;
        new MtqStepRelay;
        module = new MtqMotionStateModule;
    };
    uint8_t alwaysOnQel = 0;
    uint32_t read = 0;
    start(2'100'000, [&](QelServiceTableEntry* zma) {
        motion(zma, configure({{1, 1}}));
        wait_us(2'000'000);
        alwaysOnQel = six_->alwaysOnQel;
        read = module->youth.vertical.count;
    });
    board_->motion().set_scenario(nullptr);
    EXPECT_EQ(alwaysOnQel, 1);
    EXPECT_GT(read, 100u) << "about 100 records a second once the filter is ready";
}

// "devmotion" under a calibration from the host: the device lies flat with
// the horizontal field along its y axis, so its forward axis points to
// magnetic north; without the geomagnetic model the heading turns half
// round, to 180 degrees.
TEST_F(DeviceMotion, ACalibratedFieldGivesTheHeading) {
    float heading = -2, accuracy = -2;
    uint16_t status = 0;
    start(1'600'000, [&](QelServiceTableEntry*) {
        QelServiceTableEntry* north = row("devmotion");
        Qel_service_register_data_callback(north, keepRecord, &g_token, 1);
        publishCalibration();
        wait_us(10'000);  // held by the container before the client attaches
        setInterval(north, 10000);
        wait_us(300'000);
        fields(100);
        ASSERT_FALSE(g_records.empty());
        const std::vector<uint8_t>& r = g_records.back().bytes;
        memcpy(&status, &r[2], 2);
        memcpy(&heading, &r[68], 4);
        memcpy(&accuracy, &r[72], 4);
        EXPECT_EQ(r[1], kMtqCompassExternal);
    });
    EXPECT_TRUE(status & kMtqDMCalibrated);
    EXPECT_TRUE(status & kMtqDMHasHeading);
    EXPECT_NEAR(heading, 180.0f, 5.0f);
    EXPECT_LT(accuracy, 180.0f) << "north is initialised";
}

// Course correction on "devmotion10" (kind 2): a vehicle-mounted device
// whose compass says 180 degrees gets a course over ground of 90 degrees
// (uncertainty 5, speed 10 +- 1 m/s) as motion command 5 through the
// relay's dispatcher: course mode starts, the first course's large
// correction turns the heading to the course at once.
class CourseCorrection : public DeviceMotion {
protected:
    void SetUp() override {
        DeviceMotion::SetUp();
        extraRows_.push_back(qel_row("devmotion10", 0, nullptr));
        auto base = prepare_;
        prepare_ = [this, base] {
            base();
            vehicle_ = new MtqQelDMService(8);
            rows_[4].object = vehicle_;
        };
    }
    static std::vector<uint8_t> course(float degrees, float speed, float speedUncertainty) {
        std::vector<uint8_t> r(kMtqCourseRecordBytes, 0);
        r[0] = 5;
        r[1] = 1;
        const int32_t s = int32_t(speed * 16777216), u = int32_t(speedUncertainty * 16777216);
        const float uncertainty = 5;
        memcpy(&r[4], &s, 4);
        memcpy(&r[8], &u, 4);
        memcpy(&r[12], &degrees, 4);
        memcpy(&r[16], &uncertainty, 4);
        return r;
    }
    MtqQelDMService* vehicle_ = nullptr;
};

TEST_F(CourseCorrection, ACourseWhileMountedTurnsTheHeadingToIt) {
    float before = -2, after = -2;
    uint16_t status = 0;
    bool accepted = false;
    start(2'100'000, [&](QelServiceTableEntry*) {
        QelServiceTableEntry* vehicle = row("devmotion10");
        Qel_service_register_data_callback(vehicle, keepRecord, &g_token, 1);
        publishCalibration();
        wait_us(10'000);
        setInterval(vehicle, 10000);
        wait_us(300'000);
        fields(100);
        ASSERT_FALSE(g_records.empty());
        memcpy(&before, &g_records.back().bytes[68], 4);
        container_->shared.vehicularMounted = 1;
        const size_t from = g_records.size();
        const std::vector<uint8_t> r = course(90, 10, 1);
        mtq_channels::command5.publish(r.data());
        fields(20);
        // The event bits last one record: any record since may carry bit 5.
        for (size_t i = from; i < g_records.size(); ++i) {
            uint16_t s = 0;
            memcpy(&s, &g_records[i].bytes[2], 2);
            accepted |= (s & kMtqDMCourseAccepted) != 0;
        }
        const std::vector<uint8_t>& last = g_records.back().bytes;
        memcpy(&status, &last[2], 2);
        memcpy(&after, &last[68], 4);
    });
    // The reported heading is the forward axis's turned half round (no
    // geomagnetic model): 180 under the compass, 90 + 180 on the course.
    EXPECT_NEAR(before, 180.0f, 5.0f);
    EXPECT_TRUE(status & kMtqDMCourseMode);
    EXPECT_TRUE(accepted);
    EXPECT_NEAR(after, 270.0f, 5.0f);
}

// Without the vehicular mount the course is kept but no course mode starts.
TEST_F(CourseCorrection, WithoutTheMountNoCourseModeStarts) {
    uint16_t status = 0xFFFF;
    start(1'800'000, [&](QelServiceTableEntry*) {
        QelServiceTableEntry* vehicle = row("devmotion10");
        Qel_service_register_data_callback(vehicle, keepRecord, &g_token, 1);
        setInterval(vehicle, 10000);
        wait_us(300'000);
        const std::vector<uint8_t> r = course(90, 10, 1);
        mtq_channels::command5.publish(r.data());
        fields(20);
        ASSERT_FALSE(g_records.empty());
        memcpy(&status, &g_records.back().bytes[2], 2);
    });
    EXPECT_FALSE(status & kMtqDMCourseMode);
}

TEST_F(DeviceMotion, ANotReadyServiceRefuses) {
    uint32_t set = 0, cmd = 0;
    start(50'000, [&](QelServiceTableEntry*) {
        MtqQelDMService lonely(8);
        const uint32_t v = 10000;
        set = lonely.setProperty(0, &v, 4, 0);
        const uint8_t config[3] = {2, 1, 0};
        cmd = lonely.command(32, config, 3, nullptr, nullptr);
    });
    EXPECT_EQ(set, 0xE00002D8u);
    EXPECT_EQ(cmd, 0xE00002D8u);
}

}  // namespace
