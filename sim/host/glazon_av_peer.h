// The host driver's side of Glazon's AV endpoints (OPUX type 0xC0): the
// 'ipcx' messages written from their layout (a 64-byte header: flags at
// +2, code at +4, payload length at +8, the tag 0x69706378 at +12, zeros
// to +64), and every answer and report the firmware sends checked field
// by field before it is believed. Copy answers carry an object in the
// framework's binary serialization, decoded by the host's own codec.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/glazon_opux.h"

namespace sim {

class GlazonAVPeer {
public:
    static constexpr uint32_t kType = 0xC0;
    static constexpr uint32_t kTag = 0x69706378;
    static constexpr uint32_t kHeader = 64;
    static constexpr uint16_t kVariable = 1, kReport = 2;

    using Bytes = std::vector<uint8_t>;

    // A value command: +0 status (in: 0), +16 the value.
    static Bytes value_command(uint32_t code, uint64_t value = 0, uint32_t payload = 32, uint16_t flags = 0);
    // A copy command: +0 the capacity of the data area after +48.
    static Bytes copy_command(uint32_t code, uint32_t capacity, uint16_t flags = kVariable);
    // A command that carries bytes: +16 their length as the host declares it
    // (which may lie), +32 the bytes; variable length when they go past the
    // table's `payload` bytes.
    static Bytes blob_command(uint32_t code, uint32_t payload, const Bytes& blob, uint32_t declared);
    // The same header on a buffer of another size (a host that lies).
    static Bytes message(uint32_t code, uint32_t payload, uint16_t flags, size_t buffer);

    struct Answer {
        uint32_t status = 0;  // the command's own, at payload +0
        uint64_t value = 0;   // payload +16
    };
    // The answer to `sent`: same size, header unchanged, and the transport
    // status it came with. False and the reason otherwise.
    static bool check_answer(const Bytes& sent, uint32_t transport_status, const Bytes& answer, Answer* out,
                             std::string* error);
    // A value command's answer: as check_answer, and every byte but the
    // status (+0, 4 bytes) and the value (+16, 8 bytes) as it was sent.
    static bool check_value_answer(const Bytes& sent, uint32_t transport_status, const Bytes& answer, Answer* out,
                                   std::string* error);
    // A copy answer's object: status 0 at +16, a length at +32 within the
    // capacity asked for, and bytes that decode.
    static bool copied_object(const Bytes& sent, const Bytes& answer, QumbValue* out, std::string* error);

    struct Report {
        uint32_t code = 0;
        uint32_t message = 0;   // payload +16
        uint64_t argument = 0;  // payload +32
    };
    // A report of the firmware's: the report flag, the tag, a buffer of
    // exactly header plus payload; a service message (code 0, 48 bytes)
    // gives its code and argument, any other report must be all zeros.
    static bool decode_report(const Bytes& bytes, Report* out, std::string* error);

    // The host's answer to a command of the firmware's: the command itself
    // with `status` at payload +0. False when the command is malformed.
    static bool answer(const Bytes& command, uint32_t status, Bytes* out, std::string* error);
};

}  // namespace sim
