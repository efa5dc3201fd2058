// The host's answers on the back channel, read and checked in one place
// before any record sees them: the answer length against the message's
// room, and memory-cache answers against the configurator's five records.
#pragma once
#include <stdint.h>

#include "camera/foundation/backchannel/rpc_wire.h"

struct sMCacheStream;

// What an answer may cover: never more than the room it was sent with.
uint32_t RpcAnswerBound(uint32_t answered, uint32_t room);

struct sRpcMCacheAnswer {
    uint32_t stream, requested, granted, count;
    uint32_t entries[rpc_wire::kMCacheEntries];
};
// The answer in the message `m` (its stream, granted size, entries);
// `requested` is what was asked.
sRpcMCacheAnswer RpcMCacheAnswerRead(const uint8_t* m, uint32_t requested);
// False, with a line, when the answer names a stream past the records or,
// for a grant, more than three entries or an entry above 255.
bool RpcMCacheAnswerCheck(const char* name, const sRpcMCacheAnswer& a, bool request);
// A checked answer into the stream's record: nothing granted leaves it
// invalid and empty (3 entries by count for stream 1, 1 otherwise); a
// grant stores the size, and for a request the entries; an update marks
// the record valid when the size changed.
void RpcMCacheRecordUpdate(sMCacheStream* record, const sRpcMCacheAnswer& a, bool request);
