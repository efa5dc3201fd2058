// The colour path's transfer functions: a table-driven power function and
// the named curves built on it (sRGB, SMPTE ST 2084 PQ, pure gammas). Pure
// functions; every curve is odd-symmetric around 0.
#pragma once
#include <stdint.h>

namespace GLB {

struct PowerPair {
    double base, power;
};
// Twelve {1 - 2^-(k+1), that base to the table's exponent}, six significant
// digits each.
struct PowerTable {
    PowerPair pairs[12];
};

namespace PowerTables {
extern const PowerTable kSrgbDecode, kSrgbEncode, kPqDecode1, kPqDecode2, kPqEncode1, kPqEncode2;
extern const PowerTable kGamma22Decode, kGamma22Encode, kGamma196Decode, kGamma196Encode;
}  // namespace PowerTables

// x to the table's exponent, for x >= 0.
double powerApprox(const PowerTable& table, double x);

double srgbEncode(double x);
double srgbDecode(double x);
double pqEncode(double x);
double pqDecode(double x);
double gamma196Encode(double x);
double gamma196Decode(double x);
double gamma22Encode(double x);
double gamma22Decode(double x);
double gamma24Decode(double x);
double identityTransfer(double x);

using TransferFn = double (*)(double);
// By the transfer-function number pipe blocks use.
extern const TransferFn kTransferFunctions[10];

}  // namespace GLB
