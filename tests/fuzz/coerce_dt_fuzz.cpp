#include "app/providers/neetcode_parsers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto value = drillwise::fuzz::json(data, size);
    if (!value) value = nlohmann::ordered_json(drillwise::fuzz::text(data, size));
    auto dt = drillwise::providers::_coerce_dt(*value);
    if (dt) {
        // Whatever is read must be an instant the system can write and read back.
        auto back = drillwise::parse_iso(drillwise::to_iso(*dt));
        if (!dt->has_offset() || !back || !(*back == *dt)) __builtin_trap();
    }
    return 0;
}
