// The AV event log's masks and capacity and its serialized history, and
// register sets read at serialization.
#include <string.h>

#include "display/av/event/lyx_av_event_log.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

class AVEventLogTest : public QumbTest {};

// The history as the host reads it.
QumbArray* history(LyxAVEventLog* log) {
    QumbSerialize* s = QumbSerialize::binarySerializer(4096, 0);
    EXPECT_TRUE(log->serializeEvents(s));
    QumbArray* array = qumb_cast<QumbArray>(QumbSerialize::unserializeBinary(s->getBytes(), s->getLength()));
    s->release();
    return array;
}

// A null dictionary, a missing key and a value that is not a string all give "(none)", so a failed
// lookup appears as a readable mismatch instead of a crash. The returned text belongs to the
// dictionary, which must still be alive when it is compared.
const char* text(QumbDictionary* d, const char* key) {
    QumbString* s = d ? qumb_cast<QumbString>(d->getObject(key)) : nullptr;
    return s ? s->getCStringNoCopy() : "(none)";
}

TEST_F(AVEventLogTest, CapacityDropsTheOldestAndZeroIsUnbounded) {
    run([] {
        LyxAVEventLog* log = LyxAVEventLog::withName("VidraDevice", "device");
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->getCapacity(), 32u);
        // The loop index serves as the status, which makes each event recognizable. Command 4
        // passes the default mask through bit 3. The 33rd append evicts status 0, so the oldest
        // one left has status 1.
        for (uint32_t i = 0; i < 33; ++i) log->logCommand(i, 4);
        EXPECT_EQ(log->getEventCount(), 32u);
        QumbArray* events = history(log);
        ASSERT_EQ(events->getCount(), 32u);
        QumbDictionary* first = qumb_cast<QumbDictionary>(events->getObject(0));
        QumbDictionary* payload = qumb_cast<QumbDictionary>(first->getObject("EventPayload"));
        EXPECT_STREQ(text(payload, "CommandStatus"), "0x00000001");  // the first went
        EXPECT_STREQ(text(payload, "Command"), "StartLink");
        EXPECT_STREQ(text(first, "EventClass"), "Command");
        events->release();

        // Changing the limit empties the history, so the count is 0 and not 4.
        log->setMaxCapacity(4);
        EXPECT_EQ(log->getEventCount(), 0u);
        EXPECT_EQ(log->getCapacity(), 4u);
        log->setMaxCapacity(0);
        // More than three times the default capacity, so a limit left in force would show.
        for (uint32_t i = 0; i < 100; ++i) log->logCommand(i, 4);
        EXPECT_EQ(log->getEventCount(), 100u);
        log->clear();
        EXPECT_EQ(log->getEventCount(), 0u);
        log->release();
    });
}

TEST_F(AVEventLogTest, MasksChooseWhatIsLogged) {
    run([] {
        LyxAVEventLog* log = LyxAVEventLog::withName("VidraDevice", "device");
        // Even with every bit set, command 0 is refused, because it has no bit in the mask.
        log->setCommandMask(~0ull);
        log->logCommand(0, 0);  // never
        EXPECT_EQ(log->getEventCount(), 0u);
        log->setCommandMask(kLyxAVDefaultCommandMask);
        log->logCommand(0, 1);  // Open: off by default
        log->logCommand(0, 3);  // PrepareLink: off
        EXPECT_EQ(log->getEventCount(), 0u);
        // Bit 0 stands for command 1, the one refused a few lines above.
        log->setCommandMask(1);
        log->logCommand(0, 1);
        EXPECT_EQ(log->getEventCount(), 1u);
        log->logSetPower(0, true, 1);  // no command test
        EXPECT_EQ(log->getEventCount(), 2u);
        // 511 without bit 8 is 255, which turns off just the set-power event. The command mask
        // plays no part in this, so the count stays at 2.
        log->setEventMask(511 & ~(1u << 8));
        log->logSetPower(0, true, 1);
        EXPECT_EQ(log->getEventCount(), 2u);
        log->release();
    });
}

TEST_F(AVEventLogTest, BootArgumentsSetTheDefaults) {
    run([] {
        // The middle part of each argument is the logName given to withName, here "device". Event
        // mask 0x21 has bits 0 and 5 set, which are plain commands and hot-plug.
        const char args[] = "av_device_log_size=3 av_device_log_command_mask=0x1 av_device_log_event_mask=0x21";
        boot_args_set(args, sizeof args);
        LyxAVEventLog* log = LyxAVEventLog::withName("VidraDevice", "device");
        EXPECT_EQ(log->getCapacity(), 3u);
        EXPECT_EQ(log->getCommandMask(), 1u);
        EXPECT_EQ(log->getEventMask(), 0x21u);
        // A different logName leads to different argument names, so this log keeps the default
        // capacity.
        LyxAVEventLog* other = LyxAVEventLog::withName("VidraController", "controller");
        EXPECT_EQ(other->getCapacity(), 32u);
        log->release();
        other->release();
    });
}

// Logs five events of different kinds and reads them back by index; the indexes below follow the
// order of the log calls.
TEST_F(AVEventLogTest, EventPayloads) {
    run([] {
        LyxAVEventLog* log = LyxAVEventLog::withName("VidraService", "service");
        LyxAVVideoLinkData video{};
        video.timing.horizontal.Active = 1920;
        log->logVideoLinkCommandWithSource(0xe00002c2, 4, video, 2);
        log->logHotPlug(1, true);
        // The payload carries the class name of the child and not its contents, so any object will
        // do and "QumbString" is expected rather than "x".
        QumbString* child = QumbString::withCString("x");
        log->logAddChild(child, 5);
        // Reason 7 is neither 0 nor 1, so it must come back as "Unknown".
        log->logSetPower(0, false, 7);
        LyxAVLinkRecord link{};
        link.LinkType = kLyxAVLinkTypeAudio;
        // Command 8 is bit 7 of the default mask, so it is logged without changing any mask.
        log->logLinkCommand(0, 8, link);
        QumbArray* events = history(log);
        ASSERT_EQ(events->getCount(), 5u);
        auto payload = [events](uint32_t i) {
            return qumb_cast<QumbDictionary>(
                qumb_cast<QumbDictionary>(events->getObject(i))->getObject("EventPayload"));
        };
        EXPECT_STREQ(text(payload(0), "CommandStatus"), "0xe00002c2");
        EXPECT_STREQ(text(payload(0), "Source"), "Downstream");
        QumbDictionary* linkDict = qumb_cast<QumbDictionary>(payload(0)->getObject("Link"));
        ASSERT_NE(linkDict, nullptr);
        EXPECT_STREQ(text(linkDict, "LinkType"), "Video");
        // Compares pointers, which relies on true being one shared object.
        EXPECT_EQ(payload(1)->getObject("HPDSuppressed"), QumbTrueValue());
        EXPECT_STREQ(text(payload(2), "Name"), "QumbString");
        EXPECT_STREQ(text(payload(3), "Reason"), "Unknown");
        EXPECT_STREQ(text(payload(3), "Command"), "SetPower");
        EXPECT_STREQ(text(qumb_cast<QumbDictionary>(payload(4)->getObject("Link")), "LinkType"), "Audio");
        QumbData* raw = qumb_cast<QumbData>(qumb_cast<QumbDictionary>(events->getObject(0))->getObject("EventRaw"));
        ASSERT_NE(raw, nullptr);
        // A link command with source is 32 bytes of fields plus the link record, so 304 means a
        // link record of 272 bytes. A change to that structure shows up here.
        EXPECT_EQ(raw->getLength(), 304u);
        uint32_t size;
        // Offset 4 is the size field that logEvent fills in, and it must agree with the length of
        // the data.
        memcpy(&size, static_cast<const uint8_t*>(raw->getBytesNoCopy()) + 4, 4);
        EXPECT_EQ(size, 304u);
        events->release();
        child->release();
        log->release();
    });
}

TEST_F(AVEventLogTest, RegisterSetsReadWhenSerialized) {
    run([] {
        // Three refusals: offset 6 is not a multiple of the register size 4, then a count of zero,
        // then a null name.
        EXPECT_EQ(LyxAVRegisterSet::withRegisters("r", 1, 4, 0x50, 6, 3, 0, nullptr, 0), nullptr);
        EXPECT_EQ(LyxAVRegisterSet::withRegisters("r", 1, 4, 0x50, 8, 0, 0, nullptr, 0), nullptr);
        EXPECT_EQ(LyxAVRegisterSet::withRegisters(nullptr, 1, 4, 0x50, 8, 3, 0, nullptr, 0), nullptr);
        bool fail = false;
        uint64_t seenOffset = 0;
        LyxAVRegisterSet* set = LyxAVRegisterSet::withRegisters(
            "EDID Block 0", 2, 4, 0x50, 8, 3, 77,
            [&](uint64_t context, LyxAVRegisterSet*, uint64_t& offset, void* buffer, uint64_t extra) -> uint32_t {
                // Adds up the three values passed through, 8 + 77 + 1 = 86, so one comparison
                // shows that each arrived.
                seenOffset = offset + context + extra;
                // Three registers of 4 bytes make 12, exactly the buffer that serialize allocates.
                memset(buffer, 0xab, 12);
                return fail ? 0xe00002bc : 0;
            },
            1);
        ASSERT_NE(set, nullptr);
        // One set is serialized twice with the reader's result changed in between, which shows
        // that the data is read again and not kept from the first time.
        for (bool failing : {false, true}) {
            fail = failing;
            QumbSerialize* s = QumbSerialize::binarySerializer(0, 0);
            EXPECT_TRUE(set->serialize(s));
            QumbDictionary* d =
                qumb_cast<QumbDictionary>(QumbSerialize::unserializeBinary(s->getBytes(), s->getLength()));
            ASSERT_NE(d, nullptr);
            QumbData* data = qumb_cast<QumbData>(d->getObject("RegisterSetData"));
            if (failing) {
                // A failed read removes the data entry, while serialize still succeeds and the
                // name and register size are still there.
                EXPECT_EQ(data, nullptr);
            } else {
                ASSERT_NE(data, nullptr);
                EXPECT_EQ(data->getLength(), 12u);
            }
            EXPECT_STREQ(text(d, "RegisterSetName"), "EDID Block 0");
            EXPECT_NE(d->getObject("RegisterSize"), nullptr);
            EXPECT_EQ(seenOffset, 8u + 77 + 1);
            d->release();
            s->release();
        }
        // The reader refers to fail and seenOffset, so the set is released before they go out of
        // scope.
        set->release();
    });
}

}  // namespace
