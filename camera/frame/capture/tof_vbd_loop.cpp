// The SPAD bias control loop (see the header's contract).
#include "camera/frame/capture/tof_vbd_loop.h"
#include <math.h>
#include <string.h>
#include "framework/log/logger.h"

float g_tofLastVspad = 0.0f;

namespace {

// Sensor temperature code to degrees C, every 5 degrees from -15.
constexpr uint8_t kTempCodes[] = {0,   12,  24,  37,  48,  61,  72,  85,  98,  109, 122,
                                  134, 146, 158, 171, 182, 195, 206, 219, 231, 243, 255};
constexpr unsigned kTempRows = sizeof kTempCodes;

constexpr float kDacFullScaleV = 2.5f, kDacGain = 3.0f, kBiasBaseV = 17.0f, kBiasOffsetV = 0.074f;
constexpr uint32_t kDacMaxCode = 4095;
// The largest code whose bias stays within kMinVspadV.
constexpr uint32_t kDacSafeCode = 3235;

bool inRange(float v, float lo, float hi) { return v >= lo && v <= hi; }  // NaN fails

}  // namespace

CTofVbdCtrlLoop::CTofVbdCtrlLoop(IBiasSupply* supply) : mSupply(supply) {
    SetLpfCoeffs(kDefaultCutoffHz, 1.0f / kDefaultRateHz);
    m_vbdErrIntegrator.k = 0.5f / kDefaultRateHz;
    m_vbdErrIntegrator.p = 1.0f;
}

void CTofVbdCtrlLoop::SetLpfCoeffs(float cutoffHz, float T) {
    sLpf1TustinCoeff c;
    GetFirstOrderLPFTustinFilterCoeffs(cutoffHz, 1.0f, T, &c);
    m_vbdErrLPF.k = c.k;
    m_vbdErrLPF.p = c.p;
}

void CTofVbdCtrlLoop::SetCalibration(const float high[3], const float low[3], uint8_t lowTransTempC,
                                     uint32_t chipRevision) {
    memcpy(m_coeffHigh, high, sizeof m_coeffHigh);
    memcpy(m_coeffLow, low, sizeof m_coeffLow);
    m_lowTransTempC = lowTransTempC;
    m_chipRevision = chipRevision;
    m_calValid = 1.0f;
}

float CTofVbdCtrlLoop::TemperatureFromCode(uint8_t code) {
    if (code == 0) return -15.0f;
    unsigned k = 1;
    while (k < kTempRows - 1 && code > kTempCodes[k]) ++k;
    return -15.0f + 5.0f * (k - 1) +
           5.0f * static_cast<float>(code - kTempCodes[k - 1]) / static_cast<float>(kTempCodes[k] - kTempCodes[k - 1]);
}

void CTofVbdCtrlLoop::Apply(float volts) {
    g_tofLastVspad = volts;
    if (mSupply != nullptr) mSupply->TofBiasWrite(volts * 1000.0f);
}

uint32_t CTofVbdCtrlLoop::SetVSPAD(float volts) {
    float x = ((volts + kBiasBaseV) + kBiasOffsetV) / -kDacGain;
    if (!(x > 0.0f)) x = 0.0f;  // NaN too
    if (x > kDacFullScaleV) x = kDacFullScaleV;
    uint32_t code = static_cast<uint32_t>(lroundf(x / kDacFullScaleV * kDacMaxCode)) & 0xFFF;
    if (code > kDacSafeCode) {
        CLogger::Error("WRN: ", "CTofVbdCtrlLoop", __LINE__, "VSPAD control: %f V past the safety margin, held at %f\n",
                       static_cast<double>(volts), static_cast<double>(kMinVspadV));
        code = kDacSafeCode;
    }
    mDacCode = code;
    m_vspadDacVoltage = static_cast<float>(code) / kDacMaxCode * kDacFullScaleV * kDacGain;
    m_vspad = -kBiasBaseV - m_vspadDacVoltage - kBiasOffsetV;
    Apply(m_vspad);
    return 0;
}

uint32_t CTofVbdCtrlLoop::StartHvLoop(bool keepState) {
    if (m_hvLoopRunning || m_calValid == 0.0f) return 1;
    m_sampleCount = m_handoffCount = m_clFrameCount = 0;
    m_lpfPrimed = false;
    ResetDeadBandFilter(&m_vbdErrDeadBand);
    m_converged = false;
    m_loopState = 0;
    m_sampleRateHz = kDefaultRateHz;
    SetLpfCoeffs(kDefaultCutoffHz, 1.0f / kDefaultRateHz);
    if (!keepState) {
        m_integratorPrimed = false;
        m_olCorrectionMv = 0.0f;
        ResetDOBLPFFilter(&m_vbdErrLPF);
        ResetDOBLPFFilter(&m_vbdErrIntegrator);
        m_lastTimestamp = 0;
        memset(m_tempHistory, 0, sizeof m_tempHistory);
        m_tempSum = 0.0f;
        m_tempIndex = m_tempCount = 0;
    }
    m_hvLoopRunning = true;
    return 0;
}

uint32_t CTofVbdCtrlLoop::StopHvLoop() {
    if (!m_hvLoopRunning) return 1;
    m_hvLoopRunning = false;
    return 0;
}

void CTofVbdCtrlLoop::SetClosedLoopEnable(bool enable) {
    if (m_chipRevision == kClosedLoopRevision) {
        m_closedLoopEnable = enable;
        CLogger::Print("VBD Closed-loop enable set to: %d\n", enable ? 1 : 0);
        return;
    }
    m_closedLoopEnable = false;
    if (enable) CLogger::Print("VBD Closed-loop is not supported for chip revision: %u\n", m_chipRevision);
}

uint32_t CTofVbdCtrlLoop::ProcessNewFrame(uint32_t vbdRaw, uint32_t timestamp, uint8_t temperatureCode,
                                          bool closedLoopAllowed, uint32_t debugFlags, int) {
    if (!m_hvLoopRunning) return 1;
    const float t = TemperatureFromCode(temperatureCode);
    m_tempSum -= m_tempHistory[m_tempIndex];
    m_tempHistory[m_tempIndex] = t;
    m_tempIndex = (m_tempIndex + 1) % kTempRing;
    m_tempSum += t;
    if (m_tempCount < kTempRing) ++m_tempCount;
    if (debugFlags & 1u) {
        CLogger::Print("VBD D=%x RAW=%u V=%f\n", debugFlags, vbdRaw, static_cast<double>(m_vspad));
        CLogger::Print("VBD Debug: Skipping VSPAD update!\n");
        m_lastTimestamp = timestamp;
        return 0;
    }
    const float tavg = m_tempSum / static_cast<float>(m_tempCount);
    const float dt = static_cast<float>(timestamp - m_lastTimestamp) * 1e-7f;
    const float r = 512.0f - static_cast<float>(vbdRaw);
    const float* p;
    float e;
    if (tavg >= static_cast<float>(m_lowTransTempC)) {
        p = m_coeffHigh;
        e = 2.83f * r + (4.0f * tavg - 280.0f);
    } else {
        p = m_coeffLow;
        e = 2.83f * r + (0.2f * tavg * tavg - 4.0f * tavg - 200.0f);
    }
    m_vspad = 0.001f * m_controllerTestManualVspadInputMv - (p[0] + p[1] * tavg + p[2] * tavg * tavg);

    if (m_closedLoopEnable) {
        const uint32_t before = m_clFrameCount++;
        if (before == 0 && m_loopState == 0) {
            m_sampleCount = m_handoffCount = 0;
            const float a = fabsf(e);
            if (m_controllerCLConvergedThreshMv < a && a <= m_controllerOLConvergedMv) m_loopState = 2;
            else if (a <= m_controllerCLConvergedThreshMv) m_loopState = 3;
            if (m_loopState != 0)
                CLogger::Print("VBD control loop starting in state %d.  Vbderr = %f\n", m_loopState,
                               static_cast<double>(e));
        }
        float ef = e;
        if (m_controllerErrLPFEnabled) {
            if (m_lpfPrimed) {
                ef = CalculateLpf1Tustin(e, &m_vbdErrLPF);
            } else {
                m_lpfPrimed = true;
                m_vbdErrLPF.x1 = m_vbdErrLPF.y1 = e;
            }
        }
        const float ae = fabsf(e);
        float pTerm = 0.0f, iTerm = 0.0f;
        if (!closedLoopAllowed) {
            m_lpfPrimed = false;
            m_olCorrectionMv = 0.0f;
            ++m_sampleCount;
        } else {
            if (m_loopState == 1) m_loopState = ae > m_controllerCLTransitionThreshMv ? 2 : 3;
            switch (m_loopState) {
                case 0:
                    m_lpfPrimed = false;
                    m_olCorrectionMv = 0.0f;
                    ++m_sampleCount;
                    if (ae <= m_controllerOLConvergedMv) {
                        m_sampleCount = m_handoffCount = 0;
                        m_olCorrectionMv = ef;
                        m_loopState = 1;
                    }
                    break;
                case 2:
                    if (ae > m_controllerOLConvergedMv) {
                        m_loopState = 0;
                        break;
                    }
                    ++m_sampleCount;
                    if (m_sampleCount > m_controllerOLHandofMaxOLCorrSamples) {
                        m_loopState = 0;
                    } else if (m_sampleCount > m_controllerOLHandofMaxOLCorrNoFiltSamples) {
                        m_olCorrectionMv += ef * m_controllerPGain;
                    } else {
                        m_olCorrectionMv += ef;
                        m_lpfPrimed = false;
                    }
                    if (ae <= m_controllerCLTransitionThreshMv) {
                        ++m_handoffCount;
                        if (m_handoffCount > m_controllerOLHandoffMinSamples - 1u) {
                            m_sampleCount = m_handoffCount = 0;
                            m_vbdErrIntegrator.x1 = m_vbdErrIntegrator.y1 = ef / m_controllerIGain;
                            m_integratorPrimed = true;
                            m_loopState = 3;
                        }
                    }
                    break;
                case 3: {
                    if (!m_integratorPrimed) {
                        m_integratorPrimed = true;
                        ResetDOBLPFFilter(&m_vbdErrIntegrator);
                    }
                    const float d = CalculateDeadBand(ef, &m_vbdErrDeadBand);
                    iTerm = m_controllerIGain *
                            CalculateLpf1Tustin(m_controllerCLDeadBandICTRL ? d : ef, &m_vbdErrIntegrator);
                    pTerm = m_controllerPGain * (m_controllerCLDeadBandPCTRL ? d : ef);
                    const float af = fabsf(ef);
                    if (af < m_controllerCLConvergedThreshMv) {
                        ++m_sampleCount;
                        m_converged = true;
                    } else if (af < m_controllerCLDemodeThreshMv) {
                        m_sampleCount = 0;
                        m_converged = false;
                    } else {
                        m_sampleCount = m_handoffCount = 0;
                        m_converged = false;
                        m_loopState = 2;
                    }
                    break;
                }
                default: m_olCorrectionMv = 0.0f; break;
            }
        }
        m_vspad += 0.001f * (iTerm + pTerm + m_olCorrectionMv);
    } else {
        m_integratorPrimed = false;
        m_clFrameCount = m_sampleCount = 0;
        m_olCorrectionMv = 0.0f;
        m_converged = false;
    }
    // Both loops share the margin: a calibration or manual offset that
    // would drive the bias past it is held there too.
    if (!(m_vspad >= kMinVspadV)) {
        m_vspad = kMinVspadV;
        CLogger::Print("VSPAD control: VSPAD correction exceeding safety margin, m_vspad set to %f \n",
                       static_cast<double>(m_vspad));
    }
    Apply(m_vspad);
    if (dt > 0.0f) m_sampleRateHz = 1.0f / dt;
    m_lastTimestamp = timestamp;
    return 0;
}

void CTofVbdCtrlLoop::PrintAll() {
    CLogger::Print("VSPAD control parameters: \n");
    CLogger::Print("   m_controllerErrLPFEnabled : %d\n", m_controllerErrLPFEnabled ? 1 : 0);
    CLogger::Print("   m_vbdErrLPF, %f Hz : K=%f, p=%f \n", static_cast<double>(m_vbdErrLPFCutoffHz),
                   static_cast<double>(m_vbdErrLPF.k), static_cast<double>(m_vbdErrLPF.p));
    CLogger::Print("   m_controllerPGain: %f \n", static_cast<double>(m_controllerPGain));
    CLogger::Print("   m_controllerIGain: %f \n", static_cast<double>(m_controllerIGain));
    CLogger::Print("   m_controllerCLConvergedThreshMv: %f \n", static_cast<double>(m_controllerCLConvergedThreshMv));
    CLogger::Print("   m_controllerCLTransitionThreshMv: %f \n", static_cast<double>(m_controllerCLTransitionThreshMv));
    CLogger::Print("   m_controllerCLDemodeThreshMv: %f \n", static_cast<double>(m_controllerCLDemodeThreshMv));
    CLogger::Print("   m_controllerOLConvergedMv: %f \n", static_cast<double>(m_controllerOLConvergedMv));
    CLogger::Print("   m_controllerOLHandoffMinSamples: %d\n", static_cast<int>(m_controllerOLHandoffMinSamples));
    CLogger::Print("   m_controllerOLHandofMaxOLCorrSamples: %d\n",
                   static_cast<int>(m_controllerOLHandofMaxOLCorrSamples));
    CLogger::Print("   m_controllerOLHandofMaxOLCorrNoFiltSamples: %d\n",
                   static_cast<int>(m_controllerOLHandofMaxOLCorrNoFiltSamples));
    CLogger::Print("   m_controllerTestManualVspadInputMv: %f\n",
                   static_cast<double>(m_controllerTestManualVspadInputMv));
    CLogger::Print("   m_vbdErrDeadBand.coeff.thrOUT: %f\n", static_cast<double>(m_vbdErrDeadBand.threshold[1]));
    CLogger::Print("   m_vbdErrDeadBand.coeff.thrIN: %f\n", static_cast<double>(m_vbdErrDeadBand.threshold[0]));
    CLogger::Print("   m_controllerCLDeadBandPCTRL: %d\n", m_controllerCLDeadBandPCTRL ? 1 : 0);
    CLogger::Print("   m_controllerCLDeadBandICTRL: %d\n", m_controllerCLDeadBandICTRL ? 1 : 0);
}

uint32_t CTofVbdCtrlLoop::UpdateTunableControlParam(uint32_t id, const void* value) {
    if (id > VBD_CONTROL_PARAM_CL_DEMODE_THRESH_MV || value == nullptr) return 1;
    if (m_closedLoopEnable && id != VBD_CONTROL_PARAM_MANUAL_VSPAD_INPUT && id != VBD_CONTROL_PARAM_PRINT_ALL) {
        CLogger::Print("VSPAD control: Changing VSPAD control paramters while the loop is enabled is disallowed \n");
        return 1;
    }
    uint32_t u;
    float f;
    memcpy(&u, value, sizeof u);
    memcpy(&f, value, sizeof f);
    auto reject = [](const char* text) {
        CLogger::Print("%s", text);
        return 1u;
    };
    // A float parameter in [lo, hi] stored as value x scale.
    auto setFloat = [&](float* target, float lo, float hi, const char* range, const char* accept) {
        if (!inRange(f, lo, hi)) return reject(range);
        *target = f;
        CLogger::Print(accept, static_cast<double>(*target));
        return 0u;
    };
    auto setCount = [&](uint32_t* target, const char* range, const char* accept) {
        if (u > 100) return reject(range);
        *target = u;
        CLogger::Print(accept, static_cast<int>(u));
        return 0u;
    };
    auto setFlag = [&](bool* target, const char* range, const char* accept) {
        if (u > 1) return reject(range);
        *target = u != 0;
        CLogger::Print(accept, static_cast<int>(u));
        return 0u;
    };
    switch (id) {
        case VBD_CONTROL_PARAM_LPF_ENABLED:
            return setFlag(&m_controllerErrLPFEnabled,
                           "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_LPF_ENABLED.  Valid values "
                           "are [0,1] \n",
                           "VSPAD control: m_controllerErrLPFEnabled set to: %d\n");
        case VBD_CONTROL_PARAM_LPF_CUTOFF_HZ: {
            const float hz = f * 0.1f;
            if (!(hz > 0.0f && hz <= 60.0f))
                return reject(
                    "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_LPF_CUTOFF_HZ.  Valid values are "
                    "in [0,600], representing tenths of Hz \n");
            m_vbdErrLPFCutoffHz = hz;
            SetLpfCoeffs(hz, 1.0f / m_sampleRateHz);
            CLogger::Print("VSPAD control: m_vbdErrLPF.coeff set to %f Hz BW: K=%f, p=%f \n", static_cast<double>(hz),
                           static_cast<double>(m_vbdErrLPF.k), static_cast<double>(m_vbdErrLPF.p));
            return 0;
        }
        case VBD_CONTROL_PARAM_PI_PGAIN: {
            const float g = f * 0.1f;
            if (!inRange(g, 0.0f, 10.0f))
                return reject(
                    "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_PI_PGAIN.  Valid values are in "
                    "[0,100], representing tenths\n");
            m_controllerPGain = g;
            CLogger::Print("VSPAD control:  m_controllerPGain set to %f \n", static_cast<double>(g));
            return 0;
        }
        case VBD_CONTROL_PARAM_PI_IGAIN: {
            const float g = f * 0.1f;
            if (!inRange(g, 0.0f, 20.0f))
                return reject(
                    "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_PI_IGAIN.  Valid values are in "
                    "[0,200], representing tenths\n");
            m_controllerIGain = g;
            CLogger::Print("VSPAD control:  m_controllerIGain set to %f \n", static_cast<double>(g));
            return 0;
        }
        case VBD_CONTROL_PARAM_CL_CONVERGED_THRESH_MV:
            return setFloat(&m_controllerCLConvergedThreshMv, 0.0f, 500.0f,
                            "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_CL_CONVERGED_THRESH_MV.  "
                            "Valid values are in [0,500], representing mV\n",
                            "VSPAD control: m_controllerCLConvergedThreshMv set to %f \n");
        case VBD_CONTROL_PARAM_CL_TRANSITION_THRESH_MV:
            return setFloat(&m_controllerCLTransitionThreshMv, 0.0f, 500.0f,
                            "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_CL_TRANSITION_THRESH_MV.  "
                            "Valid values are in [0,500], representing mV\n",
                            "VSPAD control: m_controllerCLTransitionThreshMv set to %f \n");
        case VBD_CONTROL_PARAM_OL_CONVERGED_THRESH_MV:
            return setFloat(&m_controllerOLConvergedMv, 0.0f, 1000.0f,
                            "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_OL_CONVERGED_THRESH_MV.  "
                            "Valid values are in [0,1000], representing mV\n",
                            "VSPAD control: m_controllerOLConvergedThreshMv set to %f \n");
        case VBD_CONTROL_PARAM_OLHANDOFF_MIN_SAMPLES:
            return setCount(&m_controllerOLHandoffMinSamples,
                            "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_OLHANDOFF_MIN_SAMPLES.  "
                            "Valid values are [0,100] \n",
                            "VSPAD control: m_controllerOLHandoffMinSamples set to: %d\n");
        case VBD_CONTROL_PARAM_OLHANDOFF_MAX_OL_CORRECTIONS:
            return setCount(&m_controllerOLHandofMaxOLCorrSamples,
                            "VSPAD control: Unexpected parameter value for "
                            "VBD_CONTROL_PARAM_OLHANDOFF_MAX_OL_CORRECTIONS.  Valid values are [0,100] \n",
                            "VSPAD control: m_controllerOLHandofMaxOLCorrSamples set to: %d\n");
        case VBD_CONTROL_PARAM_OLHANDOFF_MAX_OL_CORRECTIONS_NOFILT:
            return setCount(&m_controllerOLHandofMaxOLCorrNoFiltSamples,
                            "VSPAD control: Unexpected parameter value for "
                            "VBD_CONTROL_PARAM_OLHANDOFF_MAX_OL_CORRECTIONS_NOFILT.  Valid values are [0,100] \n",
                            "VSPAD control: m_controllerOLHandofMaxOLCorrNoFiltSamples set to: %d\n");
        case VBD_CONTROL_PARAM_MANUAL_VSPAD_INPUT: {
            const float mv = static_cast<float>(u) - 1000.0f;
            if (u > 2000)
                return reject(
                    "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_MANUAL_VSPAD_INPUT:.  Valid "
                    "values are [0,2000], representing mV+1000 \n");
            m_controllerTestManualVspadInputMv = mv;
            CLogger::Print("VSPAD control: m_controllerTestManualVspadInputMv set to: %f\n", static_cast<double>(mv));
            return 0;
        }
        case VBD_CONTROL_PARAM_CL_DEADBAND_THROUT_MV:
            return setFloat(&m_vbdErrDeadBand.threshold[1], 0.0f, 500.0f,
                            "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_CL_DEADBAND_THROUT_MV.  "
                            "Valid values are in [0,500], representing mV\n",
                            "VSPAD control: m_vbdErrDeadBand.coeff.thrOUT set to %f \n");
        case VBD_CONTROL_PARAM_CL_DEADBAND_THRIN_MV:
            return setFloat(&m_vbdErrDeadBand.threshold[0], 0.0f, 500.0f,
                            "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_CL_DEADBAND_THRIN_MV.  "
                            "Valid values are in [0,500], representing mV\n",
                            "VSPAD control: m_vbdErrDeadBand.coeff.thrIN set to %f \n");
        case VBD_CONTROL_PARAM_CL_DEADBAND_ICTRL:
            return setFlag(&m_controllerCLDeadBandICTRL,
                           "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_CL_DEADBAND_ICTRL.  Valid "
                           "values are [0,1] \n",
                           "VSPAD control: m_controllerCLDeadBandICTRL set to: %d\n");
        case VBD_CONTROL_PARAM_CL_DEADBAND_PCTRL:
            return setFlag(&m_controllerCLDeadBandPCTRL,
                           "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_CL_DEADBAND_PCTRL.  Valid "
                           "values are [0,1] \n",
                           "VSPAD control: m_controllerCLDeadBandPCTRL set to: %d\n");
        case VBD_CONTROL_PARAM_PRINT_ALL: PrintAll(); return 0;
        case VBD_CONTROL_PARAM_CL_DEMODE_THRESH_MV:
            return setFloat(&m_controllerCLDemodeThreshMv, 0.0f, 500.0f,
                            "VSPAD control: Unexpected parameter value for VBD_CONTROL_PARAM_CL_DEMODE_THRESH_MV.  "
                            "Valid values are in [0,500], representing mV\n",
                            "VSPAD control: m_controllerCLDemodeThreshMv set to %f \n");
    }
    return 1;
}
