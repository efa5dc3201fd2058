// CVEKTController: the neural engine's top object, a command controller on
// "IO" that owns every other top-level object and creates them in a fixed
// order; CVektControllerKusk is this hardware generation's controller.
// The command switch runs on its task; START, STOP, RESET and the power
// events go through its state machine.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "framework/channels/channel_manager.h"
#include "framework/controller/controller.h"
#include "framework/pipes/pipe.h"

class CRPCClient;
class CPowerControlService;
class CVektHWState;
class CVektEngineExeLoop;
class CVektProgramManagerKusk;
class CVektCallManagerKusk;
class CTraceBuffer;
class CDebugUtility;
class CVektDebugEventsManager;
class CTimeProfiler;
struct sCTrevCmdProgramLoad;
class CBufferPoolDynamicManager;
class CVektSwEngineMaster;
class CDMediaBusManager;
class CVektServer;

// Valid channel indexes are 0 to 2. ChannelFsm and ChannelPipe check against this constant and not
// against the value Channels() returns.
inline constexpr uint32_t kVektChannels = 3;
inline constexpr uint32_t kVektBufferPoolsPerChannel = 20;
inline constexpr uint32_t kVektCmdLogDepth = 16;
inline constexpr uint32_t kCcmdBytes = 3168;

// Abstract, since ControllerCreate and ControllerDelete have no body here; a hardware generation
// supplies them in a derived class. The callbacks and state-machine actions are static and take a
// void*, so a plain function pointer can hold them; whoever passes that pointer must hand over the
// type the function casts back to.
class CVEKTController : public CController {
public:
    struct sChannelDescr {
        uint32_t index;
        void* fsm;
        // Back pointer to the owning controller, so that code holding just a descriptor can still
        // reach the controller's shared state.
        CVEKTController* controller;
        uint64_t spare;
        CPipe* pipe;
        volatile unsigned long* notificationSema;
    };
    struct sCmdLog {
        uint32_t id;
        uint64_t channel;
    };

    CVEKTController(const char* name, CObject* parent, int priority, unsigned long stackWords, CChannelManager* io,
                    unsigned long ioIndex, CChannelManager* t2h, unsigned long t2hIndex, CChannelManager* h2tBuf,
                    unsigned long h2tBufIndex, CChannelManager* t2hBuf, unsigned long t2hBufIndex, bool flag1,
                    bool flag2, unsigned long channels, bool flag3);
    ~CVEKTController() override;

    using CObject::Info;
    // Declaring Info here would hide the other CObject overloads of that name; the using line
    // above keeps them callable on this class.
    void Info() const override;
    void CmdInternalProcessor(uint32_t command) override;
    // The room is passed by reference, so the value the caller holds can be changed by this call;
    // read it again afterwards.
    int CmdProcessor(void* message, uint32_t length, uint32_t& room) override;
    int SignalProcessor(volatile unsigned long* sem) override;
    virtual int NotificationProcessor(uint32_t channel, const ruzMsg* message);
    // Must not be called from this class's constructor or destructor: the derived part does not
    // exist at that point, and the call would land on a pure virtual. The same holds for
    // ControllerDelete.
    virtual int ControllerCreate() = 0;
    virtual void ControllerDelete(void* controller) = 0;

    // Setup and TearDown differ just in the internal command number, 0 or 1, so code that handles
    // internal commands must keep these two values in step with them.
    void Setup() { CmdInternal(0); }
    void TearDown() { CmdInternal(1); }
    // The attribute counts the hidden this pointer as argument 1, which makes the format argument
    // 2 and the first variable argument 3. Adding a parameter before the format means raising both
    // numbers.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int propertyWrite(uint32_t property, uint32_t value);
    static void CmdQuickCallback(void* controller, int result);
    static int suspendWrapper(void* context, int event);

    // State-machine actions.
    static int PowerOnEvent(void* c);
    static int PowerOffEvent(void* c);
    // Returns 0 without touching its argument, so a table entry can name it where a transition
    // needs no work, even with a null context.
    static int NoEvent(void*) { return 0; }
    static int ChannelCmd(void* d);
    static int ChannelCmdInvalid(void* d);
    static int ChannelSetup(void* d);

    void* Fsm() const { return mFsm; }
    CBufferPoolDynamicManager* BufferManager() const { return mBufferManager; }
    // Gives null both for an index out of range and while the descriptor array is absent, so a
    // caller cannot tell the two apart. Index 2 reads the last entry; index 3 fails the first test
    // and the array is not touched.
    void* ChannelFsm(uint32_t i) const { return i < kVektChannels && mChDescr ? mChDescr[i].fsm : nullptr; }
    CPipe* ChannelPipe(uint32_t i) const { return i < kVektChannels && mChDescr ? mChDescr[i].pipe : nullptr; }
    uint32_t CommandCount() const { return mCmdCount; }
    bool PrintFlag() const { return mPrintFlag; }
    unsigned long Channels() const { return mCount; }
    void* CcmdBlock() const { return mCcmd; }
    bool Constructed() const { return mConstructed; }
    CDMediaBusManager* MediaBus() const { return mDMBus; }
    CVektServer* Server() const { return mServer; }

protected:
    // The switch's parts.
    void Ack(uint8_t* msg);
    void Answer(uint8_t* msg, uint32_t length);
    bool Precondition(bool ok, const char* text, uint8_t* msg);
    void ControllerEvent(uint8_t* msg, int event);
    void Quiesce();
    void SwitchController(uint8_t* msg, uint32_t length, uint32_t room);
    void SwitchProgram(uint8_t* msg, uint32_t length, uint32_t room);
    void PrintSections(const sCTrevCmdProgramLoad& load);
    // The camera link (camera_link.cpp).
    void CameraLinkCreate();
    void ServerCreate();
    void CameraLinkDelete();
    void MediaBusDelete();
    bool MediaBusIdle();
    void CmdPackage(uint8_t* msg, uint32_t length, bool load);
    void CmdEndpointSet2(uint8_t* msg, uint32_t length);
    void CmdEndpointUnset2(uint8_t* msg, uint32_t length);

    // Reported by Channels(), but it does not move the limit used by the channel accessors: a
    // count of 2 would still let ChannelPipe(2) read the third descriptor.
    unsigned long mCount;
    sCmdLog* mCmdLog;
    uint32_t mCmdCount;
    uint32_t mCmdLogDepth;
    bool mPrintFlag;
    uint32_t mCurId, mCurLength, mCurRoom;
    uint8_t* mCurMsg;
    // Null means no channels yet. Once set, it must point to at least kVektChannels entries,
    // because the accessors check nothing beyond that bound.
    sChannelDescr* mChDescr;
    volatile unsigned long** mSemaArray;
    void* mFsm;
    CBufferPoolDynamicManager* mBufferManager;  // on "BUF_H2T"/"BUF_T2H" while powered on
    int mControllerPriority;
    CChannelManager* mH2tBuf;
    unsigned long mH2tBufIndex;
    CChannelManager* mT2hBuf;
    unsigned long mT2hBufIndex;
    CChannelManager* mT2hMan;
    unsigned long mT2hIndex;
    void* mStreamController;
    bool mFlag1, mFlag2;
    void* mCcmd;
    CRPCClient* mRpc;
    volatile unsigned long* mRpcWaitSem;
    CPowerControlService* mPower;
    CVektHWState* mHwState;
    CVektEngineExeLoop* mExe;
    CVektProgramManagerKusk* mProgramManager;
    CVektCallManagerKusk* mCallManager;
    CTraceBuffer* mTraceBuffer;
    CDebugUtility* mDebugUtility;
    CVektDebugEventsManager* mDbgEvents;
    CTimeProfiler* mProfiler;
    // This pointer and the next two start as null through their initializers. The plain pointers
    // above have none, so the constructor has to set them before anything reads or deletes them.
    CVektSwEngineMaster* mSwEngine = nullptr;
    CDMediaBusManager* mDMBus = nullptr;
    CVektServer* mServer = nullptr;
    struct sEndpointRings {
        uint64_t readRing, readLength, writeRing, writeLength;
    } mEndpoint = {};  // what SET2 set, for its unset
    uint32_t mProgramLoaded;
    bool mEndpointSetDone, mPackageLoaded, mDummyResponse;
    bool mConstructed;
};

// Concrete form of the controller. Its constructor takes no stackWords, unlike the base, so the
// creator of the object cannot choose the task's stack size.
class CVektControllerKusk : public CVEKTController {
public:
    CVektControllerKusk(const char* name, CObject* parent, int priority, CChannelManager* io, unsigned long ioIndex,
                        CChannelManager* t2h, unsigned long t2hIndex, CChannelManager* h2tBuf,
                        unsigned long h2tBufIndex, CChannelManager* t2hBuf, unsigned long t2hBufIndex, bool flag1,
                        bool flag2, unsigned long channels, bool flag3);
    ~CVektControllerKusk() override;
    const char* CmdStringGet(uint32_t id) override;
    // Creates nothing and reports 0; ControllerDelete matches it by ignoring its pointer, so the
    // pair stays balanced.
    int ControllerCreate() override { return 0; }
    void ControllerDelete(void*) override {}
};

// The controller machine's table and the channel machines'.
extern const struct sCFSMElem kVektControllerFsm[];
// Declared without a bound, so sizeof cannot give the number of entries to users of this header.
extern const struct sCFSMElem kVektChannelFsm[];
