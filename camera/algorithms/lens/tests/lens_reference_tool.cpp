// The lens calibrations' reference pieces for their truth script:
//   svd: n, then n x n doubles column-major on stdin; prints the singular
//        values (largest first), or "fail <code>".
//   crc: bytes as hex on stdin; prints the CRC-16 from 0xFFFF.
//   scan: f0, count, base, final, then count samples (Q8 µm) on stdin;
//        prints the plant identification's frequency and magnitude, or
//        "none" without a crossing.
//   peaks: count, final, then count samples on stdin; prints the damping
//        and the two overshoots' positions, or "none".
//   gel: frequency, Q, count, base, final, then count samples on stdin;
//        prints the gel fit's answer and its four values.
//   vskscan: count, initial, final, then count samples (Q8 µm) on stdin;
//        prints the stabiliser identification's frequency estimate, then
//        its resonance and Q, or "none" without a crossing.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "camera/hardware/depth_engine/svd_os.h"
#include "camera/algorithms/lens/af_plant_maths.h"
#include "camera/algorithms/lens/vaskel_cal_maths.h"
#include "framework/debug/crc16.h"

namespace {

int svd() {
    long n = 0;
    if (scanf("%ld", &n) != 1 || n < 1 || n > 9) return 2;
    double a[81], u[81], s[9], vt[81];
    for (long i = 0; i < n * n; ++i)
        if (scanf("%lf", &a[i]) != 1) return 2;
    const int r = svd_os(n, a, u, s, vt);
    if (r != 0) {
        printf("fail %d\n", r);
        return 0;
    }
    for (long i = 0; i < n; ++i) printf("%.17g\n", s[i]);
    return 0;
}

int crc() {
    std::vector<unsigned char> bytes;
    unsigned v;
    while (scanf("%2x", &v) == 1) bytes.push_back(static_cast<unsigned char>(v));
    printf("%u\n", CRC16Buff(bytes.data(), bytes.size(), 0xFFFF));
    return 0;
}

int scan() {
    float f0 = 0, base = 0, final = 0;
    int count = 0;
    if (scanf("%f %d %f %f", &f0, &count, &base, &final) != 4 || count < 2 || count > 400) return 2;
    std::vector<float> s(static_cast<size_t>(count));
    for (float& v : s)
        if (scanf("%f", &v) != 1) return 2;
    float f = 0, m = 0;
    if (!af_plant::PhaseScan(s.data(), count, base, final, f0, &f, &m)) printf("none\n");
    else printf("%.9g %.9g\n", static_cast<double>(f), static_cast<double>(m));
    return 0;
}

int peaks() {
    float final = 0;
    int count = 0;
    if (scanf("%d %f", &count, &final) != 2 || count < 0 || count > 401) return 2;
    std::vector<float> s(static_cast<size_t>(count));
    for (float& v : s)
        if (scanf("%f", &v) != 1) return 2;
    float zeta = 0, p1 = 0, p2 = 0;
    if (!af_plant::Overshoots(s.data(), count, final, &zeta, &p1, &p2)) printf("none\n");
    else printf("%.9g %.9g %.9g\n", static_cast<double>(zeta), static_cast<double>(p1), static_cast<double>(p2));
    return 0;
}

int gel() {
    float f = 0, q = 0, base = 0, final = 0;
    int count = 0;
    if (scanf("%f %f %d %f %f", &f, &q, &count, &base, &final) != 5 || count < 0 || count > 400) return 2;
    std::vector<float> s(static_cast<size_t>(count) + 1);
    for (int i = 0; i < count; ++i)
        if (scanf("%f", &s[static_cast<size_t>(i)]) != 1) return 2;
    float fit[4] = {};
    const int r = af_plant::GelFit(s.data(), count, fit, base, final, f, q);
    printf("%d %.9g %.9g %.9g %.9g\n", r, static_cast<double>(fit[0]), static_cast<double>(fit[1]),
           static_cast<double>(fit[2]), static_cast<double>(fit[3]));
    return 0;
}

int vskscan() {
    int count = 0, y0 = 0, final = 0;
    if (scanf("%d %d %d", &count, &y0, &final) != 3 || count < 3 || count > vaskel_cal::kStepSamples) return 2;
    std::vector<int32_t> y(static_cast<size_t>(count));
    for (int32_t& v : y)
        if (scanf("%d", &v) != 1) return 2;
    const double fe = vaskel_cal::StepFrequencyEstimate(y.data(), count, final);
    float f = 0, q = 0;
    if (!vaskel_cal::PlantScan(y.data(), count, y0, final, fe, &f, &q)) printf("%.9g none\n", fe);
    else printf("%.9g %.9g %.9g\n", fe, static_cast<double>(f), static_cast<double>(q));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "svd") == 0) return svd();
    if (argc == 2 && strcmp(argv[1], "crc") == 0) return crc();
    if (argc == 2 && strcmp(argv[1], "scan") == 0) return scan();
    if (argc == 2 && strcmp(argv[1], "gel") == 0) return gel();
    if (argc == 2 && strcmp(argv[1], "peaks") == 0) return peaks();
    if (argc == 2 && strcmp(argv[1], "vskscan") == 0) return vskscan();
    fprintf(stderr, "usage: %s svd|crc|scan|gel|peaks|vskscan < input\n", argv[0]);
    return 2;
}
