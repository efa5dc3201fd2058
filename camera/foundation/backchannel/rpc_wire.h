// The back channel's wire, as the host sees it: where each message lies in
// the 'RPCC' request block, every message's length and fields, and the
// trace record. Every message starts with the common header (bytes 0-3
// zero, id at 4, status at 6).
#pragma once
#include <stdint.h>

#include "camera/foundation/device/le_bytes.h"

namespace rpc_wire {

inline constexpr uint32_t kIdAt = 4;

inline constexpr uint16_t kIdFrameDoneTimeout = 0x0E00, kIdFocusInitFailed = 0x0E01, kIdErrorNotification = 0x0E02,
                          kIdPowerControl = 0x0E03, kIdSignpost = 0x0E04, kIdSignpostGroup = 0x0E05,
                          kIdMCacheRequest = 0x0E06, kIdMCacheUpdate = 0x0E07, kIdMCacheRelease = 0x0E08,
                          kIdRemoteProcedure = 0x7000;

// The 'RPCC' block. The notifications, the error notification and the
// power request have no place of their own: they take the gaps after the
// remote procedure and after the release.
inline constexpr uint32_t kRequestBlockBytes = 656;
inline constexpr uint32_t kRequestRpcAt = 0, kRequestNotificationAt = 200, kRequestErrorAt = 216,
                          kRequestMCacheAt = 256, kRequestUpdateAt = 320, kRequestReleaseAt = 384,
                          kRequestPowerAt = 400, kRequestFileAt = 448;

inline constexpr uint32_t kNotificationBytes = 12, kErrorBytes = 20, kPowerBytes = 16, kMCacheBytes = 64,
                          kReleaseBytes = 12, kRpcMessageBytes = 196;
inline constexpr uint32_t kChannelAt = 8;
inline constexpr uint32_t kErrorCodeAt = 12, kErrorValueAt = 16;
inline constexpr uint32_t kPowerStateAt = 12;  // bit 0
// Memory-cache request and update; the answer adds the granted size, the
// entry count and up to three entries.
inline constexpr uint32_t kMCacheStreamAt = 8, kMCacheSizeAt = 12, kMCacheGrantedAt = 16, kMCacheCountAt = 20,
                          kMCacheEntriesAt = 24, kMCacheEntries = 3;
// Remote procedure: 1 at 8, the procedure, the host's execution status,
// then descriptors {u64 address, u64 length}.
inline constexpr uint32_t kRpcOneAt = 8, kRpcProcedureAt = 12, kRpcStatusAt = 24, kRpcCountAt = 64, kRpcDescAt = 68,
                          kRpcDescBytes = 16;

// The 'MISC' block: one 0x0E05 batch, the count at 12, records from 16.
inline constexpr uint32_t kTraceBlockBytes = 3088, kTraceCountAt = 12, kTraceRecordsAt = 16;
// A trace record: the id 0x0E04 at 4, class and kind at 12, four values
// from 16, the ISP time code at 32, the system time (us) at 40.
inline constexpr uint32_t kRecordIdAt = 4, kRecordKindAt = 12, kRecordValuesAt = 16, kRecordTimeCodeAt = 32,
                          kRecordTimeUsAt = 40;

using camera_bytes::get16;
using camera_bytes::get32;
using camera_bytes::put16;
using camera_bytes::put32;
using camera_bytes::put64;

}  // namespace rpc_wire
