/*
 * Keeps the named faults in one table and finds them by exact name. Building or searching the
 * table touches no device; a board changes only when a caller passes it to an entry's apply, which
 * sets one device through the board's accessors.
 */
#include "sim/board/zizazoz_faults.h"

#include "sim/board/zizazoz_board.h"
#include "sim/board/zizazoz_depth_modules.h"

namespace sim {

namespace {
// An identity no part of the board answers with.
constexpr uint16_t kOtherImx590 = 0x0591;
// The two IMX303 bytes join high first, so 0x04 and 0x03 read as identity 0x0403.
constexpr uint8_t kOtherAd5844Low = 0x06, kOtherImx303High = 0x04, kOtherImx303Low = 0x03;
}  // namespace

const std::vector<ZizazozFault>& zizazoz_faults() {
    // Built on the first call and kept until exit, so pointers into it stay valid. The lambdas
    // must capture nothing, since apply is a plain function pointer.
    static const std::vector<ZizazozFault> faults = {
        {"imx303-bridge", "the IMX303's AUX bridge never sets its ready flag (0xB188) after a request",
         [](ZizazozBoard& b) { b.imx303().set_bridge_stuck(true); }},
        {"imx303-id", "the IMX303 answers identity 0x0403, another part's",
         [](ZizazozBoard& b) { b.imx303().set_identity(kOtherImx303High, kOtherImx303Low); }},
        {"imx590-id", "the IMX590 answers device id 0x0591, another part's",
         [](ZizazozBoard& b) { b.depth().imx590.set_device_id(kOtherImx590); }},
        {"imx590-tbcbsy", "the IMX590's transfer busy flag (TBCBSY, 0x01E4) never clears",
         [](ZizazozBoard& b) { b.depth().imx590.set_busy_stuck(true); }},
        {"imx590-bank-bus", "the IMX590's next two write transfers into its bank window (0x0300 on) refused on the bus",
         [](ZizazozBoard& b) { b.depth().imx590.set_bank_writes_refused(2); }},
        {"ad5844-id", "the AD5844 focus chip answers identification low byte 0x06 (0x05 is its own)",
         [](ZizazozBoard& b) { b.ad5844().set_identity_low(kOtherAd5844Low); }},
    };
    return faults;
}

const ZizazozFault* find_zizazoz_fault(const std::string& name) {
    // Compares whole strings, case included: "imx590" alone finds nothing, "imx590-id" does.
    for (const ZizazozFault& f : zizazoz_faults())
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace sim
