// The panel's primary calibration matrix from the product service: its
// version word in either byte order, nine s7.24 coefficients that location
// 8 then reads back in 32.32 on zero offsets, and data of another shape or
// version leaving the handler without a matrix.
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "display/framebuffer/colour/matrix.h"
#include "display/framebuffer/colour/tests/fake_smc.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/unified/tests/service_host_fixture.h"
#include "display/pipeline/unified/up_pipe.h"

namespace {

using colour_test::key;
using qumb_test::lines_with;

constexpr const char* kKey = "primary-calibration-matrix";
constexpr int64_t kOne32 = int64_t(1) << 32;

// Counts the handler's callbacks and ignores their arguments, so a case can tell a load that was
// announced from one that was silent.
struct Told : GLB::MatrixHandler::Owner {
    void matrixChanged(uint32_t, uint64_t) override { ++count; }
    int count = 0;
};

struct MatrixPipe : GLB::UPPipe {
    GLB::MatrixHandler* handler = nullptr;
    // Any location but the first matrix one answers null, so the pipe reaches the case's handler
    // through that location alone.
    GLB::MatrixHandler* location_matrix(uint32_t location) override {
        return location == kFirstMatrixLocation ? handler : nullptr;
    }
};

// Spells out each word's bytes by shifting, so the result doesn't depend on the host's byte order:
// 1 becomes 01 00 00 00, or 00 00 00 01 with bigEndian.
std::vector<uint8_t> words(const std::vector<uint32_t>& w, bool bigEndian) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : w)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
    return bytes;
}

// Coefficients in s7.24: 1.5, -0.25, 0.125 on the first row, then the
// identity's last two rows.
const std::vector<uint32_t> kCoefficients = {0x1800000, 0xFFC00000, 0x200000, 0, 0x1000000, 0, 0, 0, 0x1000000};
// Three zeros, the nine coefficients row by row, three zeros. Going from 24 to 32 fraction bits
// multiplies by 256: 0x1800000 becomes 0x180000000, and 0xFFC00000, negative as a signed word,
// becomes -0x40000000.
const int64_t kExpected[15] = {0, 0, 0, 0x180000000, -0x40000000, 0x20000000, 0, kOne32, 0, 0, 0, kOne32, 0, 0, 0};
// What the handler reads back when no matrix was loaded into it.
const int64_t kIdentity[15] = {0, 0, 0, kOne32, 0, 0, 0, kOne32, 0, 0, 0, kOne32, 0, 0, 0};

using PipePrimaryMatrix = unified_test::ServiceHostDriver;

TEST_F(PipePrimaryMatrix, TheProductsMatrixLoadsInEitherByteOrderAndAnythingElseLeavesNone) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;  // empty: absent
        uint32_t handlerId;
        // The answer is false only for absent data: a wrong version, a short blob and a foreign
        // handler id still answer true, so it doesn't say that a matrix was loaded.
        bool answer, notify;
        const int64_t* matrix;
        int told;
        // Null where the case checks no log line.
        const char* line;
    };
    std::vector<uint32_t> le = {1}, be = {1}, v2 = {2}, shortData = {1};
    le.insert(le.end(), kCoefficients.begin(), kCoefficients.end());
    be.insert(be.end(), kCoefficients.begin(), kCoefficients.end());
    v2.insert(v2.end(), kCoefficients.begin(), kCoefficients.end());
    // Dropping the last coefficient leaves nine words, 36 bytes instead of the full 40.
    shortData.insert(shortData.end(), kCoefficients.begin(), kCoefficients.end() - 1);
    // The version 2 line prints 33554432, which is 0x02000000: the little-endian 2 read in the
    // other byte order.
    const Case cases[] = {
        {"little-endian, told", words(le, false), 0, true, true, kExpected, 1, nullptr},
        {"big-endian, at boot", words(be, true), 0, true, false, kExpected, 0, nullptr},
        {"version 2", words(v2, false), 0, true, true, kIdentity, 0, "version mismatch: 33554432 != 1"},
        {"36 bytes", words(shortData, false), 0, true, true, kIdentity, 0, "Using default primary matrix"},
        {"absent", {}, 0, false, true, kIdentity, 0, nullptr},
        {"another handler", words(le, false), 1, true, true, kIdentity, 0, nullptr},
    };
    struct Got {
        bool answer = false;
        int64_t matrix[15] = {};
        int told = 0;
        size_t lines = 0;
    };
    std::vector<Got> got(std::size(cases));
    run_linked([&] {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            // Every case writes the same key of the same service, so this must come before the
            // pipe reads it.
            services_->set_property(key("PROD"), kKey, c.data);
            // The log keeps earlier cases' lines, so only the growth during this case counts.
            const size_t before = c.line ? lines_with(c.line).size() : 0;
            // Declared before the handler, which holds its address, so it is destroyed after it.
            Told told;
            MatrixPipe pipe;
            GLB::MatrixHandler handler(c.handlerId, &told, GLB::MatrixHandler::kPipeKind);
            pipe.handler = &handler;
            GLB::UPIOSvcProxy* product = GLB::UPIOSvcProxy::withService(key("PROD"));
            got[i].answer = pipe.init_primary_matrix(product, &handler, c.notify);
            handler.get(got[i].matrix);
            product->release();
            got[i].told = told.count;
            if (c.line) got[i].lines = lines_with(c.line).size() - before;
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(got[i].answer, c.answer) << c.what;
        // The widening loses no bits, so the values are compared exactly.
        for (int k = 0; k < 15; ++k) EXPECT_EQ(got[i].matrix[k], c.matrix[k]) << c.what << " value " << k;
        EXPECT_EQ(got[i].told, c.told) << c.what;
        if (c.line) {
            EXPECT_EQ(got[i].lines, 1u) << c.what << ": " << c.line;
        }
    }
}

}  // namespace
