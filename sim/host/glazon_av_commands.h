// The host's reading of the AV endpoint clients' command tables, written
// from the clients' layouts: each client by its published name
// ("OPUXName"), each command by its name, code and payload length, and
// the fields of its payload (offsets from the payload's start, after the
// 64-byte header). A script names a command and sets its fields by name;
// the answer is read back through the same fields.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct GlazonAVField {
    const char* name;
    uint32_t offset;
    uint32_t width;      // a number of 1, 2, 4 or 8 bytes, or the room of a byte field
    bool bytes = false;  // given and shown as hex bytes (0 room: to the payload's end)
};

struct GlazonAVCommand {
    uint32_t code;
    const char* name;
    uint32_t payload;  // the table's length; a longer message is sent variable-length
    std::vector<GlazonAVField> fields;
};

struct GlazonAVClient {
    const char* name;  // the client's "OPUXName"
    const char* endpoint;
    std::vector<GlazonAVCommand> commands;
    // The command count of the firmware's table: codes at or past it are
    // refused by the client before any handler runs.
    uint32_t rows;
};

// Null for a client the host does not know.
const GlazonAVClient* glazon_av_client(const std::string& name);
// Null for a name or code the client's table does not have.
const GlazonAVCommand* glazon_av_command(const GlazonAVClient& client, const std::string& name);
const GlazonAVCommand* glazon_av_command(const GlazonAVClient& client, uint32_t code);
const std::vector<GlazonAVClient>& glazon_av_clients();

}  // namespace sim
