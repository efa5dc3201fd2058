// DisplayID data under the fuzzing engine: the input is the data a sink
// serves, read through the parser with a delegate that asks for one
// reread. Nothing is read outside the data, names end inside their
// record, and a timing's fields are the descriptor's plus one.
#include "display/av/displayid/tests/displayid_fixture.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

class Checker : public displayid_test::Recorder {
public:
    bool parserShouldRereadSection(uint32_t, uint32_t errors) override { return errors <= 1; }
    void parserDidParseTiming(const uint8_t*, const uint8_t*, const DisplayID::Timing& t, const uint8_t* d,
                              uint32_t n) override {
        if (n != 20 || t.horizontal.active == 0 || t.vertical.syncWidth == 0 || t.aspect > 8)
            ziv_fuzz::fail("a timing that is not its descriptor's");
    }
    void parserDidParseProductIdentificationDataBlock(const uint8_t*, const uint8_t*,
                                                      const DisplayID::ProductIdentification& p) override {
        if (memchr(p.name, 0, sizeof p.name) == nullptr) ziv_fuzz::fail("a product name without its end");
    }
};

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) {
        displayid_test::Memory m;
        m.bytes.assign(data, data + size);
        Checker c;
        DisplayID::Parser(&m, &c).parse();
        DisplayID::Parser(&m, nullptr).parse();
    }
}
