// Wave library: accepts the configuration of a processing run and keeps it.
#include "swellcore/swellcore.h"

#include <cstring>
#include <mutex>

namespace {

// One shared record for the process. The mutex guards every field, and the call counts show
// whether a value has been stored since start or the last reset.
struct State {
    std::mutex mutex;
    WaveInstrumentConfig config{};
    WaveProcParameters params{};
    int configCalls = 0;
    int paramCalls = 0;
};

State& state() {
    // A function-local static is built on first use, and its initialisation is thread-safe in
    // C++11 and later.
    static State s;
    return s;
}

} // namespace

extern "C" {

SWELLCORE_EXPORT int KELPASetInstrumentConfig(const WaveInstrumentConfig* config) {
    // A null pointer returns 0 and leaves the stored configuration and the count unchanged.
    if (!config) return 0;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A full sizeof of bytes is copied, so the caller must pass a complete struct.
    std::memcpy(&s.config, config, sizeof s.config);
    ++s.configCalls;
    return 1;
}

SWELLCORE_EXPORT int KELPASetProcPar(const WaveProcParameters* params) {
    if (!params) return 0;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::memcpy(&s.params, params, sizeof s.params);
    ++s.paramCalls;
    return 1;
}

SWELLCORE_EXPORT int SwellcoreLastInstrumentConfig(WaveInstrumentConfig* out) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns 0 without writing anything when `out` is null or nothing has been stored.
    if (!out || s.configCalls == 0) return 0;
    std::memcpy(out, &s.config, sizeof s.config);
    return 1;
}

SWELLCORE_EXPORT int SwellcoreLastProcPar(WaveProcParameters* out) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!out || s.paramCalls == 0) return 0;
    std::memcpy(out, &s.params, sizeof s.params);
    return 1;
}

SWELLCORE_EXPORT int SwellcoreInstrumentConfigCalls(void) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.configCalls;
}

SWELLCORE_EXPORT int SwellcoreProcParCalls(void) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.paramCalls;
}

SWELLCORE_EXPORT void SwellcoreReset(void) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Clearing the counts as well makes the Last functions return 0 again until a new value is
    // set.
    s.config = WaveInstrumentConfig{};
    s.params = WaveProcParameters{};
    s.configCalls = 0;
    s.paramCalls = 0;
}

} // extern "C"
