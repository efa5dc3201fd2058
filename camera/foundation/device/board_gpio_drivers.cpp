#include "camera/foundation/device/board_gpio_drivers.h"

#include "camera/foundation/device/board_gpio.h"
#include "ziv/thread.h"

namespace {

constexpr int64_t kSettleUs = 1000, kResetPulseUs = 50000, kOffUs = 25000;

void setAll(const int8_t* lines, size_t n) {
    for (size_t i = 0; i < n && lines[i] >= 0; ++i) BoardGpioSet(static_cast<uint32_t>(lines[i]), true);
}

}  // namespace

CGPIODriverVorodBoard::CGPIODriverVorodBoard(const char* name, CObject* parent, CSpmiController* controller,
                                             const sVorodBoardSequence& sequence)
    : CGPIODriverVorod(name, parent, controller), mSeq(sequence) {}

// Brings the chip up through its reset line unless it is already on, then
// switches the lines that follow it.
uint32_t CGPIODriverVorodBoard::Sequence(bool initialize) {
    const int8_t* after = initialize ? mSeq.initAfter : mSeq.resetAfter;
    uint32_t st;
    if (mSeq.resetAlways) {
        int8_t last = -1;
        for (int8_t l : mSeq.resetLines)
            if (l >= 0) last = l;
        if (initialize && last >= 0) {
            BoardGpioSet(static_cast<uint32_t>(last), false);
            ZIV_scheduler_pause(kResetPulseUs);
            BoardGpioSet(static_cast<uint32_t>(last), true);
            st = CGPIODriverVorod::Initialize();
        } else {
            setAll(mSeq.resetLines, sizeof mSeq.resetLines);
            st = CGPIODriverVorod::Reset(false);
        }
    } else {
        const bool on = IsPoweredOn();
        if (!on) setAll(mSeq.resetLines, sizeof mSeq.resetLines);
        st = initialize ? CGPIODriverVorod::Initialize(on) : CGPIODriverVorod::Reset(on);
    }
    setAll(after, 5);
    if (mSeq.pauseAfter && after[0] >= 0) ZIV_scheduler_pause(kSettleUs);
    return st;
}

uint32_t CGPIODriverVorodBoard::Reset() { return Sequence(false); }
uint32_t CGPIODriverVorodBoard::Initialize() { return Sequence(true); }

uint32_t CGPIODriverVorodBoard::DeInitialize() {
    const uint32_t st = CGPIODriverVorod::DeInitialize();
    if (mSeq.offLine >= 0) {
        BoardGpioSet(static_cast<uint32_t>(mSeq.offLine), false);
        ZIV_scheduler_pause(kOffUs);
    }
    return st;
}

namespace {
// resetLines, resetAfter, initAfter, pause, offLine, resetAlways
constexpr sVorodBoardSequence kKaltro1 = {{0, 3, -1}, {19, -1}, {19, -1}, false, 3, true};
constexpr sVorodBoardSequence kKaltro2 = {{1, 4, -1}, {-1}, {-1}, false, 4, true};
constexpr sVorodBoardSequence kY61APmu1 = {{1, -1}, {15, 24, 31, 22, -1}, {15, 24, 31, 22, -1}, true, 1, false};
constexpr sVorodBoardSequence kY62APmu2 = {{1, -1}, {-1}, {-1}, false, -1, false};
constexpr sVorodBoardSequence kY62BPmu1 = {{2, -1}, {17, 26, 33, 24, -1}, {17, 26, 33, 24, -1}, true, 2, false};
constexpr sVorodBoardSequence kY62BPmu2 = {{3, -1}, {50, 43, -1}, {50, -1}, true, -1, false};
constexpr sVorodBoardSequence kY63BPmu1 = {{2, -1}, {15, 24, 31, 22, -1}, {15, 24, 31, 22, -1}, true, 2, false};
constexpr sVorodBoardSequence kY63BPmu2 = {{2, -1}, {44, 51, 43, -1}, {44, 51, 43, -1}, true, -1, false};
constexpr sVorodBoardSequence kK9xPmu1 = {{2, 3, -1}, {25, 18, 20, -1}, {25, 18, 20, -1}, true, 2, false};
constexpr sVorodBoardSequence kK9xPmu2 = {{3, -1}, {49, -1}, {49, -1}, true, -1, false};
}  // namespace

#define ZIV_VOROD_BOARD_DEFINE(NAME, SEQ)                                      \
    NAME* NAME::instance = nullptr;                                            \
    NAME::NAME(const char* name, CObject* parent, CSpmiController* controller) \
        : CGPIODriverVorodBoard(name, parent, controller, SEQ) {               \
        instance = this;                                                       \
    }                                                                          \
    NAME::~NAME() {                                                            \
        if (instance == this) instance = nullptr;                              \
    }
ZIV_VOROD_BOARD_DEFINE(CGPIODriverVorodPMUKaltro1, kKaltro1)
ZIV_VOROD_BOARD_DEFINE(CGPIODriverVorodPMUKaltro2, kKaltro2)
ZIV_VOROD_BOARD_DEFINE(CGPIODriverY61AVorodPMU1, kY61APmu1)
ZIV_VOROD_BOARD_DEFINE(CGPIODriverY62AVorodPMU1, kY61APmu1)
ZIV_VOROD_BOARD_DEFINE(CGPIODriverY62AVorodPMU2, kY62APmu2)
ZIV_VOROD_BOARD_DEFINE(CGPIODriverY62BVorodPMU1, kY62BPmu1)
ZIV_VOROD_BOARD_DEFINE(CGPIODriverY62BVorodPMU2, kY62BPmu2)
ZIV_VOROD_BOARD_DEFINE(CGPIODriverY63BVorodPMU1, kY63BPmu1)
ZIV_VOROD_BOARD_DEFINE(CGPIODriverY63BVorodPMU2, kY63BPmu2)
ZIV_VOROD_BOARD_DEFINE(CGPIODriverK9xVorodPMU1, kK9xPmu1)
ZIV_VOROD_BOARD_DEFINE(CGPIODriverK9xVorodPMU2, kK9xPmu2)
#undef ZIV_VOROD_BOARD_DEFINE

#define ZIV_EXPANDER_BOARD_DEFINE(NAME, CHIP)                                                        \
    NAME* NAME::instance = nullptr;                                                                  \
    NAME::NAME(const char* name, CObject* parent, CSMBusController* bus) : CHIP(name, parent, bus) { \
        instance = this;                                                                             \
    }                                                                                                \
    NAME::~NAME() {                                                                                  \
        if (instance == this) instance = nullptr;                                                    \
    }
ZIV_EXPANDER_BOARD_DEFINE(CGPIODriverK704, CGPIODriverNCP6904)
ZIV_EXPANDER_BOARD_DEFINE(CGPIODriverK86x, CGPIODriverSN657098)
ZIV_EXPANDER_BOARD_DEFINE(CGPIODriverU6642, CGPIODriverSN657098)
#undef ZIV_EXPANDER_BOARD_DEFINE
