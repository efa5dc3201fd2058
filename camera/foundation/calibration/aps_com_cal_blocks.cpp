// The APS common-calibration blocks of configuration 1, revisions 6 to
// 16: revision 6 alone, 7, 8, 9 and 16 a chain in which each level first
// runs its base's fill. The blocks are read in place; the container has
// checked that each class's extent lies inside the block's buffer.
#include "camera/foundation/calibration/aps_com_cal.h"

namespace {

using apscomcal::CApsComCal;

// A chain level's creation line: the block's revision and the level it
// builds on.
void LogLevel(const char* cls, const uint8_t* block, const char* note, uint32_t base) {
    CLogger::Print("%s pAPSCommonCal = %p version = 0x%x, NOTE %s version 0x%x\n", cls, static_cast<const void*>(block),
                   block[0], note, base);
}
using apscomcal::in;
using recordfield::truncOr;

class CNVMParserAPSComCalV6 : public CApsComCal {
public:
    using CApsComCal::CApsComCal;

    uint32_t GetAPSCalData(sApsCalData* a) override {
        const uint32_t p = project(), pv = projectVersion(), b = build();
        Identity(a);
        if (in(p, {23, 24, 25, 35, 26})) Registers(a, p == 26);
        FixedRows(a);
        Sensitivities(a, (p == 25 && b == 0x30) || (p == 35 && pv == 25 && b == 0x50));
        if (in(p, {23, 25, 35})) Groups(a, true);
        else if (in(p, {24, 26})) Groups(a, false);
        if (p == 23) a->controllerVersion = 8;
        else if (p == 24 || p == 36) a->controllerVersion = 9;
        else if (p == 25) a->controllerVersion = 10;
        else if (p == 26) a->controllerVersion = 11;
        else if (p == 35 && pv != 25) Report("%s: Unsupport TX project version 0x%02x", pv);
        else if (p == 35 && b != 0x50) Report("%s: Unsupport TX build 0x%02x", b);
        else if (p == 35) a->controllerVersion = 8;
        a->pflErrorOffset = in(p, {23, 25, 35}) ? 100.0f : in(p, {24, 26}) ? 400.0f : 0.0f;
        return 0;
    }
};

class CNVMParserAPSComCalV7 : public CApsComCal {
public:
    CNVMParserAPSComCalV7(const char* name, CObject* parent, const uint8_t* block) : CApsComCal(name, parent, block) {
        revision = block[0];
        CLogger::Print("%s pAPSCommonCal = %p version = 0x%x\n", "CNVMParserAPSComCalV7",
                       static_cast<const void*>(block), block[0]);
    }

    uint32_t GetAPSCalData(sApsCalData* a) override {
        Identity(a);
        Registers(a, false);
        Defaults(a);
        ByProject(a);
        FixedRows(a);
        a->crossAfRaw[0] = r.s16(174), a->crossAfRaw[1] = r.s16(176);
        a->aps_topFullLinearRegionDAC = r.s16(298), a->aps_bottomFullLinearRegionDAC = r.s16(300);
        a->aps_topFullLinearRegionADC = r.s16(302), a->aps_bottomFullLinearRegionADC = r.s16(304);
        a->aps_topFullLinearRegionZPos = r.f16(306) * 256.0f;
        a->aps_bottomFullLinearRegionZPos = r.f16(308) * 256.0f;
        const uint32_t p = project();
        Sensitivities(a, p == 25 && build() == 0x30);
        if (in(p, {23, 25, 35, 44}) && !Exchanged()) Groups(a, true);
        else if (in(p, {24, 26, 36}) || Exchanged()) Groups(a, false);
        Peaks(a);
        return 0;
    }

protected:
    uint8_t revision;

private:
    bool Exchanged() const { return project() == 25 && build() == 0x31 && projectVersion() == 14; }

    void ByProject(sApsCalData* a) const {
        switch (a->cameraModule) {
            case 23: Set(a, 8, 33, 100.0f), a->endStopAverageFaces = 1; break;
            case 24: Set(a, 9, 33, 400.0f), a->endStopAverageFaces = 1; break;
            case 25: Set(a, 10, 33, 100.0f); break;
            case 26: Set(a, 11, 33, 400.0f), Registers(a, true); break;
            case 35:
            case 44:
                a->pflErrorOffset = 100.0f;
                a->endStopSelect = 1;
                a->sensitivityScaleMin = 0.8f, a->sensitivityScaleMax = 1.25f;
                TxControllers(a);
                break;
            case 36:
                Set(a, 9, 17, 400.0f), a->endStopAverageFaces = 1;
                if (a->cameraRevision == 1 && in(build(), {0x00, 0x01, 0x10, 0x11, 0x20, 0x21, 0x31}))
                    a->EFL_Temp_Delta_Offset = 2.25f;
                break;
            default: Report("%s: Unsupport project 0x%02x", a->cameraModule); break;
        }
    }

    static void Set(sApsCalData* a, uint32_t controller, uint32_t il, float pflError) {
        a->controllerVersion = controller;
        a->controllerVersionIL = il;
        a->pflErrorOffset = pflError;
    }

    void TxControllers(sApsCalData* a) const {
        const uint32_t pv = projectVersion(), b = build();
        const bool tx = (pv == 25 && b != 0x51 && b <= 0x4F && (b & 0x0E) == 0) || pv == 27;
        if (pv == 25 && b == 0x51) {
            const uint32_t act = actuator();
            if (act == 1 || act == 2) a->controllerVersion = act == 1 ? 12 : 14;
        } else if (tx) {
            a->controllerVersion = 15, a->controllerVersionIL = 16, a->controllerVersionIDOL = 18;
        } else if (pv == 25) {
            Report("%s: Unsupport TX build 0x%02x", b);
        } else {
            Report("%s: Unsupport TX project version 0x%02x", pv);
        }
    }
};

class CNVMParserAPSComCalV8 : public CNVMParserAPSComCalV7 {
public:
    CNVMParserAPSComCalV8(const char* name, CObject* parent, const uint8_t* block)
        : CNVMParserAPSComCalV7(name, parent, block) {
        CNVMParserAPSComCalV7::revision = 7;
        revision = block[0];
        LogLevel("CNVMParserAPSComCalV8", block, "extends on", 7);
    }

    uint32_t GetAPSCalData(sApsCalData* a) override {
        const uint32_t result = CNVMParserAPSComCalV7::GetAPSCalData(a);
        a->afResQSaddle = r.f16(310);
        a->afResPhaseSaddle = r.f16(312);
        a->saddleGainScale = 1.0f;
        if (in(project(), {35, 44})) {
            a->saddleValid = 1;
            const float q = a->afResQSaddle;
            if (q > 0.75f && static_cast<double>(q) < 0.95) a->saddleGainScale = 0.85f / q;
        }
        return result;
    }

protected:
    uint8_t revision;
};

class CNVMParserAPSComCalV9 : public CNVMParserAPSComCalV8 {
public:
    CNVMParserAPSComCalV9(const char* name, CObject* parent, const uint8_t* block)
        : CNVMParserAPSComCalV8(name, parent, block) {
        CNVMParserAPSComCalV8::revision = 8;
        revision = block[0];
        LogLevel("CNVMParserAPSComCalV9", block, "only name change to", 8);
    }

    uint32_t GetAPSCalData(sApsCalData* a) override {
        const uint32_t result = CNVMParserAPSComCalV8::GetAPSCalData(a);
        if (!in(project(), {35, 36, 44})) Report("%s: Unsupport project 0x%02x", project());
        return result;
    }

protected:
    uint8_t revision;
};

class CNVMParserAPSComCalV16 : public CNVMParserAPSComCalV9 {
public:
    CNVMParserAPSComCalV16(const char* name, CObject* parent, const uint8_t* block)
        : CNVMParserAPSComCalV9(name, parent, block) {
        CNVMParserAPSComCalV9::revision = 9;
        revision = block[0];
        LogLevel("CNVMParserAPSComCalV16", block, "extends on", 9);
    }

    uint32_t GetAPSCalData(sApsCalData* a) override {
        const uint32_t result = CNVMParserAPSComCalV9::GetAPSCalData(a);
        a->idolModelEnable = 1;
        a->viscoElasticSetValid = 1;
        for (size_t i = 0; i < 4; ++i) {
            a->viscoElasticLowTemp[i] = r.f32(314 + 4 * i);
            a->viscoElasticHighTemp[i] = r.f32(332 + 4 * i);
        }
        a->viscoElasticLowTempC = r.f16(330);
        a->viscoElasticHighTempC = r.f16(348);
        a->afResFreqHzHighTemp = r.f16(350);
        a->afResQHighTemp = r.f16(352);
        a->afResQSaddleHighTemp = r.f16(354);
        return result;
    }

protected:
    uint8_t revision;
};

}  // namespace

namespace apscomcal {

CNVMBlockParser* CreateV6(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    CLogger::Print("%s pAPSCommonCal = %p version = 0x%x\n", "CNVMParserAPSComCalV6", static_cast<const void*>(block),
                   block[0]);
    return new CNVMParserAPSComCalV6(name, parent, block);
}
CNVMBlockParser* CreateV7(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CNVMParserAPSComCalV7(name, parent, block);
}
CNVMBlockParser* CreateV8(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CNVMParserAPSComCalV8(name, parent, block);
}
CNVMBlockParser* CreateV9(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CNVMParserAPSComCalV9(name, parent, block);
}
CNVMBlockParser* CreateV16(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CNVMParserAPSComCalV16(name, parent, block);
}

}  // namespace apscomcal
