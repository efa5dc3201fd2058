// The instance tracker: ids of framebuffer drivers, registration by (id,
// kind), removal of only the object's own entry, and the fatal lookup.
#include <string>

#include "display/pipeline/tracker/instance_tracker.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using GLB::InstanceTracker;
using qumb_test::QumbTest;

struct Driver : InstanceTracker {
    Driver() { track(kFramebuffer, nextFramebufferId()); }
};
struct Relay : InstanceTracker {
    explicit Relay(uint32_t id) { track(kPropRelay, id); }
};

class Tracker : public QumbTest {};

TEST_F(Tracker, ObjectsAreFoundByIdAndKindWhileTheyLive) {
    run([] {
        auto* first = new Driver();
        auto* second = new Driver();
        EXPECT_EQ(second->instanceId(), first->instanceId() + 1);
        Relay relay(second->instanceId());
        EXPECT_EQ(InstanceTracker::instance<Driver>(InstanceTracker::kFramebuffer, second->instanceId()), second);
        EXPECT_EQ(InstanceTracker::instance<Relay>(InstanceTracker::kPropRelay, second->instanceId()), &relay);
        uint32_t id = second->instanceId();
        delete second;
        EXPECT_EQ(InstanceTracker::find(InstanceTracker::kFramebuffer, id), nullptr);
        EXPECT_EQ(InstanceTracker::find(InstanceTracker::kPropRelay, id), &relay);  // only its own entry went
        EXPECT_EQ(InstanceTracker::find(InstanceTracker::kFramebuffer, first->instanceId()), first);
        {
            Relay outside(16);  // not registered, and its end changes nothing
        }
        EXPECT_EQ(InstanceTracker::find(InstanceTracker::kPropRelay, id), &relay);
        delete first;
    });
}

TEST_F(Tracker, AnEmptyEntryStopsTheLookup) {
    std::string message = run_to_halt([] { InstanceTracker::instance<Relay>(InstanceTracker::kPropRelay, 5); });
    EXPECT_NE(message.find("GLB: "), std::string::npos) << message;
    EXPECT_NE(message.find("no instance for instance ID: 5"), std::string::npos) << message;
}

}  // namespace
