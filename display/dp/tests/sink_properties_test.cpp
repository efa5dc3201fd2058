// The service's sink properties: revisions from the sink's or the
// branch's registers, the power step before training, the idle power-off
// armed at start, and the device's link events.
#include "display/av/edid/tests/edid_fixture.h"
#include "display/av/event/lyx_av_event_log.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/dp/tests/dp_fixture.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using qumb_test::lines_with;
using qumb_test::QumbTest;

class DPSinkPropertiesTest : public QumbTest {};

// Both register ranges get different values in both passes, so each answer shows which range was
// read. The hardware revision is one byte with the major number in the high nibble: 0x21 gives 2
// and 1, 0x54 gives 5 and 4.
TEST_F(DPSinkPropertiesTest, RevisionsComeFromTheSinkOrTheBranch) {
    run(
        [] {
            for (bool branch : {false, true}) {
                Port p;
                sim::GlazonDPSink& s = p.controller->sink;
                s.set_dpcd(0x409, 0x21);
                s.set_dpcd(0x40a, 3);
                s.set_dpcd(0x509, 0x54);
                s.set_dpcd(0x50a, 6);
                // Bit 0 of this register reports a downstream port. It is the only difference
                // between the two passes, and it moves the expected answers from 0x409 and 0x40a
                // to 0x509 and 0x50a.
                if (branch) s.set_dpcd(0x005, 0x01);
                ASSERT_TRUE(p.startAll());
                uint32_t major = 0, minor = 0, firmware = 0;
                EXPECT_EQ(p.service->getHardwareRevisionMajor(&major), 0u);
                EXPECT_EQ(p.service->getHardwareRevisionMinor(&minor), 0u);
                EXPECT_EQ(p.service->getFirmwareRevisionMajor(&firmware), 0u);
                EXPECT_EQ(major, branch ? 5u : 2u);
                EXPECT_EQ(minor, branch ? 4u : 1u);
                EXPECT_EQ(firmware, branch ? 6u : 3u);
                // A null result pointer has to come back as an error code; nothing may be written
                // through it.
                EXPECT_EQ(p.service->getHardwareRevisionMajor(nullptr), 0xe00002c2u);
            }
            // A sink whose register 0 reads 0x11, DPCD revision 1.1, gets a different error from
            // the one for a null pointer, so a caller can tell "not supported" from a bad
            // argument.
            Port old;
            old.controller->sink.set_dpcd(0x000, 0x11);
            ASSERT_TRUE(old.startAll());
            uint32_t value = 0;
            EXPECT_EQ(old.service->getHardwareRevisionMajor(&value), 0xe00002c7u);
        },
        2000000);
}

// The first training makes the link active, so the second one meets a trained link whose sink has
// lost power in between. The sink's register is changed directly, without telling the service.
TEST_F(DPSinkPropertiesTest, PoweringTheSinkSuspendsAnActiveLink) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            ASSERT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            p.controller->sink.set_dpcd(0x600, 2);  // the sink went to D3
            // Cleared after the sink is put in D3 and before the second training, so that the log
            // checked below holds that training's writes alone.
            p.controller->sink.clear_writes();
            ASSERT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            // The whole list is compared: the sink is set to D0 exactly once. A missing power
            // write and a repeated one both fail.
            EXPECT_EQ(writes(p.controller->sink, 0x600), (std::vector<uint8_t>{1}));
        },
        2000000);
}

TEST_F(DPSinkPropertiesTest, DDCWritesReachTheSinkUnlessItIsBeingUpdated) {
    run(
        [] {
            Port p;
            // The buffer starts as zeros, so the 0x03 read back below can only come from the DDC
            // write.
            p.controller->sink.set_scdc(std::vector<uint8_t>(256, 0));
            ASSERT_TRUE(p.startAll());
            uint8_t on = 0x03;
            EXPECT_EQ(p.service->writeDDC(0x54, 0x20, &on, 1), 0u);
            EXPECT_EQ(p.controller->sink.scdc()[0x20], 0x03);
            p.service->message(kLyxDPMessageUpdateModeEntered, nullptr, p.device);
            uint8_t off = 0;
            // A dropped write still returns success, so the return value cannot tell the two cases
            // apart. The value differs from the 0x03 already stored, which makes a write that
            // slipped through visible in the buffer.
            EXPECT_EQ(p.service->writeDDC(0x54, 0x20, &off, 1), 0u);
            EXPECT_EQ(p.controller->sink.scdc()[0x20], 0x03);  // nothing written while updating
        },
        2000000);
}

// The two sleeps bracket the ten seconds: nothing may be written at 9.8 s, and the power-off must
// have happened by 10.2 s. A change to the delay in the service needs both sleeps moved with it.
TEST_F(DPSinkPropertiesTest, AnIdleSinkIsPoweredOffTenSecondsAfterStart) {
    run(
        [] {
            for (bool videoRuns : {false, true}) {
                // The captured lines are global and outlive a pass. Without the clear, the line
                // logged by the idle pass would be counted in the video pass, which expects none.
                qumb_test::g_lines.clear();
                Port p;
                ASSERT_TRUE(p.startController() && p.startDevice());
                // Set before the service starts, so the link counts as running for the whole of
                // the wait.
                if (videoRuns) p.controller->activeLinks = 1u << kLyxAVLinkTypeVideo;
                // Device start may write to the sink too; the log is emptied here so that an early
                // write to 0x600 can only come from the service.
                p.controller->sink.clear_writes();
                // The service is started apart from the controller and the device because the ten
                // seconds run from here.
                ASSERT_TRUE(p.startService());
                QumbSleepMilliseconds(9800);
                EXPECT_TRUE(writes(p.controller->sink, 0x600).empty()) << videoRuns;
                QumbSleepMilliseconds(400);
                // D3, written once; a running link keeps the sink on.
                EXPECT_EQ(writes(p.controller->sink, 0x600),
                          videoRuns ? std::vector<uint8_t>{} : std::vector<uint8_t>{2})
                    << videoRuns;
                // The log line is a second witness beside the register write: one trigger in the
                // idle pass, none while video runs.
                EXPECT_EQ(lines_with("Idle power off triggered").size(), videoRuns ? 0u : 1u);
            }
        },
        30000000);
}

// A service that counts its device's link events.
class EventService : public dp_test::Service {
public:
    // The pointers are only compared with the port's device; no reference is taken on them.
    std::vector<LyxAVDevice*> events;
    // The base class is not called, so this service records an event and does nothing else with
    // it.
    void handleDeviceEvent(LyxAVDevice* device, uint64_t) override { events.push_back(device); }
};

// An event is raised in each of three states: before the service exists, while it runs and after
// it has stopped. Only the middle one may be recorded.
TEST_F(DPSinkPropertiesTest, TheDevicesLinkEventsReachTheServiceUntilItStops) {
    run(
        [] {
            ziv_test::attach_terminator();
            Port p;
            ASSERT_TRUE(p.startController() && p.startDevice());
            p.device->notifyLinkEvent();  // no service yet: nobody hears it
            EventService* s = p.startServiceOf<EventService>();
            ASSERT_NE(s, nullptr);
            p.device->notifyLinkEvent();
            // One entry, not two: the event raised before the service started was not kept back
            // and delivered later.
            EXPECT_EQ(s->events, (std::vector<LyxAVDevice*>{p.device}));
            // The reference from startServiceOf is kept until the end of the test, so the object
            // can still be read after it has terminated. The sleep gives the termination time to
            // finish before the status is checked.
            s->terminate();
            QumbSleepMilliseconds(100);
            EXPECT_EQ(s->videoLinkSynchronizedStatus(), 0xe00002c0u);  // gone for any waiter
            p.device->notifyLinkEvent();                               // the stop took the callback back
            EXPECT_EQ(s->events.size(), 1u);
            s->release();
        },
        5000000);
}

// The port is brought up in steps instead of with startAll, because the EDID must be in the sink
// before the controller starts and the audio flag on the device before the service starts.
TEST_F(DPSinkPropertiesTest, TheServicePublishesItsPortItsSourcesAndTheEDIDRegisters) {
    run(
        [] {
            Port p;
            // A base block and one extension make 256 bytes, hence the two register sets of 128
            // bytes expected below.
            std::vector<uint8_t> edid = edid_test::edidBytes({edid_test::baseBlock(), edid_test::ceaBlock({})});
            p.controller->sink.set_edid(edid);
            ASSERT_TRUE(p.startController() && p.startDevice());
            uint32_t on = 1;
            // The flag is a four-byte data object, not a number object. The reference made here is
            // dropped once the property is set.
            QumbData* flag = QumbData::withBytes(&on, 4);
            p.device->setProperty("av-no-virtual-audio", flag);  // the board's nodes say so
            flag->release();
            ASSERT_TRUE(p.startService());
            EXPECT_TRUE(p.service->noVirtualAudio());
            // copyProperty returns a reference that the caller has to release, here and for the
            // other properties below.
            auto* location = qumb_cast<QumbString>(p.service->copyProperty("Location"));
            ASSERT_NE(location, nullptr);
            EXPECT_STREQ(location->getCStringNoCopy(), "External");
            location->release();
            auto* sources = qumb_cast<QumbDictionary>(p.service->copyProperty("SourceSupport"));
            ASSERT_NE(sources, nullptr);
            // getObject lends its result: the array belongs to the dictionary, is not released
            // here and must not be used after sources is released.
            auto* video = qumb_cast<QumbArray>(sources->getObject("Video"));
            ASSERT_NE(video, nullptr);
            ASSERT_EQ(video->getCount(), 1u);
            EXPECT_TRUE(qumb_cast<QumbString>(video->getObject(0))->isEqualTo("Upstream"));
            sources->release();
            QumbObject* transport = p.service->copyProperty("Transport");
            EXPECT_NE(qumb_cast<QumbDictionary>(transport), nullptr);
            qumb_release(transport);
            // The host reads the sink's two EDID blocks as register sets.
            QumbObject* published = p.service->copyProperty("RegisterSets");
            QumbArray* sets = p.service->registerSets();
            // The property and the accessor must give the very same array, not two equal ones.
            // Only the copied reference is released; the one from registerSets is borrowed and
            // stays usable in the loop.
            EXPECT_EQ(published, sets);
            qumb_release(published);
            ASSERT_EQ(sets->getCount(), 2u);
            for (uint32_t block = 0; block < 2; ++block) {
                // Each set gets a serializer of its own, so the bytes decoded next hold that set
                // alone.
                QumbSerialize* ser = QumbSerialize::binarySerializer(0, 0);
                ASSERT_TRUE(sets->getObject(block)->serialize(ser));  // each set reads when serialized
                // The bytes belong to the serializer, so they are decoded before it is released.
                // The decoded dictionary is a separate object with a reference of its own,
                // released at the end of the pass.
                auto* set =
                    qumb_cast<QumbDictionary>(QumbSerialize::unserializeBinary(ser->getBytes(), ser->getLength()));
                ser->release();
                ASSERT_NE(set, nullptr);
                auto* name = qumb_cast<QumbString>(set->getObject("RegisterSetName"));
                ASSERT_NE(name, nullptr);
                EXPECT_TRUE(name->isEqualTo(block ? "EDID Block 1" : "EDID Block 0"));
                auto* data = qumb_cast<QumbData>(set->getObject("RegisterSetData"));
                ASSERT_NE(data, nullptr);
                ASSERT_EQ(data->getLength(), 128u);
                // Block 1 is compared with bytes 128 to 255 of the EDID, so a set that read block
                // 0 twice would fail here.
                EXPECT_EQ(memcmp(data->getBytesNoCopy(), edid.data() + 128 * block, 128), 0) << block;
                set->release();
            }
            // ... and as the published array, the way the host reads the property.
            QumbSerialize* whole = QumbSerialize::binarySerializer(0, 0);
            // Serializing the array has to carry its elements along. The second set is the one
            // examined, as it shows that the output goes on past the first.
            ASSERT_TRUE(sets->serialize(whole));
            auto* read = qumb_cast<QumbArray>(QumbSerialize::unserializeBinary(whole->getBytes(), whole->getLength()));
            whole->release();
            ASSERT_NE(read, nullptr);
            ASSERT_EQ(read->getCount(), 2u);
            auto* second = qumb_cast<QumbDictionary>(read->getObject(1));
            ASSERT_NE(second, nullptr);
            auto* secondName = qumb_cast<QumbString>(second->getObject("RegisterSetName"));
            ASSERT_NE(secondName, nullptr);
            EXPECT_TRUE(secondName->isEqualTo("EDID Block 1"));
            read->release();

            Port plain;  // without the nodes' word the settings' default (off) holds
            ASSERT_TRUE(plain.startAll());
            EXPECT_FALSE(plain.service->noVirtualAudio());
        },
        5000000);
}

// A child of the service that keeps what it hears.
class Child : public QumbService {
public:
    Child() : QumbService(nullptr) {}
    std::vector<uint32_t> types;
    // Kept as integers because the test passes 1, which is no real address, as an argument. A null
    // argument is recorded as 0.
    std::vector<uintptr_t> arguments;
    std::vector<QumbService*> senders;
    // Records the message and ends there; it is not handed on to the base class.
    void message(uint32_t type, void* argument, QumbService* sender) override {
        types.push_back(type);
        arguments.push_back(reinterpret_cast<uintptr_t>(argument));
        senders.push_back(sender);
    }
};

// Three messages go to the service and two should reach the child, in order. The one from outside
// the family is sent between the others, so its absence shows in the recorded list.
TEST_F(DPSinkPropertiesTest, AVMessagesReachTheServicesChildrenWithTheirArgument) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            auto* child = new Child();
            ASSERT_NE(p.service->attachClient(child, nullptr), nullptr);
            p.service->message(0xe0115001, reinterpret_cast<void*>(uintptr_t(1)), p.device);  // video started
            p.service->message(0xe0115020, p.device, p.controller);  // outside the AV family: not passed on
            // Read after the first two messages, so that the difference checked below is due to
            // the sleep message alone.
            int removed = p.service->removed;
            p.service->message(0xe011500d, nullptr, p.device);  // the display sleeps
            EXPECT_EQ(p.service->removed, removed + 1);
            EXPECT_EQ(child->types, (std::vector<uint32_t>{0xe0115001, 0xe011500d}));
            EXPECT_EQ(child->arguments, (std::vector<uintptr_t>{1, 0}));
            // The device sent both messages, but the child sees the service as the sender: the
            // service passes them on in its own name.
            EXPECT_EQ(child->senders, (std::vector<QumbService*>{p.service, p.service}));
            child->release();
        },
        5000000);
}

}  // namespace
