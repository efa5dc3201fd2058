// The camera board's parts told to fail, by name: the image's --fault
// option takes them (repeatable), its --help lists them from this one
// table. Each puts one part into the state a real part's fault leaves it
// in, from the start of the run.
#pragma once
#include <string>
#include <vector>

namespace sim {

class ZizazozBoard;

struct ZizazozFault {
    const char* name;
    const char* meaning;
    void (*apply)(ZizazozBoard&);
};

const std::vector<ZizazozFault>& zizazoz_faults();
// The fault of that name, or null.
const ZizazozFault* find_zizazoz_fault(const std::string& name);

}  // namespace sim
