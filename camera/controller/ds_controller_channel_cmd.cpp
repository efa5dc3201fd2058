// The base channel-command switch as far as the channel's buffers go:
// buffer return, recycling start and stop, and the host's pool
// configuration get and set. Every other id takes the default path.
#include <string.h>

#include "camera/controller/ds_controller_base.h"
#include "framework/log/logger.h"

namespace {
constexpr uint32_t kHeaderBytes = 12, kChannelAt = 8, kIdAt = 4;
enum : uint16_t {
    kBufferReturn = 0x104,
    kRecycleStart = 0x10F,
    kRecycleStop = 0x110,
    kPoolConfigGet = 0x116,
    kPoolConfigSet = 0x117,
    kPropertyWrite = 0x122,
};
constexpr uint32_t kPropertyAt = 12, kPropertyValueAt = 16, kPropertyBytes = 20;
}  // namespace

int CDSControllerBase::ChannelCommand(uint8_t* message, uint32_t length, uint32_t& replyLength, uint16_t& status,
                                      bool) {
    status = 0;
    if (!message || length < kHeaderBytes) {
        CLogger::Print("[%s] channel command of %u bytes: no header\n", Name(), length);
        return -1;
    }
    uint16_t id;
    uint32_t word;
    memcpy(&id, message + kIdAt, sizeof id);
    memcpy(&word, message + kChannelAt, sizeof word);
    sDSCChannelInfo* r = Channel(word & 0xFFFF);
    const bool known = id == kBufferReturn || id == kRecycleStart || id == kRecycleStop || id == kPoolConfigGet ||
                       id == kPoolConfigSet || id == kPropertyWrite;
    if (!known) {
        CLogger::Print("[%s] CMD = %#04x: UNKNOWN COMMAND\n", Name(), id);
        return -1;
    }
    if (!r) {
        CLogger::Print("[%s] CMD = %#04x: channel %u past the %llu records\n", Name(), id, word & 0xFFFF,
                       static_cast<unsigned long long>(mChannelCount));
        return -1;
    }
    switch (id) {
        case kBufferReturn:
            BufferReturn(r);
            return 0;
        case kRecycleStart:
            BufferRecycleStart(r);
            return 0;
        case kRecycleStop:
            BufferRecycleStop(r);
            return 0;
        case kPropertyWrite: {
            if (length < kPropertyBytes) return -1;
            uint32_t property, value;
            memcpy(&property, message + kPropertyAt, sizeof property);
            memcpy(&value, message + kPropertyValueAt, sizeof value);
            CLogger::Print("[%s] CH = 0x%x   Property Write [0x%x = 0x%x] %s\n", Name(), word, property, value, "");
            return PropertyWrite(word, property, value);
        }
        case kPoolConfigGet: {
            // Entries are written inside the request only: its length bounds them.
            if (length < kPoolInfoAt) return -1;
            const int n = BufferPoolInfoGet(r, message, length);
            const uint32_t written = n < 0 ? 0 : static_cast<uint32_t>(n);
            memcpy(message + kHeaderBytes, &written, sizeof written);
            replyLength = length;  // the report goes back in the message as the host sized it
            return 0;
        }
        default:  // kPoolConfigSet: a refused layout is the host's; the command is done
            BufferPoolConfig(r, message, length);
            return 0;
    }
}
