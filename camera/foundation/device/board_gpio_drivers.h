// The boards' GPIO driver classes: one bridge-chip class per board and
// chip, which brings its chip up through the board's reset line (unless the
// chip is already on) and switches the board lines that must follow, and
// the single-camera boards' expanders. Each class is a singleton: the
// constructor stores `instance`, the destructor clears it; `Instance()`
// answers it (the GPIO map's getters).
#pragma once
#include <stdint.h>

#include "camera/foundation/device/gpio_driver_vorod.h"
#include "camera/foundation/device/gpio_drivers.h"

// A board's bring-up sequence of one bridge chip, by GPIO map index (-1
// ends a list). `resetAlways`: the chip is brought up through its reset
// line whatever its state (with a 50,000 us low pulse on initialisation).
struct sVorodBoardSequence {
    int8_t resetLines[3];  // driven high before the chip's reset (unless it is on)
    int8_t resetAfter[5];  // driven high after the reset
    int8_t initAfter[5];   // driven high after initialisation
    bool pauseAfter;       // 1,000 us after those lines
    int8_t offLine;        // driven low at de-initialisation (then 25,000 us), -1 none
    bool resetAlways;
};

class CGPIODriverVorodBoard : public CGPIODriverVorod {
public:
    uint32_t Reset() override;
    uint32_t Initialize() override;
    using CGPIODriverVorod::Initialize;
    uint32_t DeInitialize() override;

protected:
    CGPIODriverVorodBoard(const char* name, CObject* parent, CSpmiController* controller,
                          const sVorodBoardSequence& sequence);

private:
    uint32_t Sequence(bool initialize);
    const sVorodBoardSequence& mSeq;
};

#define ZIV_VOROD_BOARD_CLASS(NAME)                                           \
    class NAME : public CGPIODriverVorodBoard {                               \
    public:                                                                   \
        NAME(const char* name, CObject* parent, CSpmiController* controller); \
        ~NAME() override;                                                     \
        static NAME* Instance() { return instance; }                          \
        static NAME* instance;                                                \
    }
ZIV_VOROD_BOARD_CLASS(CGPIODriverVorodPMUKaltro1);
ZIV_VOROD_BOARD_CLASS(CGPIODriverVorodPMUKaltro2);
ZIV_VOROD_BOARD_CLASS(CGPIODriverY61AVorodPMU1);
ZIV_VOROD_BOARD_CLASS(CGPIODriverY62AVorodPMU1);
ZIV_VOROD_BOARD_CLASS(CGPIODriverY62AVorodPMU2);
ZIV_VOROD_BOARD_CLASS(CGPIODriverY62BVorodPMU1);
ZIV_VOROD_BOARD_CLASS(CGPIODriverY62BVorodPMU2);
ZIV_VOROD_BOARD_CLASS(CGPIODriverY63BVorodPMU1);
ZIV_VOROD_BOARD_CLASS(CGPIODriverY63BVorodPMU2);
ZIV_VOROD_BOARD_CLASS(CGPIODriverK9xVorodPMU1);
ZIV_VOROD_BOARD_CLASS(CGPIODriverK9xVorodPMU2);
#undef ZIV_VOROD_BOARD_CLASS

// The single-camera boards' expanders ("GPIODrvPMU" on SMBus controller 2).
#define ZIV_EXPANDER_BOARD_CLASS(NAME, CHIP)                            \
    class NAME : public CHIP {                                          \
    public:                                                             \
        NAME(const char* name, CObject* parent, CSMBusController* bus); \
        ~NAME() override;                                               \
        using CHIP::Reset;                                              \
        uint32_t Reset() override { return CHIP::Reset(); }             \
        uint32_t Initialize() override { return Initialize(false); }    \
        using CHIP::Initialize;                                         \
        static NAME* Instance() { return instance; }                    \
        static NAME* instance;                                          \
    }
ZIV_EXPANDER_BOARD_CLASS(CGPIODriverK704, CGPIODriverNCP6904);
ZIV_EXPANDER_BOARD_CLASS(CGPIODriverK86x, CGPIODriverSN657098);
ZIV_EXPANDER_BOARD_CLASS(CGPIODriverU6642, CGPIODriverSN657098);
#undef ZIV_EXPANDER_BOARD_CLASS
