// The boot loader's display requests: LyxVelboInterface decodes a request (type 0-23, its size checked against
// the payload and the type's minimum), runs it and answers with a status
// and, for some types, reply data {u32 type, u32 length, body}.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"
#include "display/pipeline/service/display_interface.h"

class QumbEndpointInterface;
struct QumbEndpointCommand;

namespace GLB {

class LyxVelboInterface : public HeapObject {
public:
    static constexpr uint32_t kBadArgument = 0xe00002c2, kError = 0xe00002bc, kNoMemory = 0xe00002bd;
    static constexpr uint32_t kTypes = 24, kHeader = 16, kReplyBytes = 512;
    bool init(LyxDisplayInterface* table);
    // Answers the command once; `payload` is the interface's copy.
    void dispatch(QumbEndpointInterface* interface, QumbEndpointCommand* command, const uint8_t* payload,
                  uint32_t size);
    // The status and the reply bytes of one request.
    uint32_t serve(const uint8_t* payload, uint32_t size, uint8_t* reply, uint32_t* replyBytes);

private:
    // Block requests: type at 20, u64 at 24, the 256-byte header at 28,
    // the data size at 284, the data from 292; a get's data at 284.
    static constexpr uint32_t kBlockType = 20, kBlockValue = 24, kBlockSize = 284, kBlockData = 292;
    static constexpr uint32_t kBlockReplyData = 284;
    uint32_t run(uint32_t type, LyxDisplayInterface::Display& d, const uint8_t* payload, uint32_t size, uint8_t* reply,
                 uint32_t* replyBytes);
    uint32_t runBlock(uint32_t type, LyxDisplayInterface::Display& d, const uint8_t* payload, uint32_t size,
                      uint8_t* reply, uint32_t* replyBytes);
    uint32_t runModes(uint32_t type, LyxDisplayInterface::Display& d, uint8_t* reply, uint32_t* replyBytes);
    uint32_t runSwap(uint32_t type, LyxDisplayInterface::Display& d, const uint8_t* payload, uint8_t* reply,
                     uint32_t* replyBytes);
    uint32_t runSettings(uint32_t type, LyxDisplayInterface::Display& d, const uint8_t* payload, uint8_t* reply,
                         uint32_t* replyBytes);
    LyxDisplayInterface* table_ = nullptr;
    const LyxDisplayInterface::Internal* internal_ = nullptr;
};

}  // namespace GLB
