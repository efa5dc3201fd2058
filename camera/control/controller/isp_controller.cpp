/*
 * Takes each host command from the "IO" channel, picks a route for it and writes the answer into
 * the same message buffer the request came in. CmdProcessor records the request in mCurrent, then
 * hands it to a controller handler, to the stream controller directly, or to one or more channels.
 * Handlers return a status and adjust the reply length; a special status says that a callback has
 * already posted the answer. The stream controller and its buffer pools exist only between
 * power-on and power-off, so code that uses mMsc has to allow for null.
 */
#include "camera/control/controller/isp_controller.h"

#include <stdio.h>
#include <string.h>

#include "camera/control/controller/cmd_names.h"
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/backchannel/trace_point.h"

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/pools/dynamic_pool_manager.h"
#include "framework/log/logger.h"
#include "framework/timer/timer_manager.h"
#include "ziv/thread.h"

// Static because the free I2C handlers read it too, without having a controller object.
bool CIspController::printEnabled = false;

namespace {

constexpr uint32_t kHeader = kCispHeaderBytes;
// Byte offsets in the I2C message. The last field starts at 28 and takes 4 bytes, so a whole
// request ends at 32, which is kCispI2CBytes.
constexpr uint32_t kBusAt = 8, kDeviceAt = 12, kSubAt = 16, kSubLengthAt = 20, kDataAt = 24, kDataLengthAt = 28;
constexpr uint32_t kMaxBytes = 4;  // sub-address and data travel in one 32-bit word
constexpr uint32_t kBuses = 16;

// Assembled byte by byte, so the message needs no alignment. The top byte is cast before its
// shift, since a value of 0x80 or more shifted by 24 does not fit a signed int.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The low `n` bytes of `v`, most significant first.
void bigEndian(uint32_t v, uint32_t n, uint8_t* out) {
    // For v = 0x1234 and n = 2 the shifts are 8 and 0, giving 12 34. With n = 0 nothing is
    // written. n must not exceed 4, or the shift would pass the width of the word; i2cCheck
    // ensures that before either bus command gets here.
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// The field order matters: i2cRequest fills the struct by position, not by name.
struct sI2CRequest {
    uint32_t bus, device, sub, subLength, data, dataLength;
};

// Reads up to byte 32 without a check, so callers test the length first. Only the low 16 bits of
// the device word are used, the width the bus calls take.
sI2CRequest i2cRequest(const uint8_t* m) {
    return {get32(m + kBusAt),       get16(m + kDeviceAt), get32(m + kSubAt),
            get32(m + kSubLengthAt), get32(m + kDataAt),   get32(m + kDataLengthAt)};
}

// The checks both bus commands share; 0xFFFF when the request may go on.
uint16_t i2cCheck(const sI2CRequest& r, uint32_t length, uint32_t room, CSMBusController** controller) {
    // Both sizes must hold the full record, because the answer goes back in the request's own
    // buffer and a read stores its data at bytes 24 to 27.
    if (length < kCispI2CBytes || room < kCispI2CBytes) return eCispBadLength;
    // Longer than the 32-bit word they travel in: refused before any bus traffic.
    if (r.subLength > kMaxBytes || r.dataLength > kMaxBytes) return eCispBadLength;
    // Tested before the lookup, so no bus number above 15 reaches CispBusGet.
    if (r.bus >= kBuses) {
        CLogger::Print("invalid I2C: [0, %d]\n", static_cast<int>(kBuses - 1));
        return eCispFailed;
    }
    *controller = CispBusGet(r.bus);
    if (!*controller) {
        CLogger::Print("SMB controller %zu does not exisit!\n", static_cast<size_t>(r.bus));
        return eCispFailed;
    }
    // Not a status for the host: both callers compare with this value and go on to the transfer
    // when they see it.
    return 0xFFFF;
}

// The command trace record: class 8, kind 9, the id and the thread.
constexpr uint32_t kTraceClassController = 8, kTraceKindCommand = 9;
uint32_t currentThread() { return static_cast<uint32_t>(ZIV_thread_get_current_id()); }

// Bus result 0 is done, 1 is a bad length, and every other value is a plain failure.
uint16_t busStatus(uint32_t result) { return result == 0 ? eCispDone : result == 1 ? eCispBadLength : eCispFailed; }

}  // namespace

CSMBusController* CispBusGet(uint32_t bus) {
    // Once a configurator exists its answer is final: a null from it is returned as it is, without
    // trying the registered controllers.
    if (CSystemConfigurator::instance) return CSystemConfigurator::instance->SMBInstanceGet(bus);
    return SMBusInstanceGet(bus);
}

const char* CispCmdStringGet(uint32_t id) {
    const char* name = GetString_eCIspCmdID(id);
    return name ? name : "UNKNOWN ID";
}

uint16_t CispConfigGet(uint8_t* m, uint32_t, uint32_t room, uint32_t& replyLength) {
    // Only the room is tested, since the request carries no input that is read here. The writes
    // below run from byte 8 up to byte 28, exactly the size asked for.
    if (room < kCispConfigGetBytes) return eCispBadLength;
    CConfigDrv* drv = CConfigDrv::Instance(nullptr);
    // A missing driver is no error: the frequency is reported as 0 and the command still succeeds.
    put32(m + 8, drv ? drv->IspTimestampFrequency() : 0);
    put32(m + 12, kCispChannels);
    // A 64-bit field, low word first, covering bytes 16 to 23; the next field therefore starts at
    // 24.
    put64(m + 16, 10);
    put32(m + 24, 1);
    replyLength = kCispConfigGetBytes;
    return eCispDone;
}

uint16_t CispI2CRead(const char* name, uint8_t* m, uint32_t length, uint32_t room, uint32_t& replyLength) {
    // Set before the checks, so a refused request is also answered with the full room.
    replyLength = room;
    // A message that is too short is not parsed. The zeroed request only stands in until i2cCheck
    // refuses it by its length.
    const sI2CRequest r = length >= kCispI2CBytes ? i2cRequest(m) : sI2CRequest{};
    CSMBusController* smb = nullptr;
    const uint16_t check = i2cCheck(r, length, room, &smb);
    if (check != 0xFFFF) return check;
    uint8_t sub[kMaxBytes] = {}, buffer[kMaxBytes] = {};
    bigEndian(r.sub, r.subLength, sub);
    const uint32_t result =
        smb->Read(static_cast<uint16_t>(r.device), sub, r.subLength, buffer, r.dataLength, kSMBDefaultTimeout);
    // The first byte read lands in the top bits whatever the length: a two-byte read of AB CD
    // gives 0xABCD0000. The all-ones value after a failure is only for the log line.
    const uint32_t data = result == 0
                              ? static_cast<uint32_t>(buffer[0]) << 24 | buffer[1] << 16 | buffer[2] << 8 | buffer[3]
                              : 0xFFFFFFFFu;
    // After a failed transfer the data word in the message keeps what the host sent.
    if (result == 0) put32(m + kDataAt, data);
    if (CIspController::printEnabled)
        CLogger::Print("[%s] I2C BUS = 0x%x I2C read %s addr %#x subAddr %#x subAddrLen %u dataLen %u data 0x%08x\n",
                       name, r.bus, result == 0 ? "done" : "failed", r.device, r.sub, r.subLength, r.dataLength, data);
    return busStatus(result);
}

uint16_t CispI2CWrite(const char* name, uint8_t* m, uint32_t length, uint32_t room, uint32_t& replyLength,
                      CDSControllerBase* msc) {
    replyLength = room;
    const sI2CRequest r = length >= kCispI2CBytes ? i2cRequest(m) : sI2CRequest{};
    if (CIspController::printEnabled && length >= kCispI2CBytes)
        CLogger::Print("[%s] I2C BUS = 0x%x I2C write addr %#x subAddr %#x subAddrLen %u data %#x dataLen %u\n", name,
                       r.bus, r.device, r.sub, r.subLength, r.data, r.dataLength);
    // A device that guards its bus (the projector's chip while its use is
    // denied) keeps the host's write off it.
    if (msc && length >= kCispI2CBytes && room >= kCispI2CBytes && r.bus < kBuses && r.subLength <= kMaxBytes &&
        r.dataLength <= kMaxBytes) {
        // Starts as denied, and a check that fails counts as a denial too, so the write needs both
        // a result of 0 and an explicit yes.
        bool allowed = false;
        const int res = msc->DevBusAccessAllowed(r.bus, r.device, &allowed);
        if (res != 0 || !allowed) {
            CLogger::Print("I2C access to (%lu %02x) %s\n", static_cast<unsigned long>(r.bus), r.device,
                           res != 0 ? "check failed" : "not allowed");
            return eCispFailed;
        }
    }
    CSMBusController* smb = nullptr;
    const uint16_t check = i2cCheck(r, length, room, &smb);
    if (check != 0xFFFF) return check;
    uint8_t sub[kMaxBytes] = {}, data[kMaxBytes] = {};
    bigEndian(r.sub, r.subLength, sub);
    // The low dataLength bytes go out, most significant first: data 0x1234 with length 2 is sent
    // as 12 34.
    bigEndian(r.data, r.dataLength, data);
    return busStatus(
        smb->Write(static_cast<uint16_t>(r.device), sub, r.subLength, data, r.dataLength, kSMBDefaultTimeout));
}

// The base class gets null for its host-bound channel, so answers leave only through Post. The
// stream controller and pool manager are not made here but in configure, at power-on.
CIspController::CIspController(const char* name, CObject* parent, int priority, CChannelManager* io,
                               unsigned long ioIndex, CChannelManager* t2h, unsigned long t2hIndex, sChannelRef bufH2T,
                               sChannelRef bufT2H)
    : CController(name, parent, priority, false, io, ioIndex, nullptr, 0),
      mPriority(priority),
      mBufH2T(bufH2T),
      mBufT2H(bufT2H) {
    // The flag is shared by the whole class, so constructing a controller turns printing off
    // everywhere.
    printEnabled = false;
    watchdogCreate();
    char fsmName[kObjectNameBytes];
    snprintf(fsmName, sizeof fsmName, "%sFSM", name);
    mProfiler = ISPCTimeProfiler("TimeProfiler", this, kProfileEntries);
    if (mProfiler) mProfiler->ProfilingBegin();
    IspTracePoint(ktrace::kProfileStart);
    // The back channel owns "IO_T2H"; the framework controller serves "IO" only.
    mRpc = new CRPCClient("RPCDaemon", this, priority, t2h, t2hIndex, kRpcDebugLevel);
    // Without a state machine service mFsm stays null; PowerOn and PowerOff then call configure
    // and unconfigure directly.
    if (CFSM::instance) mFsm = CFSM::instance->Create(kMainTable, fsmName, this, eStateOff, kQueue, 0, 0);
    channelsCreate();
    workersCreate();
}

CIspController::~CIspController() {
    EndTask();  // a command's tail may still be running after its answer
    // Must come before the machine is deleted at the end, because power-off is posted to that
    // machine as an event.
    PowerOff();
    watchdogDelete();
    workersDelete();
    delete mRpc;
    delete mProfiler;
    channelsDelete();
    if (mFsm && CFSM::instance) CFSM::instance->Delete(mFsm);
}

// -1 lies outside the eState values, so a missing machine cannot be mistaken for the off state.
int CIspController::State() const { return mFsm && CFSM::instance ? CFSM::instance->Get(mFsm) : -1; }

// With a machine, the result is mConfigured as it stands when the post returns; without one, it is
// configure's own result.
bool CIspController::PowerOn() {
    if (!mFsm) return configure();
    CFSM::instance->PostCallback(mFsm, eEventPowerOn, nullptr);
    return mConfigured;
}

void CIspController::PowerOff() {
    if (!mFsm) return unconfigure();
    if (CFSM::instance) CFSM::instance->PostCallback(mFsm, eEventPowerOff, nullptr);
}

// The buffer-pool manager "<name>PoolMan" and the stream controller "MSC",
// which makes the system configurator, the resource manager and the ISP
// engine.
bool CIspController::configure() {
    char n[kObjectNameBytes];
    mPoolManager = new CBufferPoolDynamicManagerSynch(NameAppend(n, "PoolMan"), this, mPriority - kPoolManagerBelow,
                                                      mBufH2T.manager, mBufH2T.index, mBufT2H.manager, mBufT2H.index,
                                                      kPoolsPerChannel * kCispChannels, false);
    CispTracePoint(ktrace::kDynpoolCreated);
    mMsc = CDSControllerRidez::ControllerCreate("MSC", this, mPriority - kStreamControllerBelow, false, mPoolManager,
                                                kCispChannels, printEnabled, false);
    if (mPoolManager) mPoolManager->InstallCallback(&CDSControllerBase::BuffersToHost, mMsc);
    // False both when no stream controller was made and when it exists but reports that it is not
    // configured.
    return mMsc && mMsc->Configured();
}

// Reverse order of configure: the stream controller was given the pool manager, so it goes first.
// Clearing the pointers makes a second call harmless and lets handlers see that there is no stream
// controller.
void CIspController::unconfigure() {
    delete mMsc;
    mMsc = nullptr;
    delete mPoolManager;
    mPoolManager = nullptr;
}

// Unlike the free CispCmdStringGet, this one also logs an id without a name, if the debug level
// allows errors.
const char* CIspController::CmdStringGet(uint32_t id) {
    const char* name = GetString_eCIspCmdID(id);
    if (name) return name;
    if (DbgLevel() >= kDbgLevelError) CLogger::Print("ID 0x%x not supported!\n", id);
    return "UNKNOWN ID";
}

void CIspController::Info() const {
    CController::Info();
    const RuzOutputter out = Out();
    out("  Streams = %d\n", static_cast<int>(kCispChannels));
    out("  Controller = %p\n", static_cast<void*>(mMsc));
    mCmdLog.Print(out, CispCmdStringGet);
    if (mMsc) mMsc->Info(out);  // its lines go where the controller's go
}

// Every request is answered here, once, by Post: the framework never sends
// a reply of its own, so the ring keeps one answer per request in order.
int CIspController::CmdProcessor(void* message, uint32_t length, uint32_t& replyLength) {
    auto* m = static_cast<uint8_t*>(message);
    // On entry replyLength is the room the host gave. It is zeroed at once and stays zero, which
    // tells the framework that it has nothing to send.
    const uint32_t room = replyLength;
    replyLength = 0;
    // The id is read from the header and the status is written into it, so it must fit both the
    // request and the answer.
    if (length < kHeader || room < kHeader) {
        Post(m, 0);  // no room for a status: answered with nothing
        return 0;
    }
    // Kept in a member because reply needs the message and its room after the handler has
    // returned.
    mCurrent = {get16(m + kCispIdAt), length, room, m};
    mCmdLog.Issue(mCurrent.id);
    put16(m + kCispStatusAt, eCispDone);
    // A request too short for a channel word is routed with 0; channelCommand tests the length
    // again before it trusts the word.
    const uint32_t word = length >= kCispChannelWordEnd ? get32(m + kCispChannelWordAt) : 0;
    if (mProfiler) {
        const char* mark = GetString_eCIspCmdID(mCurrent.id);
        mProfiler->Profiling(mark ? mark : "UNKNOWN_COMMAND");
    }
    if (mRpc) mRpc->TracePost2Host(kTraceClassController, kTraceKindCommand, mCurrent.id, currentThread());
    if (printEnabled && !ownCmdLine(mCurrent.id))
        CLogger::Print("[%s] CMD = %#04x [%s]\n", Name(), mCurrent.id, CmdStringGet(mCurrent.id));
    // Handlers start from the full room and change it only when their answer has another length.
    uint32_t answer = room;
    uint16_t status = eCispFailed;
    switch (CispRouteGet(mCurrent.id, word)) {
        case eCispRouteController:
            status = controllerCommand(mCurrent, answer);
            // One past the last channel number, which marks the log entry as belonging to no
            // single channel.
            mCmdLog.ChannelSet(kCispChannels);
            break;
        case eCispRouteBusDirect: status = busDirect(mCurrent, answer); break;
        case eCispRouteChannel: status = channelCommand(mCurrent, answer); break;
    }
    // With this marker the callback has already posted; replying again would put two answers in
    // the ring for one request.
    if (status != kAnsweredByCallback) reply(status, answer);
    return 0;
}

// The rows that print a CMD line of their own: PRINT_ENABLE only once
// printing is on, the back channel's switches with their value.
bool CIspController::ownCmdLine(uint16_t id) {
    // True suppresses the general CMD line in CmdProcessor, so a row listed here must print its
    // own. The id range covers 0x000A to 0x000E and leaves out 0x000F.
    return id == kCispCmdPrintEnable || id == kCispCmdRpcEnable || id == kCispCmdTraceEnable ||
           (id >= kCispCmdDmaInfoShow && id <= kCispCmdFwRunMode) || id == kCispCmdPowerDown || id == kCispCmdSuspend ||
           id == kCispCmdPreviewFrameRate || id == kCispCmdPowerDeviceOn || id == kCispCmdPowerDeviceOff ||
           id == kCispCmdStatsMasterSet || id == kCispCmdIspClockSet || id == kCispCmdSpmiRead ||
           id == kCispCmdSpmiWrite || id == kCispCmdDsIdClrBase || id == kCispCmdMultiCamSessionCreate ||
           id == kCispCmdMultiCamSessionDestroy || id == kCispCmdMultiCamSessionStatus || id == kCispCmdMultiCamZoom ||
           id == kCispCmdMcFirst || id == kCispCmdMcRateSet || id == kCispCmdMcRateGet;
}

uint16_t CIspController::controllerCommand(const sCommand& c, uint32_t& replyLength) {
    // The "..." labels are a GNU extension and take in both ends: 0x3200 to 0x3205 all go to
    // spmiCommand. An id added inside a range cannot have a case of its own, as duplicate labels
    // do not compile. Ids without a row fall to systemCommand.
    switch (c.id) {
        case kCispCmdStart:
        case kCispCmdStop: return startStop(c, replyLength);
        case kCispCmdReset: return controllerEvent(eEventReset, replyLength);
        case kCispCmdConfigGet: return CispConfigGet(c.message, c.length, c.replyLength, replyLength);
        case kCispCmdPrintEnable: return printEnable(c, replyLength);
        case kCispCmdBuildInfo: return buildInfo(c, replyLength);
        case kCispCmdTimeProfileStart:
        case kCispCmdTimeProfileStop:
        case kCispCmdTimeProfileShow: return timeProfile(c);
        case kCispCmdRpcEnable: return rpcEnable(c, replyLength);
        case kCispCmdSetIspPmuBase: return pmuBase(c, replyLength);
        case kCispCmdTraceEnable: return traceEnable(c, replyLength);
        case kCispCmdI2CRead: return CispI2CRead(Name(), c.message, c.length, c.replyLength, replyLength);
        case kCispCmdI2CWrite: return CispI2CWrite(Name(), c.message, c.length, c.replyLength, replyLength, mMsc);
        case kCispCmdMcFirst ... kCispCmdMcLast: return motionCommand(c, replyLength);
        case kCispCmdIpcEndpointSet ... kCispCmdIpcEndpointUnset2: return ipcEndpoint(c, replyLength);
        case kCispCmdSpmiRead ... kCispCmdDsIdClrBcBase: return spmiCommand(c, replyLength);
        case kCispCmdMultiCamSessionCreate:
        case kCispCmdMultiCamSessionDestroy:
        case kCispCmdMultiCamZoom:
        case kCispCmdMultiCamSessionStatus: return sessionCommand(c, replyLength);
        default: return systemCommand(c, replyLength);
    }
}

// A request naming no channel, or more than a command may address, is
// answered (status 2, or 1) rather than dropped: an unanswered request
// would shift every later reply into the wrong ring entry.
uint16_t CIspController::channelCommand(const sCommand& c, uint32_t& replyLength) {
    if (c.length < kCispChannelWordEnd) {
        CLogger::Print("[%s] CMD = %#04x: no channel word in %u bytes\n", Name(), c.id, c.length);
        return eCispBadLength;
    }
    const uint32_t word = get32(c.message + kCispChannelWordAt);
    mCmdLog.ChannelSet(word);
    CCispChannelList list;
    // The stream controller may turn one word into several channels. Before power-on there is
    // none, and the free check decides from the id and the word.
    const uint32_t n =
        mMsc ? mMsc->MultiChannelCommandCheck(c.message, c.length, list) : CispSingleChannelCheck(c.id, word, list);
    if (n == 0) return eCispNotAccepted;
    if (list.Overflowed()) {
        CLogger::Print("[%s] CMD = %#04x: more than %u channels addressed, refused\n", Name(), c.id,
                       CCispChannelList::kMax);
        return eCispFailed;
    }
    if (list.Count() == 1) {
        // Only the low 16 bits become the channel number; the upper half of the word reaches the
        // handler as the host sent it.
        put16(c.message + kCispChannelWordAt, static_cast<uint16_t>(list[0]));
        return routeToChannel(c, list[0], replyLength);
    }
    return multiChannelCommand(c, word, list, replyLength);
}

// Each listed channel in turn, the channel number in bits 0-15 of the
// word; only the last one's answer goes to the host, and a stop is
// answered once, after the post-processing: failed when any channel's
// stop failed, else with the last one's status.
uint16_t CIspController::multiChannelCommand(const sCommand& c, uint32_t word, CCispChannelList& list,
                                             uint32_t& replyLength) {
    const double began = IspSeconds();
    if (printEnabled)
        CLogger::Print("[%s: %.6f] CH = 0x%x CMD = %#04x for multichannels [%s]\n", Name(), began, word, c.id,
                       CispCmdStringGet(c.id));
    mMsc->MultiChannelsCommandPreprocess(c.message, list);
    const bool stop = c.id == kChStopId;
    // routeToChannel may change replyLength, so each channel gets the original room back before
    // its turn.
    const uint32_t room = replyLength;
    uint16_t status = eCispDone;
    bool failed = false;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const bool last = i + 1 == list.Count();
        put16(c.message + kCispChannelWordAt, static_cast<uint16_t>(list[i]));
        replyLength = room;
        // Tells the channel callback to keep its status rather than post it. With three channels,
        // an ordinary command holds the first two and lets the third answer; a stop holds all
        // three.
        mHoldReply = stop || !last;
        status = routeToChannel(c, list[i], replyLength);
        // A held callback left its status in mHeldStatus, which replaces the marker here. When the
        // last channel was not held, the marker stays and keeps CmdProcessor from answering again.
        if (status == kAnsweredByCallback && mHoldReply) status = mHeldStatus;
        failed = failed || status == eCispFailed;
    }
    // Must be cleared before the next command, or its callback would keep the answer and the host
    // would never get it.
    mHoldReply = false;
    mMsc->MultiChannelsCommandPostprocess(c.message, list);
    if (printEnabled)
        CLogger::Print("[%s]Multi-Channels: CH = 0x%x CMD %s takes total %.4fms\n", Name(), word,
                       CispCmdStringGet(c.id), (IspSeconds() - began) * 1000.0);
    // Other commands return the last channel's status even if an earlier one failed. For a stop
    // with results failed, done, done the host gets failed.
    if (!stop) return status;
    return failed ? static_cast<uint16_t>(eCispFailed) : status;
}

// A channel bus command past the channel count: the stream controller runs
// it at once, outside any channel's machine (and gives its own refusal).
uint16_t CIspController::busDirect(const sCommand& c, uint32_t& replyLength) {
    CDSControllerRidez* msc = mMsc;
    if (!msc) return notBuilt(c.id, replyLength);
    uint16_t word = eCispDone;
    replyLength = c.replyLength;
    const int r = msc->ChannelCommand(c.message, c.length, replyLength, word, false);
    // The status comes from the call's result alone. Here 1 means not accepted, unlike in
    // busStatus, where 1 is a bad length.
    return r == 0 ? eCispDone : r == 1 ? eCispNotAccepted : eCispFailed;
}

// Leaves replyLength alone, so the refusal goes out with the length the caller had set.
uint16_t CIspController::notBuilt(uint16_t id, uint32_t& replyLength) const {
    notBuiltLine(id);
    return eCispFailed;
}

void CIspController::notBuiltLine(uint16_t id) const {
    CLogger::Print("[%s] CMD = %#04x [%s] not built yet\n", Name(), id, CispCmdStringGet(id));
}

void CIspController::reply(uint16_t status, uint32_t replyLength) {
    if (replyLength > mCurrent.replyLength) replyLength = mCurrent.replyLength;  // never past the host's room
    // Written last, over the "done" that CmdProcessor put there before the handler ran. It always
    // fits, because requests without room for a header never get this far.
    put16(mCurrent.message + kCispStatusAt, status);
    Post(mCurrent.message, replyLength);
}
