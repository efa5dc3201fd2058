/*
 * Carries commands from a caller's thread to a 3A filter's handlers and the replies back. A facade
 * fills a zeroed stack record and posts it with PostRecord. On the filter's task CmdProcessor
 * checks the record, and Route calls Handle at once or queues a copy. Queued copies run later,
 * when DataProcessor recognises the trigger message, so their handlers' results reach no facade. A
 * refusal comes back as a mark in the record, separate from PostRecord's own result, and the
 * facades test both.
 */
#include "camera/foundation/filters3a/filter_bases.h"

#include <string.h>

#include "framework/log/logger.h"

namespace filters3a {

// Handlers read a whole record in place: the command slot holds one.
static_assert(kRuzMsgCmdPayloadBytes >= sizeof(sMFRecord) && kRuzMsgCmdPayloadBytes >= sizeof(sSFRecord));

// Sends and fetches the same `argBytes`: a reply placed beyond them is not copied back, so a
// facade that expects an answer must post a length covering the answer's field too. A result of 0
// says the mailbox took the command, not that the filter accepted it; callers look at the record's
// refused byte for that.
int PostRecord(CIOObject& to, uint32_t op, void* record, unsigned long argBytes) {
    if (argBytes > kRecordArgBytes) return -1;
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(0, static_cast<int32_t>(op), argBytes, record)) return -1;
    if (to.Cmd(&cmd, -1) != 0) return -1;
    memcpy(record, cmd.msg.CmdPayload(), argBytes);
    return 0;
}

namespace {

// Steps 2-5 of every 3A filter's dispatch: the handler now, or a copy of
// the record queued for the frame trigger. A refusal is marked in the
// record for the waiting facade.
int Route(const char* name, CCommandQueues& q, bool handled, bool immediate, unsigned long op, unsigned long length,
          unsigned long replyRoom, uint8_t* record, uint8_t* refused, HandlerFn run, void* self) {
    // Checked before queueing, so an unknown opcode is reported to its sender now and takes no
    // pool entry until the trigger.
    if (!handled) {
        CLogger::Print("%s: Unknown command (%zu)\n", name, static_cast<size_t>(op));
        *refused = 1;
        return -1;
    }
    // An immediate handler works in the command slot and may reply past the arguments it was sent,
    // so it is told the larger of the two sizes. A queued command keeps its posted length, since
    // nobody waits for its reply.
    const unsigned long n = length > replyRoom ? length : replyRoom;
    if (immediate) {
        // The handler's return value is dropped here; an outcome the facade should see has to be
        // written into the record. Running now also overtakes commands still queued.
        run(self, op, n, record);
        return 0;
    }
    if (!q.Queue(op, length, record)) {
        CLogger::Print("%s: command (%zu) refused: %u commands already wait for the frame trigger\n", name,
                       static_cast<size_t>(op), static_cast<unsigned>(q.Pending()));
        *refused = 1;
    }
    return 0;
}

// The framework's test marks the message with the object magic; a 3A
// filter's trigger carries 0x08042006 as its mark instead.
void Trigger(CCommandQueues& q, unsigned long length, void* data) {
    // A message of another length or first word leaves here unmarked and runs nothing.
    if (!CIOObject::IsTrigger(length, data)) return;
    // Byte 8 is the magic field of sTrigger. memcpy asks no alignment of the message.
    memcpy(static_cast<uint8_t*>(data) + 8, &kTriggerMagic, sizeof kTriggerMagic);
    q.Trigger();
}

// Opcode 5's frequency (u16) at `at` of a record of `length` bytes.
int TakeFrequency(const uint8_t* record, unsigned long at, unsigned long length, uint16_t* freq) {
    // A record that ends before the frequency does leaves the old value in place.
    if (length < at + sizeof *freq) return -1;
    memcpy(freq, record + at, sizeof *freq);
    return 0;
}

void InfoQueues(const CCommandQueues& q, uint16_t freq) {
    CLogger::Print("  commands pending %u, run %u, refused %u, processing frequency %u\n",
                   static_cast<unsigned>(q.Pending()), static_cast<unsigned>(q.Ran()),
                   static_cast<unsigned>(q.Refused()), static_cast<unsigned>(freq));
}

}  // namespace
}  // namespace filters3a

using namespace filters3a;

// ---- CAFilterBase ----

CAFilterBase::CAFilterBase(const char* name, CObject* parent, int priority, unsigned long inputs, unsigned long outputs,
                           unsigned long pools)
    : CFilter(name, parent, priority, inputs, outputs, pools), mQueues(this, &CAFilterBase::Dispatch) {}

void CAFilterBase::Info() const {
    CFilter::Info();
    CLogger::Print("  bUpdateSuspended: %s\n", bUpdateSuspended ? "YES" : "NO");
    InfoQueues(mQueues, mProcessFreq);
}

// CCommandQueues and Route take a plain function pointer, so this static function turns the
// pointer back into the object and makes the virtual call. Both pass a CAFilterBase pointer as
// `self`, which is what the cast relies on.
int CAFilterBase::Dispatch(void* self, unsigned long op, unsigned long length, uint8_t* record) {
    return static_cast<CAFilterBase*>(self)->Handle(op, length, record);
}

// The frequency lies at byte 2 of sSFRecord. An override that also wants opcode 5 stored has to
// forward it here.
int CAFilterBase::Handle(unsigned long op, unsigned long length, uint8_t* record) {
    return op == kOpProcessFreq ? TakeFrequency(record, 2, length, &mProcessFreq) : -1;
}

int CAFilterBase::CmdProcessor(unsigned long op, unsigned long length, unsigned long replyRoom, void* p) {
    // One byte is the least that holds the immediate flag read below.
    if (!p || length < 1) return -1;
    auto* r = static_cast<uint8_t*>(p);
    uint8_t refused = 0;
    const int rc = Route(Name(), mQueues, Handles(op), r[0] != 0, op, length, replyRoom, r, &refused,
                         &CAFilterBase::Dispatch, this);
    // The mark is collected in a local first because byte 1 belongs to the posted record only from
    // length 2 on.
    if (length >= 2) r[1] = refused;
    return rc;
}

void CAFilterBase::DataProcessor(unsigned long, unsigned long length, void* data) { Trigger(mQueues, length, data); }

int CAFilterBase::Simple(uint32_t op, bool immediate) {
    sSFRecord r{};
    r.immediate = immediate;
    return PostRecord(*this, op, &r, 1) == 0 && !r.refused ? 0 : -1;
}

int CAFilterBase::Reset(bool immediate) { return Simple(kOpReset, immediate); }
int CAFilterBase::UpdateSuspend(bool immediate) { return Simple(kOpSuspend, immediate); }
int CAFilterBase::UpdateResume(bool immediate) { return Simple(kOpResume, immediate); }

// The 12 bytes cover flags, id and value. Immediate is fixed, so the write does not wait for a
// frame.
int CAFilterBase::PropertyWrite(unsigned id, unsigned value, int) {
    sSFRecord r{};
    r.immediate = 1;
    r.id = id;
    r.value = value;
    return PostRecord(*this, kOpPropertyWrite, &r, 12) == 0 && !r.refused ? 0 : -1;
}

// Always immediate, because a queued read would be answered after this record is gone. The value
// field is posted although it carries nothing yet: it ends at byte 12, and the reply is copied
// back that far. On failure `*value` is untouched, and a null `value` is accepted.
int CAFilterBase::PropertyRead(unsigned id, unsigned* value) {
    sSFRecord r{};
    r.immediate = 1;
    r.id = id;
    if (PostRecord(*this, kOpPropertyRead, &r, 12) != 0 || r.refused) return -1;
    if (value) *value = r.value;
    return 0;
}

int CAFilterBase::ProcessFreqSet(unsigned short freq, bool immediate) {
    sSFRecord r{};
    r.immediate = immediate;
    r.frequency = freq;
    // The 4 bytes end exactly with the frequency at bytes 2-3, the shortest record TakeFrequency
    // accepts at that offset.
    return PostRecord(*this, kOpProcessFreq, &r, 4) == 0 && !r.refused ? 0 : -1;
}

// ---- CAMFBase ----

CAMFBase::CAMFBase(const char* name, CObject* parent, int priority, unsigned long inChannels, unsigned long outChannels,
                   unsigned long inGroups, unsigned long outGroups, unsigned long inPins, unsigned long outPins,
                   unsigned long poolsPerGroup)
    : CMultiFilter(name, parent, priority, inChannels, inGroups, inPins, outChannels, outGroups, outPins,
                   poolsPerGroup),
      mCount(inChannels),
      mQueues(this, &CAMFBase::Dispatch) {}

void CAMFBase::Info() const {
    CMultiFilter::Info();
    InfoQueues(mQueues, mProcessFreq);
}

// Drops bit 31 and above, then limits the rest to the last channel. With 6 channels 0x80000001
// gives 1 and 1000 gives 5. The zero count is handled apart because `mCount - 1` would wrap
// around.
unsigned long CAMFBase::ClampChannel(uint64_t ch) const {
    const uint64_t c = ch & 0x7FFFFFFFull;
    return mCount == 0 ? 0 : static_cast<unsigned long>(c < mCount ? c : mCount - 1);
}

int CAMFBase::Dispatch(void* self, unsigned long op, unsigned long length, uint8_t* record) {
    return static_cast<CAMFBase*>(self)->Handle(op, length, record);
}

// The frequency is the first argument, at byte 16 behind the channel, flags and result. It is one
// value for the whole filter, whichever channel the command named.
int CAMFBase::Handle(unsigned long op, unsigned long length, uint8_t* record) {
    return op == kOpProcessFreq ? TakeFrequency(record, 16, length, &mProcessFreq) : -1;
}

int CAMFBase::CmdProcessor(unsigned long op, unsigned long length, unsigned long replyRoom, void* p) {
    if (!p) return -1;
    auto* r = static_cast<sMFRecord*>(p);
    // Channel, flags and result fill the first 16 bytes; the fields used below must have been
    // sent.
    if (length < 16) {
        CLogger::Print("%s: command (%zu) of %zu bytes has no channel\n", Name(), static_cast<size_t>(op),
                       static_cast<size_t>(length));
        return -1;
    }
    // Cleared before the checks, so a mark left in a reused record does not pass for a new
    // refusal.
    r->refused = 0;
    const uint64_t sent = r->channel;
    // The clamped number is written back into the record, so the handler, a queued copy and the
    // sender's reply carry the same channel. Clamping alone does not admit it: the concrete filter
    // may still not serve that channel.
    r->channel = ClampChannel(r->channel);
    if (!ChannelInMF(r->channel)) {
        if (NamesChannelAsSent())
            CLogger::Print("%s: command (%zu) send to wrong channel %zu, original %zu\n", Name(),
                           static_cast<size_t>(op), static_cast<size_t>(r->channel), static_cast<size_t>(sent));
        else
            CLogger::Print("%s: command (%zu) send to wrong channel %zu\n", Name(), static_cast<size_t>(op),
                           static_cast<size_t>(r->channel));
        r->refused = 1;
        return -1;
    }
    return Route(Name(), mQueues, Handles(op), r->immediate != 0, op, length, replyRoom, reinterpret_cast<uint8_t*>(r),
                 &r->refused, &CAMFBase::Dispatch, this);
}

void CAMFBase::DataProcessor(unsigned long, unsigned long length, void* data) { Trigger(mQueues, length, data); }

// Lengths: 16 without arguments, 24 when they fit into bytes 16-23, else
// their end rounded up to a multiple of 8.
int CAMFBase::PostMF(uint32_t op, sMFRecord* r, unsigned long argBytes) {
    // Examples: 2 argument bytes end at 18 and post 24; 12 end at 28 and post 32. Since 156 is no
    // multiple of 8, the longest length that passes is 152, or 136 argument bytes; 137 would round
    // to 160 and is refused before posting.
    const unsigned long end = 16 + argBytes;
    const unsigned long n = argBytes == 0 ? 16 : end <= 24 ? 24 : (end + 7) / 8 * 8;
    if (n > kRecordArgBytes) return -1;
    return PostRecord(*this, op, r, n) == 0 && !r->refused ? 0 : -1;
}

int CAMFBase::Simple(unsigned long ch, uint32_t op, bool immediate) {
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    return PostMF(op, &r, 0);
}

int CAMFBase::Reset(unsigned long ch, bool immediate) { return Simple(ch, kOpReset, immediate); }
int CAMFBase::UpdateSuspend(unsigned long ch, bool immediate) { return Simple(ch, kOpSuspend, immediate); }
int CAMFBase::UpdateResume(unsigned long ch, bool immediate) { return Simple(ch, kOpResume, immediate); }

int CAMFBase::PropertyWrite(unsigned long ch, unsigned id, unsigned value, int) {
    sMFRecord r{};
    r.channel = ch;
    r.immediate = 1;
    memcpy(r.args, &id, 4);
    memcpy(r.args + 4, &value, 4);
    return PostMF(kOpPropertyWrite, &r, 8);
}

// The id goes out in bytes 16-19 and the handler answers in bytes 20-23. Eight argument bytes are
// posted so that the answer lies within the part copied back.
int CAMFBase::PropertyRead(unsigned long ch, unsigned id, unsigned* value) {
    sMFRecord r{};
    r.channel = ch;
    r.immediate = 1;
    memcpy(r.args, &id, 4);
    if (PostMF(kOpPropertyRead, &r, 8) != 0) return -1;
    if (value) memcpy(value, r.args + 4, 4);
    return 0;
}

int CAMFBase::ProcessFreqSet(unsigned long ch, unsigned short freq, bool immediate) {
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    memcpy(r.args, &freq, 2);
    return PostMF(kOpProcessFreq, &r, 2);
}
