// The controllers by identifier with each configuration's constants, and
// the on-chip descriptors' register images.
#include <string.h>

#include "camera/hardware/actuators/aps_controllers.h"
#include "framework/log/logger.h"

namespace {

// Each row holds a resonance in Hz, four state-feedback gains and two observer gains, which the
// observer members interpolate when they build their model. Rows must stay in ascending f0, and a
// configuration needs at least two. Y3X passes a count of 9 and so stops at 95 Hz, while Y4X takes
// all ten.
const sApsGainRow kRows[] = {
    {55, {-2.23187757f, -0.0120096821f, -1.31397223f, 481.299866f}, {0.126057625f, -6.84760523f}},
    {60, {-1.74268258f, -0.0104082907f, -1.28846216f, 426.930756f}, {0.135129109f, -10.6841135f}},
    {65, {-1.25348747f, -0.00880690012f, -1.26295197f, 372.561646f}, {0.144200593f, -14.5206223f}},
    {70, {-0.764292479f, -0.00720550865f, -1.2374419f, 318.192505f}, {0.153272077f, -18.357132f}},
    {75, {-0.27509743f, -0.00560411764f, -1.21193182f, 263.823395f}, {0.162343562f, -22.1936398f}},
    {80, {-0.0814150944f, -0.00491290214f, -1.1798563f, 239.980637f}, {0.169402301f, -28.9624748f}},
    {85, {0.112267241f, -0.00422168663f, -1.1477809f, 216.137878f}, {0.176461041f, -35.7313118f}},
    {90, {0.305949569f, -0.00353047089f, -1.11570549f, 192.295105f}, {0.183519781f, -42.500145f}},
    {95, {0.499631912f, -0.00283925515f, -1.08362997f, 168.452347f}, {0.19057852f, -49.2689819f}},
    {100, {0.693314254f, -0.00214803964f, -1.05155456f, 144.609589f}, {0.19763726f, -56.0378189f}},
};

// Y3X: 55-95 Hz (nine rows), Q 20, no sag; Y4X: 55-100 Hz, sag 40 µm.
const sApsAdaptiveConfig kY3x[] = {
    {"WY controller 01", 20, 0, 0, 0, false, kRows, 9, false},
    {"MT controller 01", 20, 0, 0, 0, false, kRows, 9, false},
    {"KY controller 01", 20, 0, 0, 0, false, kRows, 9, false},
    {"TN controller 01", 20, 0, 0, 0, false, kRows, 9, false},
};
// A q of 0 selects the fixed model: the third entry is built once at 80 Hz and Q 0.6, and later
// setF0 calls leave it alone. The controllers keep a reference to their entry, so these tables
// must outlive them.
const sApsAdaptiveConfig kY4x[] = {
    {"Y4x Controller: MTM", 0.9f, 0, 0, 40, true, kRows, 10, false},
    {"Y4x Controller: ALPS", 0.6f, 0, 0, 40, true, kRows, 10, false},
    {"Y4x Controller: ALPS Low Q", 0, 80, 0.6f, 40, true, kRows, 10, false},
    {"Y4x Controller ALPS+MTM: C4.0", 0, 80, 0.9f, 40, true, kRows, 10, false},
    {"Y4x Controller ALPS+MTM: C4.1 w/ inner-loop", 0, 80, 0.9f, 40, true, kRows, 10, true},
    {"Y4x Controller MT-P: C4.1 w/ inner-loop", 1.0f, 0, 0, 40, true, kRows, 10, true},
};
const sApsY5xConfig kY5x[] = {
    {"Y5x Controller AB w/ inner-loop", 0.6f, 1.0f, 5.25f, 6.5f},
    {"Y5x Controller ON w/ inner-loop", 0.75f, 1.0f, 5.5f, 6.5f},
};

// The chip's group-4 coefficient registers, most significant byte first:
// proportional, integral and derivative gains and the derivative's low-
// pass pole, each a Q2.13 word; the rest of the 51 words 0.
struct sOnChipImage {
    // Must stay the size of onChipAFControllerParam_t::registers, because the copy to the caller
    // takes that many bytes from here.
    uint8_t bytes[102];
};
// Splits each word by hand so the byte order does not depend on the host: 0x0666 becomes 0x06,
// 0x66, which as Q2.13 is 1638 / 8192, about 0.2.
constexpr sOnChipImage image(uint16_t kp, uint16_t ki, uint16_t kd, uint16_t pole) {
    // The value initialisation supplies the zeros for the 94 bytes the loop does not write.
    sOnChipImage m{};
    const uint16_t w[4] = {kp, ki, kd, pole};
    for (int i = 0; i < 4; ++i) {
        m.bytes[2 * i] = static_cast<uint8_t>(w[i] >> 8);
        m.bytes[2 * i + 1] = static_cast<uint8_t>(w[i]);
    }
    return m;
}
constexpr sOnChipImage kImageAr = image(0x0666, 0x0052, 0x1333, 0x1999),
                       kImageQc = image(0x0800, 0x0066, 0x1000, 0x1800),
                       kImageWi = image(0x0599, 0x0048, 0x1666, 0x1B33),
                       kImagePt = image(0x0733, 0x005C, 0x1199, 0x1A00),
                       kImageDb = image(0x0700, 0x0058, 0x1200, 0x1A66);
// Position matters, since resetMember indexes this table: entries 0-2 serve identifiers 23-25, and
// entries 3, 4 and 5 serve 29, 30 and 32. Insert a row only together with those indices. The last
// column also decides whether updatePlantModel stores the model.
const sApsOnChipConfig kOnChip[] = {
    {"Y6x C41 AF Controller AR (A0)", kImageAr.bytes, 1.0f, 0, true},
    {"Y6x C53g AF Controller QC", kImageQc.bytes, 1.0f, 0, true},
    {"Y6x C51 AF Controller WI", kImageWi.bytes, 1.0f, 0, true},
    {"Y6x C41 AF Controller AR", kImageAr.bytes, 1.0f, 0, true},
    {"Y7x AF Controller PT", kImagePt.bytes, 2.0f, 1, false},
    {"Y7x AF Controller DB C4a", kImageDb.bytes, 1.0f, 0, false},
};

// Identifiers 1 and 2 reach the default and give null. These members are not reset here; their
// member initialisers already start state, output and offset at zero.
CApsController* stateSpace(uint32_t id) {
    switch (id) {
        case 0: return new CApsControllerPositionStabilizationv01;
        case 3: return new CApsControllerPositionStabilizationv03;
        case 4: return new CApsControllerPositionStabilizationv04;
        case 5: return new CApsControllerPositionStabilizationHighFreq;
        case 6: return new CApsControllerPositionStabilization75HzNotch145_160;
        case 7: return new CApsControllerPositionStabilization85HzNotch150_190;
        default: return nullptr;
    }
}

CApsController* idol(uint32_t id) {
    auto* c = new CApsControllerIDOL;
    // Identifiers 26-28 and 31 run at 0.2 ms, while 18-20 keep the 1 ms default. The period has to
    // be set before a plant model arrives, because setSampleTime only stores it and the filter
    // coefficients are computed in updatePlantModel.
    if (c && id >= 26) c->setSampleTime(0.0002f);
    return c;
}

// The identifier ranges do not overlap, so at most one controller is allocated. Each subtraction
// turns an identifier into a table index: 14 gives kY4x[2].
CApsController* resetMember(uint32_t id) {
    CApsController* c = nullptr;
    if (id >= 8 && id <= 11) c = new CApsControllerPositionStabilizationY3X(kY3x[id - 8]);
    if (id >= 12 && id <= 17) c = new CApsControllerPositionStabilizationY4X(kY4x[id - 12]);
    if (id == 21 || id == 22) c = new CApsControllerPositionStabilizationY5X(kY5x[id - 21]);
    if (id >= 23 && id <= 25) c = new CApsOnChipMember(kOnChip[id - 23]);
    if (id == 29) c = new CApsOnChipMember(kOnChip[3]);
    if (id == 30) c = new CApsOnChipMember(kOnChip[4]);
    if (id == 32) c = new CApsOnChipMember(kOnChip[5]);
    if (c) c->reset();
    return c;
}

}  // namespace

void CApsOnChipMember::getOnChipControllerRegisters(onChipAFControllerParam_t* out) {
    if (!out) return;
    if (mC.groupLog) CLogger::Print("sending grp 4 \n");
    memcpy(out->registers, mC.image, sizeof out->registers);
    out->scale = mC.scale;
    out->flag = mC.flag;
}

// Identifiers at or below 7 must be taken first, so that 1 and 2 end as null in stateSpace. The
// caller owns the returned object and can delete it through the base pointer.
CApsController* ApsCreateController(uint32_t id) {
    if (id <= 7) return stateSpace(id);
    if ((id >= 18 && id <= 20) || (id >= 26 && id <= 28) || id == 31) return idol(id);
    return id <= 32 ? resetMember(id) : nullptr;
}
