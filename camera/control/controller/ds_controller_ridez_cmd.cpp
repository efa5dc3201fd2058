// This generation's channel-command switch: the detection network's
// rows, the visual-inertial filter's configuration rows and the ids it
// takes without effect; every other id goes to the Rilo layer. Rows use
// the base's table form, and a configuration the host sizes must lie
// inside the message.
#include "camera/control/controller/ds_channel_cmd.h"
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/ds_controller_ridez_rows.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/engine/bes_agent.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/control/flow/flow_filters.h"
#include "framework/log/logger.h"

namespace {

using Ridez = CDSControllerRidez;
constexpr uint32_t kHeaderBytes = 12;
// Taken without effect, without a line.
constexpr uint16_t kQuiet[] = {0x1000, 0x1001, 0x3007};
constexpr uint32_t kDaDivWidth = 4096, kDaDivBytes = 512000;
constexpr uint32_t kVioConfigAt = 20;

bool quiet(uint16_t id) {
    for (uint16_t v : kQuiet)
        if (v == id) return true;
    return false;
}

CVioProcRidez* vioOf(Ridez& s) {
    return s.ImageFlow() ? static_cast<CImageFlowRidez*>(s.ImageFlow())->VioGet() : nullptr;
}

int daDivLine(Ridez& s, sDSCCmd& c) {
    static const char* const kWhat[] = {"Enable", "Disable", "Start", "Stop"};
    const uint32_t k = static_cast<uint32_t>(c.Id() - 0xD0E) & 3;  // the four rows' ids
    s.Print("[%s] CH = 0x%zx Set DaDiv %s\n", s.Name(), static_cast<size_t>(c.Word()), kWhat[k]);
    return 0;
}

int daDivOutputSize(Ridez& s, sDSCCmd& c) {
    c.Put<uint32_t>(12, kDaDivWidth);
    c.Put<uint32_t>(16, kDaDivBytes);
    s.Print("[%s] CH = 0x%zx Get DADIV output size %d %d\n", s.Name(), static_cast<size_t>(c.Word()),
            static_cast<int>(kDaDivWidth), static_cast<int>(kDaDivBytes));
    return 0;
}

// The host's size must fit the message from byte 20: it is the length of
// the bytes handed on.
int vioConfig(Ridez& s, sDSCCmd& c) {
    const uint32_t type = c.U32(12), size = c.U32(16);
    if (static_cast<uint64_t>(kVioConfigAt) + size > c.length) {
        CLogger::Print("[%s] CH = 0x%x VIO config of %u bytes past the %u-byte message\n", s.Name(), c.Word(), size,
                       c.length);
        return -1;
    }
    if (CVioProcRidez* vio = vioOf(s)) vio->SetConfig(c.Channel(), type, c.m + kVioConfigAt, size);
    s.Print("[%s] CH = 0x%zx Set VIO action config: type %d, config %p size %d\n", s.Name(),
            static_cast<size_t>(c.Word()), static_cast<int>(type), static_cast<void*>(c.m + kVioConfigAt),
            static_cast<int>(size));
    return 0;
}

int vioBlobSize(Ridez& s, sDSCCmd& c) {
    if (CVioProcRidez* vio = vioOf(s)) vio->SetBlobSize(c.Channel(), c.U32(12));
    s.Print("[%s] CH = 0x%zx Set VIO blob size: %d\n", s.Name(), static_cast<size_t>(c.Word()),
            static_cast<int>(c.U32(12)));
    return 0;
}

int vioReserve(Ridez& s, sDSCCmd& c) {
    if (CVioProcRidez* vio = vioOf(s)) vio->SetReserveSize(c.Channel(), c.U32(12), c.U32(16));
    s.Print("[%s] CH = 0x%zx Set VIO reserveSize: %d dumpSize: %d\n", s.Name(), static_cast<size_t>(c.Word()),
            static_cast<int>(c.U32(12)), static_cast<int>(c.U32(16)));
    return 0;
}

int genericRequest(Ridez& s, sDSCCmd& c) { return s.GenericRequest(*s.Channel(c.Channel()), c); }

// The strip warp's compression configuration follows the header: taken
// only when all of it lies in the message or in the host-shared region
// the message is in.
int compressConfig(Ridez& s, sDSCCmd& c) {
    constexpr uint32_t kBytes = sizeof(sCIspCmdChGeneralProcessCompressConfig);
    const uint8_t* config = c.m + kHeaderBytes;
    const uintptr_t at = reinterpret_cast<uintptr_t>(config);
    const bool inside = c.length >= kHeaderBytes + kBytes || CSystemConfigurator::InHostShared(at, kBytes);
    if (!inside) {
        CLogger::Print("[%s] CH = 0x%x compression configuration past the message and the shared region\n", s.Name(),
                       c.Word());
        return -1;
    }
    CIspEngineAgentRidez* a = s.ImageFlow() ? static_cast<CImageFlowRidez*>(s.ImageFlow())->UserAgentGet() : nullptr;
    if (!a || !a->Agent()) return -1;
    return a->Agent()->StripProcessingCompressConfigSet(
        reinterpret_cast<const sCIspCmdChGeneralProcessCompressConfig*>(config), kBytes);
}

using ridezrows::sRow;
constexpr sRow kRidezRows[] = {
    {0xD0E, 12, daDivLine},       {0xD0F, 12, daDivLine},      {0xD10, 12, daDivLine},    {0xD11, 12, daDivLine},
    {0xD12, 20, daDivOutputSize}, {0x3100, 20, vioConfig},     {0x3101, 16, vioBlobSize}, {0x3102, 20, vioReserve},
    {0x139, 88, genericRequest},  {0x15C, 12, compressConfig},
};

}  // namespace

int CDSControllerRidez::ChannelCommand(uint8_t* message, uint32_t length, uint32_t& replyLength, uint16_t& status,
                                       bool internal) {
    status = 0;
    if (!message || length < kHeaderBytes)
        return CDSControllerRilo::ChannelCommand(message, length, replyLength, status, internal);
    // The reply length in is the caller's room; it passes down unchanged.
    const uint32_t room = replyLength;
    sDSCCmd c{message, length, sDSCCmd::ExtentOf(length, room), replyLength, status, internal};
    const uint16_t id = c.Id();
    if (quiet(id)) return 0;
    if (!Channel(c.Channel())) return CDSControllerRilo::ChannelCommand(message, length, replyLength, status, internal);
    const sRow* row = nullptr;
    for (const sRow& r : kRidezRows)
        if (r.id == id) row = &r;
    if (!row) row = ridezrows::Find(id);
    if (!row) return CDSControllerRilo::ChannelCommand(message, length, replyLength, status, internal);
    if (!c.Admit(row->bytes, Name())) return -1;
    return c.Settle(row->run(*this, c), Name());
}
