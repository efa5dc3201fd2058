// CAFilterBase (one stream) and CAMFBase (several camera channels in one
// object): the bases of the 3A filters. Their facades post numbered
// commands to the filter's task and wait; a command runs at once when its
// immediate flag is set, else at the next frame trigger (CCommandQueues).
// The opcode handlers are the concrete filter's (Handle), except the
// processing frequency's, which the base keeps.
//
// The framework copies a posted record into its own command slot and
// copies the reply back only while its sender waits, so a facade's stack
// record is never touched after the facade returned, and one record can
// be posted again while an earlier copy of it is still queued.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/filters3a/command_queues.h"
#include "framework/active/io_object.h"

namespace filters3a {

// The argument record of a multi-channel filter's command. It lies 4
// bytes into the command slot's body: 4-byte alignment only.
struct __attribute__((packed, aligned(4))) sMFRecord {
    uint64_t channel;  // bits 0-30 count; clamped to the last channel
    uint8_t immediate;
    uint8_t refused;  // set by the dispatch when it refused the command
    uint8_t unused[2];
    int32_t result;  // an immediate handler's outcome, for facades that answer it
    uint8_t args[kRecordArgBytes - 16];
};
static_assert(offsetof(sMFRecord, args) == 16 && sizeof(sMFRecord) == kRecordArgBytes);

// The argument record of a single-stream filter's command.
struct sSFRecord {
    uint8_t immediate;
    uint8_t refused;
    uint16_t frequency;
    uint32_t id;
    uint32_t value;
    uint8_t rest[kRecordArgBytes - 12];
};
static_assert(sizeof(sSFRecord) == kRecordArgBytes);

// Posts `argBytes` of a record as command `op` and waits until the task
// took it; the reply is copied back. -1 when the mailbox refused it.
int PostRecord(CIOObject& to, uint32_t op, void* record, unsigned long argBytes);

}  // namespace filters3a

class CAFilterBase : public CFilter {
public:
    CAFilterBase(const char* name, CObject* parent, int priority, unsigned long inputs, unsigned long outputs,
                 unsigned long pools);
    using CIOObject::Info;
    void Info() const override;

    virtual int Reset(bool immediate);
    virtual int UpdateSuspend(bool immediate);
    virtual int UpdateResume(bool immediate);
    // Waits until the task took the record whatever `timeout` says: the
    // record lives on this caller's stack.
    virtual int PropertyWrite(unsigned id, unsigned value, int timeout);
    virtual int PropertyRead(unsigned id, unsigned* value);
    int ProcessFreqSet(unsigned short freq, bool immediate);

    bool UpdateSuspended() const { return bUpdateSuspended; }
    uint16_t ProcessFreq() const { return mProcessFreq; }
    const filters3a::CCommandQueues& Queues() const { return mQueues; }

protected:
    int CmdProcessor(unsigned long op, unsigned long length, unsigned long replyRoom, void* record) override;
    void DataProcessor(unsigned long input, unsigned long length, void* data) override;
    // The concrete filter's handlers; the base's own answers opcode 5.
    virtual bool Handles(unsigned long op) const { return op == filters3a::kOpProcessFreq; }
    virtual int Handle(unsigned long op, unsigned long length, uint8_t* record);

    bool bUpdateSuspended = false;
    uint16_t mProcessFreq = 1;

private:
    static int Dispatch(void* self, unsigned long op, unsigned long length, uint8_t* record);
    int Simple(uint32_t op, bool immediate);
    filters3a::CCommandQueues mQueues;
};

class CAMFBase : public CMultiFilter {
public:
    CAMFBase(const char* name, CObject* parent, int priority, unsigned long inChannels, unsigned long outChannels,
             unsigned long inGroups, unsigned long outGroups, unsigned long inPins, unsigned long outPins,
             unsigned long poolsPerGroup);
    using CIOObject::Info;
    void Info() const override;

    virtual int Reset(unsigned long ch, bool immediate);
    virtual int UpdateSuspend(unsigned long ch, bool immediate);
    virtual int UpdateResume(unsigned long ch, bool immediate);
    virtual int PropertyWrite(unsigned long ch, unsigned id, unsigned value, int timeout);
    virtual int PropertyRead(unsigned long ch, unsigned id, unsigned* value);
    virtual int ProcessFreqSet(unsigned long ch, unsigned short freq, bool immediate);
    virtual bool ChannelInMF(unsigned long ch) const = 0;

    uint16_t ProcessFreq() const { return mProcessFreq; }
    const filters3a::CCommandQueues& Queues() const { return mQueues; }
    unsigned long ChannelCount() const { return mCount; }
    // A record channel as the dispatch reads it.
    unsigned long ClampChannel(uint64_t ch) const;

protected:
    // Posts an opcode of the subclass: `argBytes` past the channel and the
    // flag (the record's length is 4 + 16 + argBytes, rounded as the
    // facades round it). -1 when refused.
    int PostMF(uint32_t op, filters3a::sMFRecord* record, unsigned long argBytes);
    int CmdProcessor(unsigned long op, unsigned long length, unsigned long replyRoom, void* record) override;
    void DataProcessor(unsigned long input, unsigned long length, void* data) override;
    virtual bool Handles(unsigned long op) const { return op == filters3a::kOpProcessFreq; }
    virtual int Handle(unsigned long op, unsigned long length, uint8_t* record);
    // Whether the wrong-channel line names the channel as it came too.
    virtual bool NamesChannelAsSent() const { return false; }

    uint16_t mProcessFreq = 1;

private:
    static int Dispatch(void* self, unsigned long op, unsigned long length, uint8_t* record);
    int Simple(unsigned long ch, uint32_t op, bool immediate);
    unsigned long mCount;
    filters3a::CCommandQueues mQueues;
};
