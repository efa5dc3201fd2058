// The boards' power supplies: one CPowerSupply subclass per board, made
// by the board's connectivity table (PowerDiscover) with a fixed object
// name. What differs per board is data (channel count, rail masks, rail
// token lists, the power-up steps, the lines forced off at shut-down) plus
// a few answers: the adjustable outputs (actuator supply, second analog
// supply, the bias DAC's two outputs), the measurement reads and the bias
// DAC's health check. The common board behaviour lives in
// CPowerSupplyBoard; each board class only names its board.
//
// Power-up (CmdInit) runs on the supply's task: trace 439, the board's
// steps on GPIO map entries (a step whose entry or driver is missing is
// logged and skipped, never stopping the sequence), the bias DAC step on
// the boards that carry one, trace 440.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/power_supply.h"

class CCD3710;
class CGPIODriver;
struct sBoardPower;

class CPowerSupplyBoard : public CPowerSupply {
public:
    static constexpr float kVnegDefault = -19750.0f, kVposDefault = 6800.0f;
    static constexpr uint32_t kDacFault = 0x80000;

    ~CPowerSupplyBoard() override;
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override;
    void CmdInit(bool reinit) override;
    void CmdDeInit() override;
    uint32_t CmdTurnOnDevicePower(unsigned int bits) override;
    uint32_t CmdTurnOffDevicePower(unsigned int bits) override;
    uint32_t ConvertPowerRailBitfields(unsigned long channel, ePowerRail rail) override;
    void WaitTaskReady() override;
    uint32_t MeasurementsReadGet(sPowerSupplyMeasurements* m) override;
    uint32_t MiscOutputSet(ePowerOutputSrc src, float value, int flag, unsigned long channel) override;
    uint32_t MiscOutputParamGet(ePowerOutputParam param, unsigned int* out) override;
    uint32_t ManualConversionRead(uint16_t regOffset, uint16_t index) override;
    uint32_t GetPowerRail(unsigned long channel, ePowerRail rail, void** descr) override;
    uint32_t ValidateConfig() override;
    void ForceTurnOnPowerRail(bool on, const sPowerRailDescr* descr) override;

    CCD3710* BiasDac() const { return mDac; }

protected:
    CPowerSupplyBoard(const char* name, CObject* parent, const sBoardPower& board);

private:
    void RunSteps(const struct sPowerStep* steps);
    bool Step(const struct sPowerStep& s);
    void BoardSteps();
    void BiasDacStep(bool reinit);
    uint32_t SetEntryVoltage(uint32_t index, int mV, const char* op, bool* missing);
    CGPIODriver* EntryDriver(uint32_t index, uint16_t* line) const;
    uint32_t DacCheck();
    uint32_t Y63BCurrentSense();
    uint32_t NotSupportedLine(const char* op, int line);
    uint32_t KaltroDevicePower(unsigned int bits, bool on);

    const sBoardPower& mBoard;
    CCD3710* mDac;
    float mVneg, mVpos;
};

#define ZIV_POWER_BOARD_CLASS(NAME)              \
    class NAME : public CPowerSupplyBoard {      \
    public:                                      \
        NAME(const char* name, CObject* parent); \
    }
ZIV_POWER_BOARD_CLASS(CPowerSupplyKaltro);
ZIV_POWER_BOARD_CLASS(CPowerSupplyK704);
ZIV_POWER_BOARD_CLASS(CPowerSupplyK86x);
ZIV_POWER_BOARD_CLASS(CPowerSupplyU6642);
ZIV_POWER_BOARD_CLASS(CPowerSupplyY61A);
ZIV_POWER_BOARD_CLASS(CPowerSupplyY62A);
ZIV_POWER_BOARD_CLASS(CPowerSupplyY62B);
ZIV_POWER_BOARD_CLASS(CPowerSupplyY63B);
ZIV_POWER_BOARD_CLASS(CPowerSupplyK71x);
ZIV_POWER_BOARD_CLASS(CPowerSupplyK81x);
ZIV_POWER_BOARD_CLASS(CPowerSupplyK9x);
ZIV_POWER_BOARD_CLASS(CPowerSupplyU227q);
ZIV_POWER_BOARD_CLASS(CPowerSupplyR500);
#undef ZIV_POWER_BOARD_CLASS
