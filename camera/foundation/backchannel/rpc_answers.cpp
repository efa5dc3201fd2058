/*
 * Turns the host's memory-cache answers into stream records in three steps: read the fields from
 * the message, check them, then update the record. The check has to come before the update, which
 * copies the entry count and narrows entries to bytes without testing them again.
 */
#include "camera/foundation/backchannel/rpc_answers.h"

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "framework/log/logger.h"

using namespace rpc_wire;

uint32_t RpcAnswerBound(uint32_t answered, uint32_t room) { return answered > room ? room : answered; }

sRpcMCacheAnswer RpcMCacheAnswerRead(const uint8_t* m, uint32_t requested) {
    sRpcMCacheAnswer a{
        get32(m + kMCacheStreamAt), requested, get32(m + kMCacheGrantedAt), get32(m + kMCacheCountAt), {}};
    for (uint32_t i = 0; i < kMCacheEntries; ++i) a.entries[i] = get32(m + kMCacheEntriesAt + 4 * i);
    return a;
}

bool RpcMCacheAnswerCheck(const char* name, const sRpcMCacheAnswer& a, bool request) {
    if (a.stream >= eCIspMCacheStreams) {
        CLogger::Print("%s MCache answer names stream %u (0-%u), ignored\n", name, a.stream,
                       static_cast<uint32_t>(eCIspMCacheStreams) - 1);
        return false;
    }
    // Entries matter only for a request that was granted something, so updates and refusals pass
    // with whatever the entry fields hold.
    if (!request || a.granted == 0) return true;
    if (a.count > kMCacheEntries) {
        CLogger::Print("%s MCache answer with %u entries (at most %u), ignored\n", name, a.count, kMCacheEntries);
        return false;
    }
    for (uint32_t i = 0; i < a.count; ++i)
        if (a.entries[i] > 0xFF) {
            CLogger::Print("%s MCache answer entry %#x is no stream identifier, ignored\n", name, a.entries[i]);
            return false;
        }
    return true;
}

void RpcMCacheRecordUpdate(sMCacheStream* record, const sRpcMCacheAnswer& a, bool request) {
    if (!record) return;
    if (a.granted == 0) {
        *record = {};
        record->dsId[0] = a.stream == eCIspMCacheStreamClrBeTile ? 3 : 1;
        return;
    }
    if (!request) {
        if (record->working != a.granted) record->flag = 1;
        record->working = a.granted;
        return;
    }
    record->working = a.granted;
    record->flag = 1;
    record->dsId[0] = static_cast<uint8_t>(a.count);
    // All the slots are rewritten, so entries of an earlier, larger grant do not survive: two
    // entries 5 and 9 leave the count 2 followed by 5, 9, 0.
    for (uint32_t i = 0; i < kMCacheEntries; ++i)
        record->dsId[1 + i] = static_cast<uint8_t>(i < a.count ? a.entries[i] : 0);
}
