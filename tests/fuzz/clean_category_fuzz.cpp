#include "app/providers/neetcode_parsers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto out = drillwise::providers::clean_category(drillwise::fuzz::text(data, size));
    if (out && out->empty()) __builtin_trap();  // an empty category is given as absent
    return 0;
}
