// The IDOL plant model: the viscoelastic terms as Tustin leads, their
// temperature laws around 30 °C, and the interpolation between the low-
// and high-temperature models over the lens position.
#include <math.h>

#include "camera/algorithms/lens/aps_model.h"

namespace {

// Lead 1 and 2 gains and the quality value in the two-model set, as the
// model's constants of every identifier.
const sIdolPolyCoeffs kSingleSet = {{0, 0.00035986f, 0.00020883f}, {0, -0.028385f, -0.017658f}};

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

CApsIDOLModel::CApsIDOLModel(const sIdolPolyCoeffs& twoModel, float refF0, float refZeta, float T)
    : mTwoSet(twoModel), mOneSet(kSingleSet), mT(T) {
    mModel.refF0 = refF0;
    mModel.refZeta = refZeta;
}

// ρ·τ·s/(1 + τ·s) in Tustin form.
void CApsIDOLModel::leads(const float tau[2], const float rho[2], idolTempCompParams_t* out) const {
    // With mT 0.0001 and tau 0.00166494446, d is 0.00342988892, which gives a gain of about 0.971
    // times rho and a pole of about 0.942. A tau of 0 gives gain 0 and pole -1. The division needs
    // mT + 2 * tau to stay above 0.
    float k[2], p[2];
    for (int i = 0; i < 2; ++i) {
        const float d = mT + 2 * tau[i];
        k[i] = 2 * rho[i] * tau[i] / d;
        p[i] = (2 * tau[i] - mT) / d;
    }
    out->lead1Gain = k[0], out->lead2Gain = k[1], out->lead1Pole = p[0], out->lead2Pole = p[1];
}

void CApsIDOLModel::setNVMParameters(const CNVMAPSControllerParam* p) {
    if (!p) return;
    float f = p->f0, zeta = 0.5f / (3 * p->q), refTemp;
    const float* veA = p->veA;
    const float* veB = p->veB;
    mTwo = false;
    if (p->termsValid) {
        // Without a second model the two term sets become one, nine parts low-temperature and one
        // part high: tempA 20 and tempB 60 give a reference of 24. With a second model, w is 1, so
        // set A stays unmixed and set B gets its own slot below.
        float w = 0.9f;
        if (p->secondModel) {
            f = p->f0High;
            zeta = 0.5f / p->qHigh;
            mTwo = true;
            w = 1.0f;
        }
        for (int i = 0; i < 2; ++i) {
            mTau[i] = w * veA[i] + (1 - w) * veB[i];
            mRho[i] = w * veA[2 + i] + (1 - w) * veB[2 + i];
        }
        refTemp = w * p->tempA + (1 - w) * p->tempB;
    } else {
        // Without valid terms the time constants are fixed and the gains come from quadratics in
        // the clamped saddle value: r = 1 gives about 0.717 and 0.0229.
        const float r = clampf(p->saddleQ, 0.65f, 1.1f);
        mTau[0] = 0.00166494446f, mTau[1] = 0.043866761f;
        mRho[0] = 5.71295595f * r - 5.11721039f * r * r + 0.121133879f;
        mRho[1] = 3.21322322f * r - 2.00588274f * r * r - 1.18448198f;
        refTemp = 30;
    }
    mModel.f0 = f;
    mModel.zeta = zeta;
    mZ[0] = p->z[0], mZ[1] = p->z[1];
    leads(mTau, mRho, &mBase[0]);
    mBase[0].q = 0.5f / zeta;
    mCo[0].refTemp = refTemp;
    if (mTwo) {
        mCo[1].refTemp = p->tempB;
        const float tauB[2] = {veB[0], veB[1]}, rhoB[2] = {veB[2], veB[3]};
        leads(tauB, rhoB, &mBase[1]);
        mBase[1].q = 0.5f / zeta;
    } else {
        mBase[1] = mBase[0];
    }
    mAdapted[0] = mBase[0], mAdapted[1] = mBase[1];
    // Until useTemperature overwrites them, getUpdatedModelCoeff hands out leads built from the
    // plain mean of both term sets, whatever termsValid says.
    const float tauM[2] = {(veA[0] + veB[0]) / 2, (veA[1] + veB[1]) / 2};
    const float rhoM[2] = {(veA[2] + veB[2]) / 2, (veA[3] + veB[3]) / 2};
    idolTempCompParams_t mid;
    leads(tauM, rhoM, &mid);
    mModel.lead1Gain = mid.lead1Gain, mModel.lead1Pole = mid.lead1Pole;
    mModel.lead2Gain = mid.lead2Gain, mModel.lead2Pole = mid.lead2Pole;
    updateIdolTempCoeffs(&mCo[0], mBase[0]);
    if (mTwo) updateIdolTempCoeffs(&mCo[1], mBase[1]);
    else mCo[1] = mCo[0];
    setTemperature(mTwo ? p->tempB : mCo[0].refTemp);
}

void CApsIDOLModel::updateIdolTempCoeffs(idolTempCo_t* co, const idolTempCompParams_t& base) const {
    const sIdolPolyCoeffs& s = mTwo ? mTwoSet : mOneSet;
    const float a = co->refTemp - 30;
    const float value[3] = {base.q, base.lead1Gain, base.lead2Gain};
    for (int i = 0; i < 3; ++i) {
        co->q[i] = s.q[i];
        co->l[i] = s.l[i];
        co->k[i] = value[i];
        if (i == 0 && !mTwo) continue;  // the quality value follows temperature with two models only
        // The law is written around 30 °C, so dividing by its value at refTemp turns k into the
        // value at 30. Adding 2 * a * q to the slope moves the law's origin to refTemp. For q
        // 0.00035986, l -0.028385 and a = 10, the divisor is 0.752136 and the new slope about
        // -0.0212.
        co->k[i] = value[i] / (a * a * s.q[i] + a * s.l[i] + 1);
        co->l[i] = s.l[i] + 2 * a * s.q[i];
    }
    // The vertex of each lead gain's quadratic; a flat law has none.
    auto vertex = [&](int i) { return co->q[i] != 0 ? fmaxf(0, -co->l[i] / (2 * co->q[i])) : INFINITY; };
    // Past the nearer vertex a gain would turn back, so adapt stops the rise there. Cooling below
    // refTemp has no such bound.
    co->maxDelta = fminf(vertex(1), vertex(2));
}

void CApsIDOLModel::adapt(const idolTempCo_t& co, const idolTempCompParams_t& base, float t, bool quality,
                          idolTempCompParams_t* out) {
    const float d = fminf(t - co.refTemp, co.maxDelta);
    auto law = [&](int i, float b) { return b + co.k[i] * (co.q[i] * d * d + co.l[i] * d); };
    *out = base;
    if (quality) out->q = law(0, base.q);
    out->lead1Gain = law(1, base.lead1Gain);
    out->lead2Gain = law(2, base.lead2Gain);
}

void CApsIDOLModel::setTemperature(float t) {
    adapt(mCo[0], mBase[0], t, mTwo, &mAdapted[0]);
    if (mTwo) adapt(mCo[1], mBase[1], t, true, &mAdapted[1]);
}

void CApsIDOLModel::useTemperature(float z, idolModel_t* out) {
    // With one model w must stay 0, because setTemperature leaves mAdapted[1] at its base values.
    float w = 0;
    if (mTwo) {
        mModel.zeta = 0.5f / mAdapted[0].q;
        // The floor holds positions below mZ[0] at the first model, but there is no ceiling: for
        // mZ of 100 and 300, z = 200 gives 0.5 and z = 400 extrapolates with 1.5. Equal positions
        // would divide by 0.
        w = fmaxf(0, (z - mZ[0]) / (mZ[1] - mZ[0]));
    }
    const idolTempCompParams_t &a = mAdapted[0], &b = mAdapted[1];
    mModel.lead1Gain = a.lead1Gain + (b.lead1Gain - a.lead1Gain) * w;
    mModel.lead2Gain = a.lead2Gain + (b.lead2Gain - a.lead2Gain) * w;
    mModel.lead1Pole = a.lead1Pole + (b.lead1Pole - a.lead1Pole) * w;
    mModel.lead2Pole = a.lead2Pole + (b.lead2Pole - a.lead2Pole) * w;
    mModel.gainRatio = a.q / mBase[0].q;
    mModel.position = z;
    if (out) *out = mModel;
}
