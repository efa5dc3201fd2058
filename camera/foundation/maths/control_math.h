// The discrete-time control maths the lens actuators' controllers design
// and run their filters with: small row-major matrices, a complex value,
// the per-sample filter steps and their resets, and the design functions
// from a resonance (Hz, Q or damping ratio, sample period in seconds) to
// discrete poles, zeros and coefficients. Leaf functions on caller-owned
// records: nothing allocates, nothing keeps state of its own.
#pragma once
#include <stdint.h>

// The double 2π every design function multiplies by, and the single one of
// the inner-loop lead's 1 Hz response.
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr float kTwoPiF = 6.2831855f;

struct sMatrix {
    int32_t rows;
    int32_t cols;
    float* data;  // rows × cols, row-major; not owned
};

struct dMatrix {
    int32_t rows;
    int32_t cols;
    double* data;
};

class CComplex {
public:
    double re = 0;
    double im = 0;

    CComplex() = default;
    CComplex(double r, double i) : re(r), im(i) {}
    void SetReal(double r) { re = r; }
    void SetImaginary(double i) { im = i; }
    double GetReal() const { return re; }
    double GetImaginary() const { return im; }
    double GetAbs() const;

    CComplex operator+(const CComplex& o) const { return {re + o.re, im + o.im}; }
    CComplex operator-(const CComplex& o) const { return {re - o.re, im - o.im}; }
    CComplex operator*(const CComplex& o) const { return {re * o.re - im * o.im, im * o.re + re * o.im}; }
    CComplex operator/(const CComplex& o) const;
    // A real right operand scales both parts, or shifts the real part only.
    CComplex operator*(double d) const { return {re * d, im * d}; }
    CComplex operator/(double d) const { return {re / d, im / d}; }
    CComplex operator+(double d) const { return {re + d, im}; }
    CComplex operator-(double d) const { return {re - d, im}; }

    static CComplex DoSqrt(double x);
    static CComplex DoExp(CComplex z);
    static CComplex DoPow(CComplex z, double n);
    static CComplex DoSine(CComplex z);
    static CComplex DoCosine(CComplex z);
};

struct sBiquadCoeff {
    float b0, b1, b2, a1, a2;
};
// Begins with an sBiquadCoeff: the design functions write straight into it.
struct sBiquadFilter {
    float b0, b1, b2, a1, a2;
    float x1, x2, y1, y2;
};
struct sBicubeCoeff {
    float b0, b1, b2, b3, a1, a2, a3;
};
struct sBicubeFilter {
    float b0, b1, b2, b3, a1, a2, a3;
    float x1, x2, x3, y1, y2, y3;
};
struct sLeadCoeff {
    float k, p;
};
struct sLeadFilter {
    float k, p, x1, y1;
};
struct sLpf1TustinCoeff {
    float k, p;
};
struct sLpf1Tustin {
    float k, p, x1, y1;
};
struct sDeadBand {
    float threshold[2];  // [0] to enter the band, [1] to leave it
    uint8_t inside;
};
// gain·(z − zero0)(z − zero1) / ((z − pole0)(z − pole1))
struct sBiquadPoles {
    double gain;
    CComplex zero[2];
    CComplex pole[2];
};
struct sBicubePoles {
    double gain;
    CComplex zero[3];
    CComplex pole[3];
};
// x[n+1] = A·x[n] + B·u[n], state (position, velocity).
struct sStateSpace2nd {
    float a11, a12, a21, a22, b1, b2;
};

void MatrixAdd(sMatrix* a, sMatrix* b, sMatrix* c, int k);
void MatrixMult(sMatrix* a, sMatrix* b, sMatrix* c);
void MatrixRotate(sMatrix* dst, sMatrix* src, int);
void dMatrixMult(dMatrix* a, dMatrix* b, dMatrix* c);

float CalculateBiquadFilter(float x, sBiquadFilter* f);
float CalculateBicubeFilter(float x, sBicubeFilter* f);
float CalculateLeadFilter(float x, sLeadFilter* f);
float CalculateLpf1Tustin(float x, sLpf1Tustin* f);
float CalculateDeadBand(float x, sDeadBand* f);
void ResetBiquadFilter(sBiquadFilter* f);
void ResetBicubeFilter(sBicubeFilter* f);
void ResetLeadFilter(sLeadFilter* f);
void ResetDOBLPFFilter(sLpf1Tustin* f);
void ResetDeadBandFilter(sDeadBand* f);

void GetPlantRoots(float f0, float Q, float T, sBiquadPoles* out);
void GetPlantRootsZOH(float f0, float Q, float T, sBiquadPoles* out);
void GetPlantRootsWithInnerLoop(float f0, float Q, float c, float g, float T, sBicubePoles* out);
void GetInvQuadFilterCoeffs(sBiquadPoles poles, sBiquadCoeff* out);
void GetInvCubicFilterCoeffs(sBicubePoles poles, sBicubeCoeff* out);
void C2dReso2ndOrderModel(float f0, float zeta, float T, sStateSpace2nd* out);
void GetInvILLeadFilterCoeffs(float g, float b, float Tb, float T, sLeadCoeff* out);
void GetAntidampingLeadFilterCoeffs(float k, float tau, float T, sLeadCoeff* out);
void GetFirstOrderLPFTustinFilterCoeffs(float fc, float gain, float T, sLpf1TustinCoeff* out);
void GetAnalogFromDiscreteComplex(CComplex z, float T, CComplex* s);
void GetFandQFromContinuousPole(CComplex s, float* f, float* Q);
void CopyBiquadCoeffsFromTFNumDen(const float* num, const float* den, sBiquadCoeff* out);
