/*
 * Raises numbers to fixed powers with small tables and builds the sRGB, PQ and gamma curves from
 * that. Each curve first mirrors a negative input, since powerApprox works only from 0 upwards,
 * then takes a straight piece near black where the curve has one, and otherwise calls powerApprox
 * with the table for its exponent. An encode and its decode use tables with reciprocal exponents.
 * Nothing here keeps state, and the array at the end lets callers choose a curve by number.
 */
#include "display/framebuffer/colour/transfer.h"

namespace GLB {

namespace PowerTables {
// Bases 1 - 2^-(k+1): 0.5, 0.75, 0.875, 0.9375, 0.96875, 0.984375, 0.992188, 0.996094, 0.998047, 0.999023, 0.999512, 0.999756.
const PowerTable kSrgbDecode = {{
    // exponent 2.4
    {0.5, 0.189465},
    {0.75, 0.501357},
    {0.875, 0.725804},
    {0.9375, 0.856507},
    {0.96875, 0.926634},
    {0.984375, 0.962909},
    {0.992188, 0.981352},
    {0.996094, 0.990651},
    {0.998047, 0.995319},
    {0.999023, 0.997658},
    {0.999512, 0.998829},
    {0.999756, 0.999414},
}};
const PowerTable kSrgbEncode = {{
    // exponent 1/2.4
    {0.5, 0.749154},
    {0.75, 0.887038},
    {0.875, 0.945881},
    {0.9375, 0.973467},
    {0.96875, 0.986858},
    {0.984375, 0.99346},
    {0.992188, 0.996737},
    {0.996094, 0.998371},
    {0.998047, 0.999186},
    {0.999023, 0.999593},
    {0.999512, 0.999797},
    {0.999756, 0.999898},
}};
// Undoes kPqEncode2, not kPqEncode1: decoding takes the two PQ powers off in reverse order.
const PowerTable kPqDecode1 = {{
    // exponent 1/78.84375
    {0.5, 0.991247},
    {0.75, 0.996358},
    {0.875, 0.998308},
    {0.9375, 0.999182},
    {0.96875, 0.999597},
    {0.984375, 0.9998},
    {0.992188, 0.999901},
    {0.996094, 0.99995},
    {0.998047, 0.999975},
    {0.999023, 0.999988},
    {0.999512, 0.999994},
    {0.999756, 0.999997},
}};
// The second decoding power, which undoes kPqEncode1.
const PowerTable kPqDecode2 = {{
    // exponent 1/0.1593017578125
    {0.5, 0.0128919},
    {0.75, 0.164327},
    {0.875, 0.432476},
    {0.9375, 0.666888},
    {0.96875, 0.819305},
    {0.984375, 0.905871},
    {0.992188, 0.951958},
    {0.996094, 0.97573},
    {0.998047, 0.987802},
    {0.999023, 0.993886},
    {0.999512, 0.996939},
    {0.999756, 0.998468},
}};
const PowerTable kPqEncode1 = {{
    // exponent 0.1593017578125
    {0.5, 0.895458},
    {0.75, 0.955206},
    {0.875, 0.978953},
    {0.9375, 0.989772},
    {0.96875, 0.994955},
    {0.984375, 0.997494},
    {0.992188, 0.998751},
    {0.996094, 0.999377},
    {0.998047, 0.999689},
    {0.999023, 0.999844},
    {0.999512, 0.999922},
    {0.999756, 0.999961},
}};
// The exponent is so large that one halving of the input already multiplies the result by
// 1.8436e-24.
const PowerTable kPqEncode2 = {{
    // exponent 78.84375
    {0.5, 1.8436e-24},
    {0.75, 1.41046e-10},
    {0.875, 2.6773e-05},
    {0.9375, 0.00616752},
    {0.96875, 0.0818239},
    {0.984375, 0.288904},
    {0.992188, 0.538814},
    {0.996094, 0.734484},
    {0.998047, 0.85715},
    {0.999023, 0.925859},
    {0.999512, 0.962225},
    {0.999756, 0.980933},
}};
const PowerTable kGamma22Decode = {{
    // exponent 2.2
    {0.5, 0.217638},
    {0.75, 0.531049},
    {0.875, 0.745449},
    {0.9375, 0.867634},
    {0.96875, 0.932536},
    {0.984375, 0.965947},
    {0.992188, 0.982893},
    {0.996094, 0.991426},
    {0.998047, 0.995708},
    {0.999023, 0.997853},
    {0.999512, 0.998926},
    {0.999756, 0.999463},
}};
const PowerTable kGamma22Encode = {{
    // exponent 1/2.2
    {0.5, 0.72974},
    {0.75, 0.877424},
    {0.875, 0.941109},
    {0.9375, 0.97109},
    {0.96875, 0.985672},
    {0.984375, 0.992867},
    {0.992188, 0.996441},
    {0.996094, 0.998223},
    {0.998047, 0.999112},
    {0.999023, 0.999556},
    {0.999512, 0.999778},
    {0.999756, 0.999889},
}};
const PowerTable kGamma196Decode = {{
    // exponent 1/0.50996
    {0.5, 0.256861},
    {0.75, 0.568857},
    {0.875, 0.769629},
    {0.9375, 0.881125},
    {0.96875, 0.939641},
    {0.984375, 0.96959},
    {0.992188, 0.984738},
    {0.996094, 0.992354},
    {0.998047, 0.996174},
    {0.999023, 0.998086},
    {0.999512, 0.999043},
    {0.999756, 0.999521},
}};
const PowerTable kGamma196Encode = {{
    // exponent 0.50996
    {0.5, 0.702242},
    {0.75, 0.863548},
    {0.875, 0.934171},
    {0.9375, 0.967624},
    {0.96875, 0.98394},
    {0.984375, 0.992001},
    {0.992188, 0.996008},
    {0.996094, 0.998006},
    {0.998047, 0.999004},
    {0.999023, 0.999502},
    {0.999512, 0.999751},
    {0.999756, 0.999875},
}};
}  // namespace PowerTables

using namespace PowerTables;

// Halve the distance to 1 while the rest is at or below each base, then
// map what remains in (b11, 1] linearly between (b11, p11) and (1, 1).
double powerApprox(const PowerTable& table, double x) {
    // Uses x^e = 1 / (1/x)^e to bring the input below 1, where the table applies, so the recursion
    // goes one level deep.
    if (x > 1) return 1 / powerApprox(table, 1 / x);
    // Without this the loop below would never end, because 0 divided by a base stays 0. A negative
    // input would not leave it either, so callers must mirror the sign first.
    if (x == 0) return 0;
    double r = 1, y = x;
    for (const PowerPair& pair : table.pairs)
        while (y <= pair.base) {
            // Each step keeps x^e = r * y^e. For x = 0.2 the base 0.5 is divided out twice, giving
            // 0.4 and then 0.8; 0.75 is skipped, and 0.875 raises y to about 0.914. A NaN fails
            // the comparison, skips the loops and comes out of the last line as NaN.
            y /= pair.base;
            r *= pair.power;
        }
    const PowerPair& last = table.pairs[11];
    return r * (1 - (1 - y) / (1 - last.base) * (1 - last.power));
}

namespace {
double odd(double (*f)(double), double x) { return x < 0 ? -f(-x) : f(x); }
}  // namespace

double srgbEncode(double x) {
    if (x < 0) return -srgbEncode(-x);
    // The straight piece ends where decoding switches too: 12.92 x 0.0031308 is about 0.04045.
    if (x < 0.0031308) return 12.92 * x;
    return 1.055 * powerApprox(kSrgbEncode, x) - 0.055;
}

double srgbDecode(double x) {
    if (x < 0) return -srgbDecode(-x);
    if (x <= 0.04045) return x / 12.92;
    return powerApprox(kSrgbDecode, (x + 0.055) / 1.055);
}

double pqEncode(double x) {
    if (x < 0) return -pqEncode(-x);
    double y = powerApprox(kPqEncode1, x);
    // For x = 1, y is 1 and the fraction is 19.6875 / 19.6875, so the result is 1. For x = 0 the
    // result is not quite 0, because 0.8359375 still goes through the second power.
    return powerApprox(kPqEncode2, (18.8515625 * y + 0.8359375) / (18.6875 * y + 1));
}

double pqDecode(double x) {
    if (x < 0) return -pqDecode(-x);
    // Input above 1 decodes as 1. The cap keeps the divisor below positive: it is 0.1640625 at y =
    // 1 and would reach 0 near y = 1.0088.
    double y = powerApprox(kPqDecode1, x > 1 ? 1 : x);  // a NaN passes through
    // Smaller values would make the numerator negative, which powerApprox cannot take, so they
    // decode to black.
    if (y - 0.8359375 <= 0) return 0;
    return powerApprox(kPqDecode2, (y - 0.8359375) / (18.8515625 - 18.6875 * y));
}

double gamma196Encode(double x) {
    if (x < 0) return -gamma196Encode(-x);
    // The straight piece meets the decoder's: 16 x 0.00349 = 0.05584, close to the 0.055838 where
    // decoding changes over.
    return x < 0.00349 ? 16 * x : powerApprox(kGamma196Encode, x);
}

double gamma196Decode(double x) {
    if (x < 0) return -gamma196Decode(-x);
    return x < 0.055838 ? 0.0625 * x : powerApprox(kGamma196Decode, x);
}

double gamma22Encode(double x) {
    return odd([](double v) { return powerApprox(kGamma22Encode, v); }, x);
}
double gamma22Decode(double x) {
    return odd([](double v) { return powerApprox(kGamma22Decode, v); }, x);
}
// Shares the sRGB table because the exponent is also 2.4, but without the offset and the straight
// piece: 0.5 gives 0.189465 here and about 0.214 in srgbDecode.
double gamma24Decode(double x) {
    return odd([](double v) { return powerApprox(kSrgbDecode, v); }, x);
}
double identityTransfer(double x) { return x; }

// The position is the curve's number, for example 5 for PQ encoding and 6 for PQ decoding, so
// reordering the entries would silently change the curve a number selects.
const TransferFn kTransferFunctions[10] = {srgbEncode, srgbDecode, identityTransfer, gamma196Encode, gamma196Decode,
                                           pqEncode,   pqDecode,   gamma22Encode,    gamma22Decode,  gamma24Decode};

}  // namespace GLB
