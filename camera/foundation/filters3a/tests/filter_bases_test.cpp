// The 3A filter bases' command path on a filter's task: channel clamping,
// immediate and queued commands, the frame trigger, the pool's limit.
#include <string.h>

#include <vector>

#include "camera/foundation/filters3a/filter_bases.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using filters3a::sMFRecord;
using filters3a::sSFRecord;

constexpr uint8_t kUseCase5 = 0x33;  // channels 0, 1, 4, 5

// Notes every handler call: (opcode, channel, first argument word).
struct Call {
    unsigned long op;
    uint64_t channel;
    uint32_t arg;
};

// A six-channel filter with its own task whose handler records what reaches it, so the tests can
// compare posted commands with those that ran.
class MF : public CAMFBase {
public:
    MF() : CAMFBase("AE0", nullptr, 40, 6, 6, 1, 1, 5, 1, 1) {
        Spawn(4096, 0, nullptr, true);
        Setup();
        Start();
    }
    // Stops the task while `calls` and the overrides it uses still exist; by the base destructor
    // they would be gone.
    ~MF() override {
        Stop();
        TearDown();
    }
    // The range test comes first and keeps the shift small. Channel 4 gives 0x33 >> 4 = 3, whose
    // low bit is set; channel 2 gives 12, whose low bit is clear.
    bool ChannelInMF(unsigned long ch) const override { return ch < 6 && (kUseCase5 >> ch & 1); }
    // A queued opcode of the subclass, for tests of the queue's order.
    int Note(unsigned long ch, uint32_t value, bool immediate) {
        sMFRecord r{};
        r.channel = ch;
        r.immediate = immediate;
        memcpy(r.args, &value, 4);
        return PostMF(kOpNote, &r, 4);
    }
    // Delivers a data message as an input pipe would.
    void Data(unsigned long length, void* data) {
        struct Args {
            MF* self;
            unsigned long length;
            void* data;
        } a{this, length, data};
        sMFRecord r{};
        r.immediate = 1;
        memcpy(r.args, &a.self, sizeof a.self);
        // The message travels through these two members, set before the post. PostMF waits for the
        // immediate handler, so the caller may check or reuse the buffer on return. A queued post
        // would wait for the very trigger it is meant to deliver.
        pendingData = a.length;
        pendingPtr = a.data;
        PostMF(kOpData, &r, 8);
    }
    // A command whose reply waits for a later frame, as a deferred suspend does.
    int Defer(unsigned long ch) {
        sMFRecord r{};
        r.channel = ch;
        r.immediate = 1;
        return PostMF(kOpDefer, &r, 0);
    }
    static constexpr uint32_t kOpNote = 40, kOpData = 41, kOpDefer = 60;  // past the opcodes the arbitrary records try
    std::vector<Call> calls;
    uint32_t property = 0;

protected:
    // Accepts 0-40, 41 and 60, which leaves 42-47 as unknown opcodes for the arbitrary records to
    // hit.
    bool Handles(unsigned long op) const override { return op <= kOpNote || op == kOpData || op == kOpDefer; }
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override {
        // Deferrals and data deliveries return before the recording below, so `calls` holds the
        // remaining commands alone.
        if (op == kOpDefer) return CmdDeferringRequest(), 0;
        if (op == kOpData) {
            DataProcessor(0, pendingData, pendingPtr);
            return 0;
        }
        // The base stores the frequency, and the command is then recorded like the others.
        if (op == filters3a::kOpProcessFreq) CAMFBase::Handle(op, length, record);
        sMFRecord r;
        // Copies a full 156 bytes even for a shorter command. The command slot holds a whole
        // record and a queue entry has 160 payload bytes, so the read stays inside either; bytes
        // past the posted length are not arguments.
        memcpy(&r, record, sizeof r);
        uint32_t a;
        memcpy(&a, r.args, 4);
        if (op == filters3a::kOpPropertyWrite) memcpy(&property, r.args + 4, 4);
        // Byte 20 is `args + 4`. The answer must go into `record`, as `r` is a local copy that
        // never returns to the sender.
        if (op == filters3a::kOpPropertyRead) memcpy(record + 20, &property, 4);
        calls.push_back({op, r.channel, a});
        return 0;
    }

private:
    unsigned long pendingData = 0;
    void* pendingPtr = nullptr;
};

TEST(FilterBases, ChannelsClampAndForeignChannelsAreRefused) {
    Camera c;
    c.run([&] {
        MF f;
        // Channel 2 is below the count, so clamping keeps it, and ChannelInMF then turns it down.
        EXPECT_EQ(f.PropertyWrite(2, 7, 9, -1), -1);
        EXPECT_EQ(Camera::count("AE0: command (3) send to wrong channel 2"), 1u);
        EXPECT_EQ(f.PropertyWrite(3, 7, 9, 100), -1);
        EXPECT_TRUE(f.calls.empty());
        // Bit 31 is ignored; past the count is the last channel.
        struct {
            uint64_t given, served;
        } const cases[] = {{0, 0},
                           {1, 1},
                           {4, 4},
                           {5, 5},
                           {0x80000001ull, 1},
                           {0x80000004ull, 4},
                           {6, 5},
                           {1000, 5},
                           {0xFFFFFFFFull, 5},
                           {0x100000000ull, 0}};
        // The served number is read from the handler's record, which shows that the clamped
        // channel is passed on and not merely checked. 0xFFFFFFFF becomes 0x7FFFFFFF and then 5,
        // while 0x100000000 has no bit below 31 set and becomes 0.
        for (const auto& k : cases) {
            f.calls.clear();
            EXPECT_EQ(f.PropertyWrite(k.given, 7, 9, -1), 0) << k.given;
            ASSERT_EQ(f.calls.size(), 1u);
            EXPECT_EQ(f.calls[0].channel, k.served) << k.given;
        }
        unsigned v = 0;
        EXPECT_EQ(f.PropertyWrite(1, 7, 1234, 5), 0);
        EXPECT_EQ(f.PropertyRead(1, 7, &v), 0);
        EXPECT_EQ(v, 1234u);
        v = 55;
        EXPECT_EQ(f.PropertyRead(2, 7, &v), -1);
        EXPECT_EQ(v, 55u);  // a refused read leaves its output alone
    });
}

// A reset or a channel stop while a command's reply is deferred releases
// its caller: the one deferral slot is never left holding a sender.
TEST(FilterBases, AResetOrStopReleasesADeferredCaller) {
    // The thread's function is a lambda without captures, so it reaches the filter and the flag
    // through statics. The flag is volatile because one thread polls what another writes.
    static MF* f;
    static volatile bool returned;
    // Pass 0 releases the caller by a reset, pass 1 by a channel stop, each with a fresh camera
    // and filter.
    for (int stop = 0; stop < 2; ++stop) {
        Camera c;
        bool blocked = false, released = false;
        c.run([&] {
            f = new MF;
            f->ChannelStart(1);
            returned = false;
            ZIV_thread_create(
                "deferred",
                [](void*) {
                    f->Defer(1);
                    returned = true;
                },
                nullptr, nullptr, 8192, 25);
            // Gives the thread time to post and block. If its call has come back by now, the
            // deferral did not hold it and `blocked` stays false.
            ZIV_scheduler_pause(3000);
            blocked = !returned;
            if (stop) f->ChannelStop(1, -1);
            else f->Reset(1, true);
            // The wait is bounded, so a caller that is not released shows as a failed check
            // instead of an endless loop. MF's handler merely records the reset; it does nothing
            // itself to release the sender.
            for (int i = 0; i < 100 && !returned; ++i) ZIV_scheduler_pause(1000);
            released = returned;
            delete f;
        });
        EXPECT_TRUE(blocked) << stop;
        EXPECT_TRUE(released) << stop;
    }
}

TEST(FilterBases, QueuedCommandsRunAtTheTriggerInOrder) {
    Camera c;
    c.run([&] {
        MF f;
        // Channels 0 and 1 alternate but share one queue and one pool, so the order checked later
        // is the posting order across channels.
        for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(f.Note(i % 2, 100 + i, false), 0) << i;
        EXPECT_TRUE(f.calls.empty());
        EXPECT_EQ(f.Queues().Pending(), 16u);
        // The 17th finds the pool taken: refused, said and counted.
        EXPECT_EQ(f.Note(0, 999, false), -1);
        EXPECT_EQ(f.Queues().Refused(), 1u);
        EXPECT_EQ(Camera::count("AE0: command (40) refused: 16 commands already wait"), 1u);
        // Not triggers: other lengths, another first word.
        uint8_t m15[15] = {0xFC, 0xFF, 0xFF, 0xFF}, m17[17] = {0xFC, 0xFF, 0xFF, 0xFF};
        filters3a::sTrigger wrong{0xFFFFFFFDull, 0, 0}, high{0x1FFFFFFFCull, 0, 0};
        f.Data(sizeof m15, m15);
        f.Data(sizeof m17, m17);
        f.Data(16, &wrong);
        f.Data(16, &high);
        f.Data(16, nullptr);
        EXPECT_TRUE(f.calls.empty());
        // A message that is not a trigger must come back without the mark.
        EXPECT_EQ(wrong.magic, 0u);
        filters3a::sTrigger t{filters3a::kTriggerWord, 0, 0};
        f.Data(16, &t);
        EXPECT_EQ(t.magic, 0x08042006u);
        ASSERT_EQ(f.calls.size(), 16u);
        for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(f.calls[i].arg, 100 + i) << i;
        EXPECT_EQ(f.Queues().Pending(), 0u);
        // A balance of 0 means that the entries taken for the 16 commands went back to the pool.
        EXPECT_EQ(f.Queues().PoolBalance(), 0);
        // An empty queue's trigger runs nothing; the pool serves again.
        f.Data(16, &t);
        EXPECT_EQ(f.calls.size(), 16u);
        EXPECT_EQ(f.Note(1, 7, false), 0);
        EXPECT_EQ(f.Note(1, 8, true), 0);
        // The 16 from the first trigger plus the immediate one; value 7 still waits.
        ASSERT_EQ(f.calls.size(), 17u);
        EXPECT_EQ(f.calls.back().arg, 8u);  // the immediate one overtakes
        f.Data(16, &t);
        EXPECT_EQ(f.calls.back().arg, 7u);
        fwtest::gPrinted.clear();
        f.Info();
        // Run counts 17 although `calls` has 18 entries: the counter covers commands taken from
        // the queue, 16 and then 1, while the immediate one went straight to the handler.
        EXPECT_EQ(Camera::count("commands pending 0, run 17, refused 1"), 1u);
    });
}

TEST(FilterBases, ProcessingFrequencyAndUnknownOpcodes) {
    Camera c;
    c.run([&] {
        MF f;
        EXPECT_EQ(f.ProcessFreq(), 1);
        EXPECT_EQ(f.ProcessFreqSet(0, 3, false), 0);
        EXPECT_EQ(f.ProcessFreq(), 1);  // waits for the trigger
        filters3a::sTrigger t{filters3a::kTriggerWord, 0, 0};
        f.Data(16, &t);
        EXPECT_EQ(f.ProcessFreq(), 3);
        // Zero is stored as given; the base applies no lower limit.
        EXPECT_EQ(f.ProcessFreqSet(4, 0, true), 0);
        EXPECT_EQ(f.ProcessFreq(), 0);
        for (uint32_t op : {0u, 1u, 2u}) {
            f.calls.clear();
            sMFRecord r{};
            r.channel = 4;
            r.immediate = 1;
            // Sixteen bytes are a record without arguments, the same length the Reset and suspend
            // facades post.
            EXPECT_EQ(filters3a::PostRecord(f, op, &r, 16), 0);
            ASSERT_EQ(f.calls.size(), 1u);
            EXPECT_EQ(f.calls[0].op, op);
        }
        sMFRecord r{};
        r.immediate = 1;
        // The post itself succeeds because the mailbox took the command; the refusal is found in
        // the record.
        EXPECT_EQ(filters3a::PostRecord(f, 77, &r, 16), 0);
        EXPECT_EQ(r.refused, 1);
        EXPECT_EQ(Camera::count("AE0: Unknown command (77)"), 1u);
        // A record too short to name a channel.
        EXPECT_EQ(filters3a::PostRecord(f, 3, &r, 8), 0);
        EXPECT_EQ(Camera::count("has no channel"), 1u);
    });
}

// The single-stream counterpart of MF: it keeps the opcodes in the order they ran and one property
// value.
class SF : public CAFilterBase {
public:
    SF() : CAFilterBase("ToneCurve", nullptr, 40, 1, 1, 1) {
        Spawn(4096, 0, nullptr, true);
        Setup();
        Start();
    }
    ~SF() override {
        Stop();
        TearDown();
    }
    std::vector<unsigned long> ops;
    unsigned value = 0;

protected:
    bool Handles(unsigned long op) const override { return op <= filters3a::kOpProcessFreq; }
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override {
        ops.push_back(op);
        sSFRecord r;
        memcpy(&r, record, sizeof r);
        if (op == filters3a::kOpSuspend) bUpdateSuspended = true;
        if (op == filters3a::kOpResume) bUpdateSuspended = false;
        if (op == filters3a::kOpPropertyWrite) value = r.value;
        // Byte 8 is the value field of sSFRecord, the last of the 12 bytes a property read copies
        // back.
        if (op == filters3a::kOpPropertyRead) memcpy(record + 8, &value, 4);
        return op == filters3a::kOpProcessFreq ? CAFilterBase::Handle(op, length, record) : 0;
    }
};

TEST(FilterBases, SingleStreamFacades) {
    Camera c;
    c.run([&] {
        SF f;
        EXPECT_EQ(f.UpdateSuspend(true), 0);
        EXPECT_TRUE(f.UpdateSuspended());
        EXPECT_EQ(f.UpdateResume(false), 0);
        EXPECT_TRUE(f.UpdateSuspended());  // queued for the trigger
        EXPECT_EQ(f.PropertyWrite(12, 345, 1), 0);
        unsigned v = 0;
        EXPECT_EQ(f.PropertyRead(12, &v), 0);
        EXPECT_EQ(v, 345u);
        EXPECT_EQ(f.ProcessFreqSet(2, true), 0);
        EXPECT_EQ(f.ProcessFreq(), 2);
        EXPECT_EQ(f.Reset(true), 0);
        // Opcode 2, the resume, is missing because no trigger was delivered. For the same reason
        // Info below still reports the suspension and one pending command.
        EXPECT_EQ((std::vector<unsigned long>{1, 3, 4, 5, 0}), f.ops);
        fwtest::gPrinted.clear();
        f.Info();
        EXPECT_EQ(Camera::count("  bUpdateSuspended: YES\n"), 1u);
        EXPECT_EQ(Camera::count("commands pending 1"), 1u);
    });
}

// Records and data messages of every length and content: refused or run,
// never past the record; a trigger afterwards leaves the pool whole.
TEST(FilterBases, ArbitraryRecordsAndDataMessages) {
    Camera c;
    c.run([&] {
        MF f;
        // A fixed seed makes each run post the same sequence, so a failure can be repeated. It
        // must not be zero, since shifts and exclusive-ors would then yield zero forever.
        uint64_t seed = 0x9E3779B97F4A7C15ull;
        const auto next = [&] {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            return seed;
        };
        uint8_t bytes[filters3a::kRecordArgBytes];
        for (int i = 0; i < 600; ++i) {
            for (auto& b : bytes) b = static_cast<uint8_t>(next());
            const uint32_t op = static_cast<uint32_t>(next() % 48);
            const unsigned long n = next() % (sizeof bytes + 1);
            // Opcode 41 is replaced by 40, as it would deliver the previous data message again.
            // Lengths run from 0 to 156 inclusive, and the result is 0 even for records the
            // dispatch refuses.
            EXPECT_EQ(filters3a::PostRecord(f, op == MF::kOpData ? 40 : op, bytes, n), 0);
            const unsigned long d = next() % 24;
            // Random bytes would hardly ever form the trigger word, so about one message in four
            // gets it. The length is drawn separately and must also be 16, which leaves roughly
            // one trigger in 96 messages and lets the pool fill up in between.
            if (next() % 4 == 0) memcpy(bytes, &filters3a::kTriggerWord, 8);
            f.Data(d, bytes);
        }
        filters3a::sTrigger t{filters3a::kTriggerWord, 0, 0};
        // Drains what still waits, so the two checks below see an empty queue and a pool with its
        // entries back.
        f.Data(16, &t);
        EXPECT_EQ(f.Queues().Pending(), 0u);
        EXPECT_EQ(f.Queues().PoolBalance(), 0);
        // Whatever channel the random bytes held, the handler must have seen one the filter
        // serves.
        for (const Call& k : f.calls) EXPECT_TRUE(f.ChannelInMF(k.channel));
    });
}

}  // namespace
}  // namespace camtest
