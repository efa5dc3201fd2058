// The dispatcher: property 48 and the handler chain, the argument checks of
// the generic codes, the outputs of commands 6 and 7, and a command that
// completes later while its sender serves the run loop.
#include "alwayson/hub/service/tests/hub_fixture.h"

namespace {

using namespace hub_test;

// A handler that declines everything.
struct Declining : QelHandler {};

// Answers control (16) and query (17) with what it was given.
class Echoing : public QelService {
public:
    std::string name;
    std::vector<uint8_t> data;
    uint64_t out_seen = 0;
    uint32_t control(const char* n, const void* d, uint64_t length, void* buffer) override {
        controlBuffer = static_cast<QelHostBuffer*>(buffer);
        name = n;
        data.assign(static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + length);
        return 0;
    }
    uint32_t command6(uint64_t, uint64_t, void* out, QelAnswerLength* length, QelCompletion*) override {
        out_seen = qel_arg(out);
        std::memset(out, 0x66, 3);
        length->produced = 3;
        return 0;
    }
    uint32_t setProperty(uint32_t id, const void*, uint64_t length, uint64_t) override {
        lastSet = id;
        lastSetLength = length;
        return 0;
    }
    uint32_t addBuffer(QelHostBuffer* d) override {
        added.push_back(d);
        return 0;
    }
    std::vector<QelHostBuffer*> added;
    uint32_t removeBuffer(QelHostBuffer*) override { return 0; }
    uint32_t lastSet = 0;
    uint64_t lastSetLength = 0;
    QelHostBuffer* controlBuffer = nullptr;
};

// Completes command 5 from an event source on the run loop, later.
class Deferring : public QelService {
public:
    RunLoopEventSource source;
    QelCompletion* pending = nullptr;
    uint32_t start(RunLoop* runLoop) override {
        RunLoopEventSource::setHandler(&source, fire, this);
        runLoop->addEventSource(&source.source);
        return 0;
    }
    static uint32_t fire(void* arg, RunLoopEventSource*) {
        auto* self = static_cast<Deferring*>(arg);
        if (self->pending) Qel_command_complete(self->pending, 0x1234, nullptr, 0);
        self->pending = nullptr;
        return 0;
    }
    void dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client) override {
        if (record->code != 5) return QelService::dispatch(a1, a2, a3, a4, record, client);
        pending = record;
        source.signal();
    }
};

TEST_F(Hub, PropertyFortyEightIsTheRowParameterWhateverTheChainDeclines) {
    static Recording als2;
    static Declining declining;
    static QelServiceTableEntry rows[] = {qel_row("als2", 0, &als2, 5)};
    static uint32_t status = 1, value = 0;
    static uint64_t length = 0;
    als2.addHandler(&declining);
    run(rows, 1, [] {
        length = 8;
        status = Qel_service_get_property(&rows[0], 48, &value, &length, 0);
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(length, 4u);
}

TEST_F(Hub, GenericCodesCheckTheirInputsBeforeUse) {
    static Echoing svc;
    static QelServiceTableEntry rows[] = {qel_row("echoing", 0, &svc)};
    struct Results {
        uint32_t set252, set253, get3, control_short, control_long_name, query_short, remove_unknown;
        uint64_t get3_length;
    };
    static Results r;
    run(rows, 1, [] {
        uint8_t data[253] = {};
        r.set252 = Qel_service_set_property(&rows[0], 9, data, 252, 0);
        r.set253 = Qel_service_set_property(&rows[0], 9, data, 253, 0);
        uint8_t out[16];
        r.get3_length = sizeof out;
        r.get3 = Qel_service_command(&rows[0], kQelCmdGetProperty, qel_arg(data), 3, qel_arg(out),
                                     qel_arg(&r.get3_length), 0);
        // Command 16: {u64 buffer id, u32 name length, name, data}.
        uint8_t control[12 + 80 + 3] = {};
        uint32_t name_length = 81;
        std::memcpy(control + 8, &name_length, 4);
        std::memset(control + 12, 'n', 80);
        control[12 + 80] = 0;
        std::memcpy(control + 12 + 81, "\x01\x02", 2);
        r.control_long_name = Qel_service_command(&rows[0], kQelCmdControl, qel_arg(control), sizeof control, 0, 0, 0);
        name_length = 200;  // past the input
        std::memcpy(control + 8, &name_length, 4);
        r.control_short = Qel_service_command(&rows[0], kQelCmdControl, qel_arg(control), sizeof control, 0, 0, 0);
        r.query_short = Qel_service_command(&rows[0], kQelCmdQuery, qel_arg(control), 8, 0, 0, 0);
        uint64_t id = 77;
        r.remove_unknown = Qel_service_command(&rows[0], kQelCmdRemoveBuffer, qel_arg(&id), 8, 0, 0, 0);
    });
    EXPECT_EQ(r.set252, 0u);
    EXPECT_EQ(svc.lastSetLength, 252u);
    EXPECT_EQ(r.set253, kQelNoSpace);
    EXPECT_EQ(r.get3, kQelBadArgument);
    EXPECT_EQ(r.get3_length, 0u);
    EXPECT_EQ(r.control_long_name, 0u);
    EXPECT_EQ(svc.name, std::string(63, 'n'));
    EXPECT_EQ(svc.data, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(r.control_short, kQelBadArgument);
    EXPECT_EQ(r.query_short, kQelBadArgument);
    EXPECT_EQ(r.remove_unknown, 0u);
}

// Host buffers (the host's own, flag 1) go to the end of the list, so of
// two with one id the older is the one a command names, and removing one
// keeps the list's end right for the next.
TEST_F(Hub, HostBuffersAreAppendedAndFoundInTheOrderGiven) {
    static Echoing svc;
    static QelServiceTableEntry rows[] = {qel_row("buffers", 0, &svc)};
    static QelHostBuffer* found[2];
    run(rows, 1, [] {
        auto add = [](uint64_t id) {
            uint8_t in[28] = {};
            uint32_t host = 1;
            std::memcpy(in, &id, 8);
            std::memcpy(in + 8, &host, 4);
            Qel_service_command(&rows[0], kQelCmdAddBuffer, qel_arg(in), sizeof in, 0, 0, 0);
        };
        auto named = [](uint64_t id) {
            uint8_t in[14] = {};
            uint32_t name_length = 2;
            std::memcpy(in, &id, 8);
            std::memcpy(in + 8, &name_length, 4);
            in[12] = 'n';
            svc.controlBuffer = nullptr;
            Qel_service_command(&rows[0], kQelCmdControl, qel_arg(in), sizeof in, 0, 0, 0);
            return svc.controlBuffer;
        };
        auto remove = [](uint64_t id) { Qel_service_command(&rows[0], kQelCmdRemoveBuffer, qel_arg(&id), 8, 0, 0, 0); };
        add(1);
        add(2);
        remove(2);
        add(1);  // behind the first buffer 1, after the list's end was removed
        found[0] = named(1);
        remove(1);
        found[1] = named(1);
    });
    ASSERT_EQ(svc.added.size(), 3u);
    EXPECT_EQ(found[0], svc.added[0]);
    EXPECT_EQ(found[1], svc.added[2]);
}

// Writes nothing and says so by leaving the produced length alone; notes
// the room and produced length it was given.
class Silent : public QelService {
public:
    uint32_t command(uint32_t, const void*, uint64_t, void*, QelAnswerLength* length) override {
        seen = *length;
        return 0;
    }
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override {
        if (id != 7) return QelService::getProperty(id, out, length, client);
        seen = *length;
        return 0;
    }
    QelAnswerLength seen{};
};

// The room is passed apart and the produced length starts at 0, so an
// operation that writes nothing answers nothing, with the caller's room or
// the scratch.
TEST_F(Hub, AnOperationThatWritesNothingAnswersNothing) {
    static Silent svc;
    static QelServiceTableEntry rows[] = {qel_row("silent", 0, &svc)};
    static uint64_t commandLength = 9, propertyLength = 9;
    static QelAnswerLength commandSeen, scratchSeen;
    run(rows, 1, [] {
        uint8_t out[64];
        commandLength = sizeof out;
        Qel_service_command(&rows[0], 50, 0, 0, qel_arg(out), qel_arg(&commandLength), 0);
        commandSeen = svc.seen;
        Qel_service_command(&rows[0], 50, 0, 0, 0, 0, 0);
        scratchSeen = svc.seen;
        propertyLength = sizeof out;
        Qel_service_get_property(&rows[0], 7, out, &propertyLength, 0);
    });
    EXPECT_EQ(commandLength, 0u);
    EXPECT_EQ(propertyLength, 0u);
    EXPECT_EQ(commandSeen.capacity, 64u);
    EXPECT_EQ(commandSeen.produced, 0u);
    EXPECT_EQ(scratchSeen.capacity, uint64_t(kQelScratchBytes));
    EXPECT_EQ(scratchSeen.produced, 0u);
}

TEST_F(Hub, CommandSixWithoutAnOutputWritesIntoTheScratchBuffer) {
    static Echoing svc;
    static QelServiceTableEntry rows[] = {qel_row("six", 0, &svc)};
    static uint32_t status = 1;
    run(rows, 1, [] { status = Qel_service_command(&rows[0], kQelCmdCommand6, 1, 2, 0, 0, 0); });
    EXPECT_EQ(status, 0u);
    EXPECT_NE(svc.out_seen, 0u);
}

TEST_F(Hub, ACommandCompletedLaterIsWaitedForOnTheRunLoop) {
    static Deferring svc;
    static QelServiceTableEntry rows[] = {qel_row("later", 0, &svc)};
    static uint32_t status = 0;
    run(rows, 1, [] { status = Qel_service_command(&rows[0], 5, 0, 0, 0, 0, 0); });
    EXPECT_EQ(status, 0x1234u);
}

}  // namespace
