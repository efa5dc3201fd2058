// Live-object records and reference counts: every inconsistency stops the
// firmware with its own message.
#include "display/framebuffer/object/ref_counted.h"
#include "display/pipeline/workloop/glb_lock.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

class Tagged : public GLB::RefCounted {
public:
    explicit Tagged(uint32_t tag) : tag_(tag) {}
    uint32_t getType() const override { return tag_; }

private:
    uint32_t tag_;
};

class Records : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        GLB::RefCounted::resetRecordsForTesting();
    }
};

TEST_F(Records, CountsLiveAndHighestPerTypeUnderTheLockOnceItExists) {
    run([] {
        auto* lock = new GLB::Lock();
        Tagged* first = new Tagged(GLB::fourcc("PDMA"));
        first->init();
        GLB::RefCounted::setRecordsLock(lock);
        Tagged* second = new Tagged(GLB::fourcc("PDMA"));
        second->init();
        Tagged* untyped = new Tagged(0);
        untyped->init();
        first->retain();
        first->release();
        first->release();
        const GLB::RefCounted::TypeRecord* record = GLB::RefCounted::typeRecord(GLB::fourcc("PDMA"));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->live, 1u);
        EXPECT_EQ(record->highest, 2u);
        EXPECT_EQ(GLB::RefCounted::untypedLive(), 1u);
        EXPECT_EQ(lock->depth(), 0u);
        second->release();
        untyped->release();
        EXPECT_EQ(record->live, 0u);
        EXPECT_EQ(GLB::RefCounted::untypedLive(), 0u);
    });
}

struct Stop {
    const char* name;
    void (*body)();
    const char* message;
};

const Stop kStops[] = {
    {"DecrementNeverIncremented", [] { GLB::RefCounted::record(GLB::fourcc("GATI"), false); },
     "RefCounted: decrementing type never incremented 'GATI'"},
    {"TypedUnderflow",
     [] {
         GLB::RefCounted::record(GLB::fourcc("TIES"), true);
         GLB::RefCounted::record(GLB::fourcc("TIES"), false);
         GLB::RefCounted::record(GLB::fourcc("TIES"), false);
     },
     "RefCounted: records count undeflow for type 'TIES'"},
    {"UntypedUnderflow", [] { GLB::RefCounted::record(0, false); },
     "RefCounted: records count underflow for unknown type"},
    {"SixtyFourthType",
     [] {
         for (uint32_t i = 1; i <= 64; i++) GLB::RefCounted::record(i, true);
     },
     "RefCounted: records overflow"},
};

class RecordStops : public Records, public ::testing::WithParamInterface<Stop> {};

TEST_P(RecordStops, StopTheFirmwareWithTheirMessage) {
    std::string halt = run_to_halt(GetParam().body);
    EXPECT_NE(halt.find(GetParam().message), std::string::npos) << halt;
}

INSTANTIATE_TEST_SUITE_P(Inconsistencies, RecordStops, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<Stop>& info) { return std::string(info.param.name); });

}  // namespace
