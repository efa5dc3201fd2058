// The panel controller's "bcon" and "lume" registers, reached through the
// pipe microcontroller's diagnostics handler one command at a time. A bcon
// read that fails after its first register answers what it read (a
// partial read); every other failure answers 0x8000000A.
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/pipe_data_blocks.h"

using namespace pipe_blocks;

namespace {

// The register number sits in bits 16 and up of an address word, so adding kNextRegister moves to
// the next register and leaves the 16-bit index below it unchanged.
constexpr uint32_t kVersion = 1, kNextRegister = 0x10000, kLumeValueBytes = 4;

}  // namespace

// Succeeds only when the gated call returns kSuccess and the low half of the answer, its status,
// is zero. The high half is the value read: an answer of 0x0000005A00000000 yields 0x5A. On
// failure *value is left as it was. diags_ is used unchecked, so callers must pass panel_ready
// first.
bool UPPipeLyx_Vardon::panel_command(uint32_t operation, uint32_t address, uint32_t data, uint32_t* value) {
    PanelCommand command(operation, address, data);
    GLB::diags_rsp_t answer = GLB::M3DiagsHandler::kNoAnswer;
    if (diags_->process_cmd_gated(&command, &answer) != GLB::kSuccess || uint32_t(answer) != 0) return false;
    *value = uint32_t(answer >> 32);
    return true;
}

uint32_t UPPipeLyx_Vardon::panel_ready(const char* where) const {
    if (runMode_ == RM_Off) return GLB::kRefused;
    if (!diags_) {
        GLB_LOG("%s: handler doesn't exist\n", where);
        return GLB::kRefused;
    }
    return GLB::kSuccess;
}

// Access type 2 names {count, register}, 3 adds the index.
static bool bcon_address(const char* where, const uint32_t* args, uint32_t type, uint32_t plain, uint32_t* operation,
                         uint32_t* address) {
    // The index is masked so that it cannot spill into the register number: register 2 with index
    // 0x10005 gives 0x00020005. The indexed form of an operation is numbered two above the plain
    // one.
    if (type == 3) {
        *operation = plain + 2;
        *address = args[1] << 16 | (args[2] & 0xFFFF);
        return true;
    }
    if (type == 2) {
        *operation = plain;
        *address = args[1] << 16;
        return true;
    }
    GLB_LOG("%s: unsupported access type %d\n", where, int(type));
    return false;
}

uint32_t UPPipeLyx_Vardon::read_bcon_register(BconRecord* out, const uint32_t* args, uint32_t type) {
    static constexpr const char* kWhere = "read_bcon_register";
    if (uint32_t status = panel_ready(kWhere)) return status;
    // Type 0 is rejected before args is read. The cap on the count is what keeps the loop's writes
    // inside out->data.
    if (!type || !args[0] || args[0] > kBconMaxCount) {
        GLB_LOG("%s: invalid payload size\n", kWhere);
        return GLB::kBadArgument;
    }
    uint32_t operation = 0, address = 0;
    if (!bcon_address(kWhere, args, type, PanelCommand::kBconRead, &operation, &address)) return GLB::kBadArgument;
    // The record is cleared only once the arguments have passed, so a rejected call leaves it
    // untouched. From here count grows with each register read and always matches the bytes filled
    // in.
    memset(out, 0, sizeof *out);
    out->version = kVersion;
    for (uint32_t i = 0; i < args[0]; ++i, address += kNextRegister) {
        uint32_t value = 0;
        if (!panel_command(operation, address, 0, &value)) {
            GLB_LOG("%s: failed to read value at idx=%d\n", kWhere, int(i));
            // kSuccess alone does not mean a full read: asking for 4 registers and failing at
            // index 2 returns kSuccess with count 2. Callers must compare out->count with what
            // they asked for.
            return i == 0 ? GLB::kRefused : GLB::kSuccess;
        }
        out->data[i] = uint8_t(value);
        ++out->count;
    }
    return GLB::kSuccess;
}

uint32_t UPPipeLyx_Vardon::write_bcon_register(const BconRecord* in, const uint32_t* args, uint32_t type) {
    static constexpr const char* kWhere = "write_bcon_register";
    if (uint32_t status = panel_ready(kWhere)) return status;
    if (in->version != kVersion) {
        GLB_LOG("%s: invalid version\n", kWhere);
        return GLB::kBadArgument;
    }
    // The loop below runs to in->count, while the cap is tested on args[0]; requiring the two to
    // be equal carries the cap over to the loop.
    if (!type || !args[0] || args[0] > kBconMaxCount || args[0] != in->count) {
        GLB_LOG("%s: invalid payload size\n", kWhere);
        return GLB::kBadArgument;
    }
    uint32_t operation = 0, address = 0;
    if (!bcon_address(kWhere, args, type, PanelCommand::kBconWrite, &operation, &address)) return GLB::kBadArgument;
    // Stops at the first failure, and registers already written keep their new values.
    for (uint32_t i = 0; i < in->count; ++i, address += kNextRegister) {
        uint32_t ignored = 0;
        if (!panel_command(operation, address, in->data[i], &ignored)) {
            GLB_LOG("%s: failed to write value at idx=%d\n", kWhere, int(i));
            return GLB::kRefused;
        }
    }
    return GLB::kSuccess;
}

// One answer carries four bytes; bytes 4 and 5 of a longer read stay 0.
uint32_t UPPipeLyx_Vardon::read_lume_register(LumeRecord* out, const uint32_t* args, uint32_t count) {
    static constexpr const char* kWhere = "read_lume_register";
    if (uint32_t status = panel_ready(kWhere)) return status;
    if (count < 2) {
        GLB_LOG("%s: please specify read address and number of bytes\n", kWhere);
        return GLB::kBadArgument;
    }
    // For a read, the command's data word carries the number of bytes wanted.
    const uint32_t address = args[0] & 0xFFFF, bytes = args[1];
    uint32_t value = 0;
    if (!panel_command(PanelCommand::kLumeRead, address, bytes, &value)) {
        GLB_LOG("%s: failed to read from 0x%x\n", kWhere, address);
        return GLB::kRefused;
    }
    // Unlike the bcon read, the record is touched only after the command has succeeded, so a
    // failure leaves the caller's contents alone.
    memset(out, 0, sizeof *out);
    out->version = kVersion;
    out->address = uint16_t(address);
    // The lowest byte comes first: a value of 0x44332211 with bytes = 3 stores 0x11, 0x22, 0x33
    // and leaves data[3] at 0.
    for (uint32_t i = 0; i < bytes && i < kLumeValueBytes; ++i) out->data[i] = uint8_t(value >> (8 * i));
    return GLB::kSuccess;
}

uint32_t UPPipeLyx_Vardon::write_lume_register(const LumeRecord* in) {
    static constexpr const char* kWhere = "write_lume_register";
    if (uint32_t status = panel_ready(kWhere)) return status;
    if (in->version != kVersion) {
        GLB_LOG("%s: invalid version\n", kWhere);
        return GLB::kBadArgument;
    }
    uint32_t value = 0, ignored = 0;
    // Four bytes are sent whatever the record holds. On a little-endian host data[0] becomes the
    // lowest byte, the same order the read unpacks.
    memcpy(&value, in->data, sizeof value);
    if (!panel_command(PanelCommand::kLumeWrite, in->address, value, &ignored)) {
        GLB_LOG("%s: failed to write 0x%x to 0x%x\n", kWhere, value, unsigned(in->address));
        return GLB::kRefused;
    }
    return GLB::kSuccess;
}
