// The engine server's retention check: a section's writable tables are
// filled with a ramp straight through their ports, the back end's power
// domain is cycled, and the tables are read back and compared. Only the
// gated domain's sections are accepted: any other section keeps its power
// and the check would prove nothing.
#include "camera/hardware/engine/engine_server.h"
#include "camera/hardware/engine/hw_state.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/engine/reg_layout.h"
#include "framework/log/logger.h"
#include "ziv/device.h"

namespace {

constexpr uint32_t kFirstChecked = 30, kLastChecked = 41;
constexpr uint32_t kMaxTables = 15;
constexpr uint32_t kRampMask = 0x7F;

// The banks' views then take the gated sections as lost, so the next
// request reloads them whole instead of trusting what the cycle cleared.
void cycleBackEnd() {
    CIspHWStateRidez::powerSwitch(CIspHWStateRidez::kPowerDomain, false);
    CIspHWStateRidez::powerSwitch(CIspHWStateRidez::kPowerDomain, true);
    for (uint32_t s = 0; s < ispreg::kSections; ++s)
        if (CIspHWStateRidez::DomainOfSection(s) == CIspHWStateRidez::kGatedDomain)
            for (CIspHWRegConfig* view : CIspHWRegConfig::pHWBank)
                if (view) view->PowerOffSection(s);
}

template <typename Fn>
void eachWritableTable(uint32_t section, Fn fn) {
    const ispreg::sSection& s = ispreg::kSectionTable[section];
    for (uint32_t i = 0; i < s.tableCount && i < kMaxTables; ++i) {
        const ispreg::sTable& t = ispreg::kTableList[s.tableBegin + i];
        if (!t.readBack) fn(i, t, ispreg::kBank0Window + t.port);
    }
}

}  // namespace

void CIspEngineServerRidez::startRetentionValidation(uint32_t section) {
    if (section < kFirstChecked || section > kLastChecked ||
        CIspHWStateRidez::DomainOfSection(section) != CIspHWStateRidez::kGatedDomain) {
        CLogger::Print("then valid sectionIdx should be a gated section in the range of [%u, %u]: idx=%d\n",
                       kFirstChecked, kLastChecked, static_cast<int>(section));
        return;
    }
    if (!CIspHWStateRidez::powerSwitch) {
        CLogger::Print("The validation is not working without power gating\n");
        return;
    }
    const ispreg::sSection& s = ispreg::kSectionTable[section];
    CLogger::Print("table count = %d\n", static_cast<int>(s.tableCount));
    eachWritableTable(section, [](uint32_t i, const ispreg::sTable& t, uint64_t port) {
        CLogger::Print("write: table[%d] base = 0x%x\n", static_cast<int>(i), t.port);
        ZIV_reg_write32(port, 0);
        for (uint32_t e = 0; e < t.entries; ++e) ZIV_reg_write32(port + 4, e & kRampMask);
    });
    cycleBackEnd();
    eachWritableTable(section, [](uint32_t i, const ispreg::sTable& t, uint64_t port) {
        CLogger::Print("read: table[%d] base = 0x%x\n", static_cast<int>(i), t.port);
        ZIV_reg_write32(port, 0);
        for (uint32_t e = 0; e < t.entries; ++e) {
            const uint32_t real = ZIV_reg_read32(port + 4);
            if (real != (e & kRampMask))
                CLogger::Print("the table content[%d] is not correct: ref=%d, real=%d\n", static_cast<int>(e),
                               static_cast<int>(e & kRampMask), static_cast<int>(real));
        }
    });
}
