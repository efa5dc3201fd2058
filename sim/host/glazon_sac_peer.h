// The host driver's side of the slow-adaptive-clocking endpoint
// ("lyxav-sac-ep", 'ipcx' messages of type 0xC0): the host's two commands,
// 0 "SelectSACAggressorIndex" (48-byte payload: LCD index at +16,
// aggressor index at +32) and 1 "BootComplete" (16 bytes), whose answers
// may only fill the status at +0; and the firmware's command 0, the
// aggressor function of one clock domain (+16 the domain, 0 CDI or 1 eDP,
// +32 the row count, then one 16-byte {u64 aggressor, u32 noise width,
// zeros} row each from +48), decoded and checked to the byte.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class GlazonSACPeer {
public:
    using Bytes = std::vector<uint8_t>;
    static constexpr uint32_t kTag = 0x69706378;
    static constexpr uint32_t kHeader = 64;
    static constexpr uint32_t kSelect = 0, kBootComplete = 1;
    static constexpr uint32_t kSelectPayload = 48, kBootCompletePayload = 16;

    static Bytes select_command(uint32_t lcd, uint32_t aggressor);
    static Bytes boot_complete_command();

    // The answer to one of the host's commands: the same bytes but for the
    // status word at payload +0, which it gives.
    static bool check_status_answer(const Bytes& sent, uint32_t transport_status, const Bytes& answer, uint32_t* status,
                                    std::string* error);

    struct Row {
        uint64_t aggressor;
        uint32_t noise_width;
        bool operator==(const Row&) const = default;
    };
    struct AggressorFunction {
        uint32_t domain = 0;
        std::vector<Row> rows;
    };
    static bool decode_aggressor_function(const Bytes& command, AggressorFunction* out, std::string* error);
};

}  // namespace sim
