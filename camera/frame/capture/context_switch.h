// CCaptureContextSwitch: the two machines that move a streaming sensor
// between its contexts (normal, low light, high frame rate, quadra full
// resolution). The contexts machine decides and asks the sensor whether a
// new configuration is needed; the switch machine performs one between two
// frames: the frame after the request un-arms the interface and switches
// the configuration, the countdown's frame ends pass, and the ISP's
// "configured" (or the countdown, whichever the ISP asks to wait for)
// completes it. Both run on the side machines' registry (the filter's
// eContexts and eContextSwitch slots); what they need of the filter goes
// through the hooks.
#pragma once
#include <stdint.h>

struct sCFSMElem;

class CCaptureContextSwitch {
public:
    enum eContext : int { kNormal = 0, kLowLight = 1, kHighFps = 2, kHighFpsByExposure = 3, kQuadra = 4 };
    // The contexts machine's events and states.
    enum eContextsEvent : int {
        evLowLightOn = 0,
        evLowLightOff = 1,
        evHighFpsRequested = 2,
        evQueueEmptyToHighFps = 3,
        evHighFpsEnds = 4,
        evBackFromHighFps = 5,
        evNoSwitch = 6,
        evStop = 7,
        evHighFpsByExposure = 8,
        evQuadraOn = 9,
        evQuadraOff = 10
    };
    enum eContextsState : int {
        kCsNormal = 0,
        kCsLowLight = 1,
        kCsHighFpsByExposure = 2,
        kCsToHighFps = 3,
        kCsHighFps = 4,
        kCsFromHighFps = 5,
        kCsLowLightHighFps = 6,
        kCsQuadra = 7
    };
    // The switch machine's events and states.
    enum eSwitchEvent : int {
        evStart = 0,
        evCountdownDone = 1,
        evSwitchStop = 2,
        evIspConfigured = 3,
        evIspConfiguredWait = 4,
        evSwitchRequested = 5,
        evFrameEnd = 19
    };
    enum eSwitchState : int { kSwIdle = 0, kSwSwitching = 1, kSwIspDone = 2, kSwCountdownDone = 3, kSwPending = 4 };
    static constexpr uint16_t kNoSwitch = 0xFFFF;
    // The main machine's context-switch entry and its end.
    static constexpr int kMainSwitchBegins = 28, kMainSwitchEnds = 29;
    // The flash machine's event: the switch a flash waits for is over.
    static constexpr int kFlashSwitchDone = 14;

    struct sHooks {
        // The configuration the sensor needs from context `from` to `to`,
        // or kNoSwitch (the context then in effect in *reached).
        uint16_t (*required)(void* context, int from, int to, int* reached) = nullptr;
        // A machine's post: 0 when taken (eContexts or eContextSwitch; the
        // flash's and the main machine's by their own hooks).
        int (*post)(void* context, int machine, int event) = nullptr;
        void (*mainEvent)(void* context, int event) = nullptr;
        void (*flashEvent)(void* context, int event) = nullptr;
        // Un-arms and disables the sensor interface.
        void (*begin)(void* context) = nullptr;
        // Makes `config` the sensor's configuration while it streams.
        void (*configure)(void* context, uint16_t config) = nullptr;
        // Enables the sensor interface again.
        void (*end)(void* context) = nullptr;
        void (*executeCommands)(void* context) = nullptr;
        void* context = nullptr;
        int contextsMachine = -1, switchMachine = -1;
    };

    void HooksSet(const sHooks& h) { mHooks = h; }
    static const sCFSMElem* ContextsTable();
    static const sCFSMElem* SwitchTable();

    int From() const { return mFrom; }
    int To() const { return mTo; }
    uint32_t Countdown() const { return mCountdown; }
    // The context the frames are taken in.
    int Context() const { return mContext; }
    uint32_t Switches() const { return mSwitches; }
    // A switch was requested and has not completed or been stopped.
    bool Busy() const { return mBusy; }

    // The actions of the tables (public for them alone).
    static int Normal2LowLight(void* self);
    static int LowLight2Normal(void* self);
    static int LowLight2HighFps(void* self);
    static int LowLightHighFps2LowLight(void* self);
    static int HighFps2Normal(void* self);
    static int Normal2HighFps(void* self);
    static int AEHighFps2Normal(void* self);
    static int Normal2Quadra(void* self);
    static int Quadra2Normal(void* self);
    static int SwitchInit(void* self);
    static int SwitchFsync(void* self);
    static int SwitchCompleted(void* self);
    static int SwitchStop(void* self);
    static int ExeCmd(void* self);

private:
    // Asks the sensor; without a new configuration the reached context
    // holds (when `keepReached`) and false; else the switch is requested.
    bool Request(int from, int to, bool keepReached = true);
    void PostContexts(int event) const;
    void PostSwitch(int event) const;

    sHooks mHooks;
    int mFrom = kNormal, mTo = kNormal, mContext = kNormal;
    uint16_t mConfig = kNoSwitch;
    uint32_t mCountdown = 0, mSwitches = 0;
    bool mBusy = false;
};
