// CTofVbdCtrlLoop: the SPAD bias (VSPAD) of the time-of-flight sensor, once
// per frame. An open-loop quadratic in the averaged sensor temperature is
// always applied while the high-voltage loop runs; a closed loop (idle,
// acquire, open-loop hand-off, PI) can add a correction from the sensor's
// breakdown-voltage reading.
//
// Contract: every call runs on the capture filter's task; no lock. The
// bias written is never below kMinVspadV, whichever loop or manual request
// computed it: the open-loop model and the closed loop share the clamp.
#pragma once
#include <stdint.h>
#include "camera/foundation/maths/control_math.h"

// The bias last written to the supply (V); the resume path re-applies it.
extern float g_tofLastVspad;

class CTofVbdCtrlLoop {
public:
    enum eVbdControlParameterIDType : uint32_t {
        VBD_CONTROL_PARAM_LPF_ENABLED = 0,
        VBD_CONTROL_PARAM_LPF_CUTOFF_HZ = 1,
        VBD_CONTROL_PARAM_PI_PGAIN = 2,
        VBD_CONTROL_PARAM_PI_IGAIN = 3,
        VBD_CONTROL_PARAM_CL_CONVERGED_THRESH_MV = 4,
        VBD_CONTROL_PARAM_CL_TRANSITION_THRESH_MV = 5,
        VBD_CONTROL_PARAM_OL_CONVERGED_THRESH_MV = 6,
        VBD_CONTROL_PARAM_OLHANDOFF_MIN_SAMPLES = 7,
        VBD_CONTROL_PARAM_OLHANDOFF_MAX_OL_CORRECTIONS = 8,
        VBD_CONTROL_PARAM_OLHANDOFF_MAX_OL_CORRECTIONS_NOFILT = 9,
        VBD_CONTROL_PARAM_MANUAL_VSPAD_INPUT = 10,
        VBD_CONTROL_PARAM_CL_DEADBAND_THROUT_MV = 11,
        VBD_CONTROL_PARAM_CL_DEADBAND_THRIN_MV = 12,
        VBD_CONTROL_PARAM_CL_DEADBAND_ICTRL = 13,
        VBD_CONTROL_PARAM_CL_DEADBAND_PCTRL = 14,
        VBD_CONTROL_PARAM_PRINT_ALL = 15,
        VBD_CONTROL_PARAM_CL_DEMODE_THRESH_MV = 16,
    };
    static constexpr float kMinVspadV = -23.0f;
    static constexpr float kDefaultRateHz = 120.0f, kDefaultCutoffHz = 10.0f;
    static constexpr unsigned kTempRing = 30;
    static constexpr uint32_t kClosedLoopRevision = 3;

    // Where the bias goes: the board's bias supply (output 5), millivolts.
    class IBiasSupply {
    public:
        virtual void TofBiasWrite(float millivolts) = 0;

    protected:
        ~IBiasSupply() = default;
    };

    explicit CTofVbdCtrlLoop(IBiasSupply* supply = nullptr);
    void SetSupply(IBiasSupply* supply) { mSupply = supply; }

    uint32_t SetVSPAD(float volts);
    // The bias supply alone set to `volts` (the laser's pause between
    // bursts and its restore): the loop's bias and the last one applied
    // stay, so that the restore brings back what the loop drives.
    void SupplyWrite(float volts) {
        if (mSupply != nullptr) mSupply->TofBiasWrite(volts * 1000.0f);
    }
    uint32_t StartHvLoop(bool keepState);
    uint32_t StopHvLoop();
    void SetClosedLoopEnable(bool enable);
    bool GetClosedLoopEnable() const { return m_closedLoopEnable; }
    uint32_t UpdateTunableControlParam(uint32_t id, const void* value);
    uint32_t ProcessNewFrame(uint32_t vbdRaw, uint32_t timestamp, uint8_t temperatureCode, bool closedLoopAllowed,
                             uint32_t debugFlags, int reserved);
    // Module calibration: the open-loop coefficients and the chip revision.
    void SetCalibration(const float high[3], const float low[3], uint8_t lowTransTempC, uint32_t chipRevision);

    static float TemperatureFromCode(uint8_t code);

    // Read back by the tests and the metadata.
    float Vspad() const { return m_vspad; }
    float DacVoltage() const { return m_vspadDacVoltage; }
    uint32_t DacCode() const { return mDacCode; }
    uint32_t LoopState() const { return m_loopState; }
    bool Running() const { return m_hvLoopRunning; }
    bool Converged() const { return m_converged; }
    float SampleRateHz() const { return m_sampleRateHz; }
    float AverageTemperature() const { return m_tempCount ? m_tempSum / m_tempCount : 0.0f; }
    float OlCorrectionMv() const { return m_olCorrectionMv; }
    const sLpf1Tustin& ErrorLpf() const { return m_vbdErrLPF; }
    float PGain() const { return m_controllerPGain; }
    float ManualInputMv() const { return m_controllerTestManualVspadInputMv; }

private:
    void Apply(float volts);
    void PrintAll();
    void SetLpfCoeffs(float cutoffHz, float T);

    IBiasSupply* mSupply;
    uint32_t mDacCode = 0;
    float m_vspadDacVoltage = 0.0f;
    float m_vspad = 0.0f;
    bool m_hvLoopRunning = false;
    float m_coeffHigh[3] = {};
    float m_coeffLow[3] = {};
    uint8_t m_lowTransTempC = 0;
    float m_calValid = 0.0f;
    uint32_t m_chipRevision = 0;
    uint32_t m_lastTimestamp = 0;
    float m_tempHistory[kTempRing] = {};
    float m_tempSum = 0.0f;
    uint32_t m_tempIndex = 0;
    uint32_t m_tempCount = 0;
    bool m_closedLoopEnable = false;
    bool m_controllerErrLPFEnabled = true;
    float m_vbdErrLPFCutoffHz = kDefaultCutoffHz;
    float m_controllerPGain = 0.5f;
    float m_controllerIGain = 4.0f;
    float m_controllerCLConvergedThreshMv = 10.0f;
    float m_controllerCLTransitionThreshMv = 20.0f;
    float m_controllerOLConvergedMv = 300.0f;
    float m_controllerCLDemodeThreshMv = 40.0f;
    uint32_t m_controllerOLHandoffMinSamples = 3;
    uint32_t m_controllerOLHandofMaxOLCorrSamples = 12;
    uint32_t m_controllerOLHandofMaxOLCorrNoFiltSamples = 3;
    float m_controllerTestManualVspadInputMv = 0.0f;
    uint32_t m_clFrameCount = 0;
    uint32_t m_sampleCount = 0;
    uint32_t m_handoffCount = 0;
    uint32_t m_loopState = 0;
    bool m_lpfPrimed = false;
    bool m_integratorPrimed = false;
    float m_olCorrectionMv = 0.0f;
    sLpf1Tustin m_vbdErrLPF = {};
    sLpf1Tustin m_vbdErrIntegrator = {};
    float m_sampleRateHz = kDefaultRateHz;
    bool m_converged = false;
    sDeadBand m_vbdErrDeadBand = {{10.0f, 15.0f}, 0};
    bool m_controllerCLDeadBandPCTRL = true;
    bool m_controllerCLDeadBandICTRL = true;
};
