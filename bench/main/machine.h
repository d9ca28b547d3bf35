// What quoril-bench says about the machine it ran on: the processor's
// model, the cores the system offers, the memory, as Linux reports them.
#pragma once

#include <string>

namespace bench {

// "Intel(R) Xeon(R) ... , 15 cores, 23.4 GiB memory"
std::string MachineDescription();

}  // namespace bench
