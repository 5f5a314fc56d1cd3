// The quality-control library's entry points with an arbitrary data-set description,
// settings and record (counts out of range included).
#include <cstring>
#include <memory>

#include "flowqual/flowqual.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CurrentDataInfo info{};
    CurrentQualitySettings settings{};
    auto input = std::make_unique<CurrentQualityInput>();
    auto flags = std::make_unique<CurrentQualityFlags>();
    auto result = std::make_unique<CurrentQualityResult>();
    std::memset(input.get(), 0, sizeof(CurrentQualityInput));
    auto take = [&](void* to, size_t n) {
        const size_t k = n < size ? n : size;
        std::memcpy(to, data, k);
        data += k;
        size -= k;
    };
    take(&info, sizeof info);
    take(&settings, sizeof settings);
    take(input.get(), sizeof(CurrentQualityInput));
    // The library takes whatever it is given; the counts are checked by the routine itself.
    PDSetCurrentDataInfo(&info);
    FlowqualQuality(&settings, input.get(), flags.get(), result.get());
    return 0;
}
