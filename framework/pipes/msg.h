// ruzMsg: one pipe message, copied by value. The 64-bit header holds the
// body length (bits 0-7), a sequence number (bits 8-23) and the kind (bits
// 24-31); the sender word names the task of a waited command. The body's
// size is the build's (160 bytes, 144 in the video encoder).
//   data     payload of `length` bytes
//   command  signed 32-bit type, then up to body - 4 payload bytes
//   buffers  64-bit count, then pointers; with extra data, 14 pointers and
//            up to body - 120 bytes of per-frame information
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "framework/config/build.h"

class CBuffer;

enum eRuzMsgKind : uint32_t {
    eRuzMsgData = 0x01,
    eRuzMsgBuffers = 0x02,
    eRuzMsgCommand = 0x04,
};

inline constexpr size_t kRuzMsgBodyBytes = kRuzBuild.msgBytes - 16;
inline constexpr size_t kRuzMsgCmdPayloadBytes = kRuzMsgBodyBytes - 4;
inline constexpr size_t kRuzMsgMaxBuffers = (kRuzMsgBodyBytes - 8) / sizeof(void*);
inline constexpr size_t kRuzMsgExtraBuffers = 14;
inline constexpr size_t kRuzMsgExtraOffset = 8 + kRuzMsgExtraBuffers * sizeof(void*);  // 120
inline constexpr size_t kRuzMsgMaxExtraBytes = kRuzMsgBodyBytes - kRuzMsgExtraOffset;

struct ruzMsg {
    uint64_t header;
    uint64_t sender;
    uint8_t body[kRuzMsgBodyBytes];

    uint32_t Kind() const { return static_cast<uint32_t>(header >> 24) & 0xFF; }
    uint32_t Length() const { return static_cast<uint32_t>(header) & 0xFF; }
    uint32_t Sequence() const { return static_cast<uint32_t>(header >> 8) & 0xFFFF; }
    void SetHeader(uint32_t kind, uint32_t sequence, uint32_t length) {
        header = (uint64_t{kind & 0xFF} << 24) | (uint64_t{sequence & 0xFFFF} << 8) | (length & 0xFF);
    }

    // Buffers messages.
    uint64_t BufferCount() const {
        uint64_t n;
        memcpy(&n, body, sizeof n);
        return n;
    }
    CBuffer** Buffers() { return reinterpret_cast<CBuffer**>(body + 8); }
    uint8_t* Extra() { return body + kRuzMsgExtraOffset; }
    // Fills a buffers message: at most 14 buffers with extra data, 19 (17) without.
    bool SetBuffers(uint32_t sequence, uint64_t count, CBuffer* const* buffers, size_t extraLength = 0,
                    const void* extra = nullptr);

    // Command messages.
    int32_t CmdType() const {
        int32_t t;
        memcpy(&t, body, sizeof t);
        return t;
    }
    uint8_t* CmdPayload() { return body + 4; }
    bool SetCmd(uint32_t sequence, int32_t type, size_t length = 0, const void* payload = nullptr);

    bool SetData(uint32_t sequence, size_t length, const void* data);
};
static_assert(sizeof(ruzMsg) == kRuzBuild.msgBytes, "ruzMsg is the build's message size");
static_assert(kRuzMsgExtraOffset == 120);
