// The pipe's own host data blocks: the CA compensation parameters (7), the
// pixel tap's configuration (29) and read-out (30), and the panel
// controller's "bcon" (44) and "lume" (48) registers, which the pipe's
// microcontroller reads and writes for it through its diagnostics
// handler. Every record is exact-size and starts with its version, 1.
#pragma once
#include <stdint.h>

#include "display/framebuffer/m3/m3_diags.h"

namespace GLB {
class BlockManager;
}
class UPPipeLyx_Vardon;

namespace pipe_blocks {

enum Type : int32_t { kCA = 7, kTapConfig = 29, kTapReadout = 30, kBcon = 44, kLume = 48 };
constexpr uint32_t kCABytes = 2880, kTapConfigBytes = 52, kTapReadoutBytes = 152, kBconBytes = 2056, kLumeBytes = 12;
constexpr uint32_t kResponseWords = 600, kCurveWords = 65, kBconMaxCount = 2048;

// The CA parameters the microcontroller's configuration carries.
struct CAParameters {
    int32_t triples[5][3];
    int32_t response[kResponseWords];
    uint32_t triple[3], quad[4], single;
    uint32_t curve[kCurveWords];
    uint32_t six[6];
    uint32_t eight[8];
};

#pragma pack(push, 4)
// The host's record of block 7 (2816 bytes used of 2880).
struct CARecord {
    uint32_t version;
    int32_t triples[5][3];
    uint32_t responseSize;
    int32_t response[kResponseWords];
    uint32_t triple[3], quad[4], single;
    uint32_t curve[kCurveWords];
    uint32_t four[4];
    uint32_t zero[2];
    uint32_t eight[8];
    uint8_t unused[kCABytes - 2816];
};
struct BconRecord {
    uint32_t version, count;
    uint8_t data[kBconMaxCount];
};
struct LumeRecord {
    uint32_t version;
    uint16_t address;
    uint8_t data[6];
};
#pragma pack(pop)
static_assert(sizeof(CARecord) == kCABytes && __builtin_offsetof(CARecord, response) == 68);
static_assert(__builtin_offsetof(CARecord, triple) == 2468 && __builtin_offsetof(CARecord, curve) == 2500);
static_assert(__builtin_offsetof(CARecord, four) == 2760 && __builtin_offsetof(CARecord, eight) == 2784);
static_assert(sizeof(BconRecord) == kBconBytes && sizeof(LumeRecord) == kLumeBytes);

// One diagnostics command of the panel registers: {operation, address
// word, data}, answered {status (2 before the answer), value} as the low
// and high words of the 64-bit answer.
struct PanelCommand : GLB::diags_cmd_t {
    enum Operation : uint32_t { kBconRead, kBconWrite, kBconIndexedRead, kBconIndexedWrite, kLumeRead, kLumeWrite };
    PanelCommand(uint32_t operation, uint32_t address, uint32_t d) : GLB::diags_cmd_t{operation, address, d} {}
    uint32_t operation() const { return type; }
    uint32_t address() const { return arg0; }
    uint32_t data() const { return arg1; }
};

// The pixel tap: which block captures and where. State 0 idle, 1
// configured, 2 handed to the next swap, 3 captured.
struct Tap {
    enum State : uint32_t { kIdle, kConfigured, kArmed, kCaptured };
    uint32_t state = kIdle;
    uint32_t first = 0, second = 0;
    // Generic pipes 0 and 1, blend, colour manager, white point, PRC;
    // 0xFFFFFFFF is off.
    uint32_t taps[6] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
};

// The block-7 defaults.
void default_ca_parameters(CAParameters* out);

// Lists the five handlers with the pipe as their target.
void register_handlers(GLB::BlockManager* manager, UPPipeLyx_Vardon* pipe);

uint32_t get_ca_data(const CAParameters& ca, CARecord* out);
uint32_t set_ca_data(CAParameters* ca, const CARecord* in);

}  // namespace pipe_blocks
