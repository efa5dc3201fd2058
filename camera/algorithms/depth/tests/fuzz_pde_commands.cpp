// The depth filter's host commands under the fuzzing engine: an input is
// a script of steps, each an opcode byte, a 16-bit length and that many
// bytes: a property write (id and value from the bytes), the calibration
// get on a message of that length, the calibration set from the bytes, or
// the bytes as a reference file of the type the first byte gives, then a
// reference selected by slot and temperature and decoded. Whatever
// arrives: nothing written past a message, and the firmware never stops.
#include <cstring>
#include <vector>

#include "camera/algorithms/depth/pde_proc.h"
#include "camera/tests/camera_fuzz.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr size_t kGuard = 32;
constexpr uint8_t kCanary = 0xA5;

void run_one(const uint8_t* data, size_t size) {
    CPDEProc pde("PDE", nullptr);
    std::vector<std::vector<uint8_t>> files;  // references point into them
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t op = data[at] % 4;
        const size_t n = std::min<size_t>(data[at + 1] | size_t{data[at + 2]} << 8, size - at - 3);
        const uint8_t* p = data + at + 3;
        at += 3 + n;
        uint32_t w[2] = {};
        memcpy(w, p, std::min<size_t>(n, sizeof w));
        if (op == 0) {
            pde.PropertyWrite(3, 0x4000 + (w[0] & 0xFF), w[1]);
            uint32_t v;
            pde.PropertyRead(0x4000 + (w[0] & 0xFF), &v);
        } else if (op == 1) {
            // A message as long as the step says (up to 64 KiB), the step's
            // bytes at its start.
            const size_t length = w[0] & 0xFFFF;
            std::vector<uint8_t> m(length + kGuard, kCanary);
            memcpy(m.data(), p, std::min(n, length));
            pde.CalDataGet(3, m.data(), static_cast<uint32_t>(length));
            for (size_t i = length; i < m.size(); ++i)
                if (m[i] != kCanary) ziv_fuzz::fail("the calibration get wrote past its message");
        } else if (op == 2) {
            std::vector<uint8_t> m(p, p + n);
            m.resize(std::max<size_t>(n, 12 + CZuririData::kCalibrationBytes * (w[0] & 1)));
            pde.CalDataSet(3, m.data(), static_cast<uint32_t>(n));
        } else {
            files.emplace_back(p, p + n);
            const std::vector<uint8_t>& f = files.back();
            CZuririData& z = *pde.Zuriri();
            z.SetRef(256 + (n ? f[0] : 0), f.data(), static_cast<uint32_t>(f.size()), "PDE");
            float t;
            memcpy(&t, &w[1], sizeof t);
            const uint32_t slot = w[0] % 6;
            const uint32_t index = z.SelectRef(slot, t, w[0] & 0x100);
            const uint8_t* d = nullptr;
            uint32_t got = 0;
            if (z.SmartRef(z.Ref(z.LastSlot(), index), d, got, "PDE") &&
                (!d || got > CZuririData::kDecodeBytes + f.size()))
                ziv_fuzz::fail("a reference answered past its data");
        }
    }
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's commands did not end within their time");
}
