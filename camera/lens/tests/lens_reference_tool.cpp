// The lens calibrations' reference pieces for their truth script:
//   svd: n, then n x n doubles column-major on stdin; prints the singular
//        values (largest first), or "fail <code>".
//   crc: bytes as hex on stdin; prints the CRC-16 from 0xFFFF.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "camera/depth_engine/svd_os.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "svd") == 0) return svd();
    if (argc == 2 && strcmp(argv[1], "crc") == 0) return crc();
    fprintf(stderr, "usage: %s svd|crc < input\n", argv[0]);
    return 2;
}
