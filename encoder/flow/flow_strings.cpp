/*
 * Answers two questions about a command id, its printable name and the least length its layout
 * needs, from fixed tables without any state.
 */
#include "encoder/flow/orvo_commands.h"

namespace {

struct sName {
    uint32_t id;
    const char* name;
};

// GetString_eCOrvoCmdID indexes by position, so the order matters: ids 0 to 11 first, then 0xE00
// onwards without gaps.
constexpr sName kNames[] = {
    {0, "CORVO_CMD_NULL"},
    {1, "CORVO_CMD_CONFIG"},
    {2, "CORVO_CMD_START"},
    {3, "CORVO_CMD_RESET"},
    {4, "CORVO_CMD_AVC_INIT"},
    {5, "CORVO_CMD_HEVC_INIT"},
    {6, "CORVO_CMD_AVC_ENCODE"},
    {7, "CORVO_CMD_HEVC_ENCODE"},
    {8, "CORVO_CMD_ORVO_FLUSH"},
    {9, "CORVO_CMD_STOP"},
    {10, "CORVO_CMD_COMPLETE"},
    {11, "CORVO_CMD_POWERDOWN"},
    {0xE00, "CORVO_CMD_CH_FRAMEDONE_TIMEOUT"},
    {0xE01, "CORVO_CMD_CONFIG_DONE"},
    {0xE02, "CORVO_CMD_START_DONE"},
    {0xE03, "CORVO_CMD_RESET_DONE"},
    {0xE04, "CORVO_CMD_INIT_DONE"},
    {0xE05, "CORVO_CMD_ENCODE_DONE"},
    {0xE06, "CORVO_CMD_FLUSH_DONE"},
    {0xE07, "CORVO_CMD_STOP_DONE"},
    {0xE08, "CORVO_CMD_COMPLETE_DONE"},
    {0xE09, "CORVO_CMD_SLICE_DONE"},
};

}  // namespace

const char* GetString_eCOrvoCmdID(uint32_t id) {
    if (id <= 11) return kNames[id].name;
    // The notifications start at entry 12: 0xE05 gives 12 + 5 = 17, the encode done name.
    if (id >= 0xE00 && id <= 0xE09) return kNames[12 + (id - 0xE00)].name;
    return nullptr;
}

// Both codecs' encode commands have their own minimum, the H.264 one being shorter. CORVO_CMD_NULL
// and notification ids fall to the default.
uint32_t OrvoCommandMinBytes(uint32_t id) {
    using namespace orvo_cmd;
    switch (id) {
        case CORVO_CMD_CONFIG: return kConfigBytes;
        case CORVO_CMD_START:
        case CORVO_CMD_RESET:
        case CORVO_CMD_STOP:
        case CORVO_CMD_POWERDOWN: return kHeaderBytes;
        case CORVO_CMD_AVC_INIT: return kAvcInitBytes;
        case CORVO_CMD_HEVC_INIT: return kHevcInitBytes;
        case CORVO_CMD_AVC_ENCODE: return kAvcEncodeBytes;
        case CORVO_CMD_HEVC_ENCODE: return kEncodeBytes;
        case CORVO_CMD_ORVO_FLUSH: return kFlushBytes;
        case CORVO_CMD_COMPLETE: return kCompleteBytes;
        default: return 0;
    }
}
