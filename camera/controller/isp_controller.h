// The camera's top controller "ISP" on "IO", as far as it is built: the
// configuration query and the two control-bus commands run in place on its
// task; every other command is answered with status 1 and a line saying it
// is not built yet. The command handlers are free functions over the
// message so the full controller can call them as they stand.
#pragma once
#include <stdint.h>

#include "framework/controller/controller.h"

// Message offsets and command ids (the header is 8 bytes: id at 4, status at 6).
inline constexpr uint16_t kCispCmdConfigGet = 0x0003;
inline constexpr uint16_t kCispCmdI2CRead = 0x3608;
inline constexpr uint16_t kCispCmdI2CWrite = 0x3609;
inline constexpr uint32_t kCispConfigGetBytes = 28;
inline constexpr uint32_t kCispI2CBytes = 32;
inline constexpr uint32_t kCispChannels = 6;

enum eCispStatus : uint16_t { eCispDone = 0, eCispFailed = 1, eCispBadLength = 2 };

// The controller of an I2C row's bus: the configurator's channel when it
// exists, else the registered controller.
class CSMBusController;
CSMBusController* CispBusGet(uint32_t bus);

// Each handler answers the status and sets the reply length; `room` is
// what the host gave for the answer.
uint16_t CispConfigGet(uint8_t* message, uint32_t length, uint32_t room, uint32_t& replyLength);
uint16_t CispI2CRead(const char* name, uint8_t* message, uint32_t length, uint32_t room, uint32_t& replyLength);
uint16_t CispI2CWrite(const char* name, uint8_t* message, uint32_t length, uint32_t room, uint32_t& replyLength);
const char* CispCommandName(uint16_t id);

class CIspController : public CController {
public:
    static constexpr int kPriority = 56;
    static constexpr unsigned long kStackWords = 0x3800;

    CIspController(const char* name, CObject* parent, int priority, CChannelManager* io, unsigned long ioIndex,
                   CChannelManager* t2h, unsigned long t2hIndex);
    const char* CmdStringGet(uint32_t id) override { return CispCommandName(static_cast<uint16_t>(id)); }
    int CmdProcessor(void* message, uint32_t length, uint32_t& replyLength) override;

    // The power-on's configuration steps: the system configurator
    // "MSCSysConfigurator" (the board, its buses and GPIO lines, the
    // tunables), the real-time resource manager "MSCResourceMgr" and the
    // ISP engine (68 request slots, 64 on platforms 1, 2 and 245; 20
    // reserved). False when the board could not be configured.
    bool PowerOn();
    // The ISP engine's request slots on `platform` (20 of them reserved).
    static uint32_t EngineSlots(uint32_t platform);
    static constexpr uint32_t kEngineReserved = 20;

    static bool printEnabled;
};
