// The boot loader's display requests: LyxDisplayInterface keeps the table
// of displays and runs each request's operation in the display's gate;
// LyxVelboInterface decodes a request (type 0-23, its size checked against
// the payload and the type's minimum), runs it and answers with a status
// and, for some types, reply data {u32 type, u32 length, body}.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"

class QumbEndpointInterface;
struct QumbEndpointCommand;

namespace GLB {

class UnifiedPipeline;

class LyxDisplayInterface : public HeapObject {
public:
    struct Display {
        uint32_t kind, internal, instance;
        uint8_t enabled;
        UnifiedPipeline* pipeline;
        uint32_t started;
    };
    struct Internal {
        uint32_t kind, internal, instance;
        uint8_t enabled;
    };
    struct Mode {
        uint32_t words[6];
    };
    static constexpr unsigned kDisplays = 2;

    // Record 0: the built-in panel of `pipeline`.
    explicit LyxDisplayInterface(UnifiedPipeline* pipeline);
    Display* find(uint32_t instance);
    const Internal* internal(unsigned i) const { return i < kDisplays ? &internals_[i] : nullptr; }

    // Gated on the display's pipeline; 0 done.
    uint32_t setPower(Display& d, bool on);
    uint32_t hotPlug(Display& d, bool* connected);
    // One colour and one timing mode of the built-in panel (its video
    // interface offers no elements).
    uint32_t modeList(Display& d, Mode* colour, Mode* timing, uint32_t* colours, uint32_t* timings);

private:
    Display displays_[kDisplays] = {};
    Internal internals_[kDisplays] = {};
    uint32_t count_ = 0;
};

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
    uint32_t run(uint32_t type, LyxDisplayInterface::Display& d, const uint8_t* payload, uint8_t* reply,
                 uint32_t* replyBytes);
    LyxDisplayInterface* table_ = nullptr;
    const LyxDisplayInterface::Internal* internal_ = nullptr;
};

}  // namespace GLB
