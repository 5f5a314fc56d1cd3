// Variables and tests the configuration may name.
#include "qartod/catalogue.h"

#include "app/graph_data.h"

namespace qartod {

// Built once, on the first call, as a function-local static. The reference stays valid for the
// whole run, so FindVariable and the configuration can keep pointers into it. The order here is
// the order in which buildConfig lists the known variables when a name is not found.
const std::vector<VariableDefinition>& Variables() {
    namespace s = app::series;
    // Each entry pairs the configuration name with a store series and the shape of its data.
    // Per-beam entries give only the beam-1 series. buildConfig lets profile-scope tests run only
    // on TimeCell entries, so speed, direction or a velocity component can take them, but a beam,
    // pressure or battery variable cannot.
    static const std::vector<VariableDefinition> kVariables = {
        {"speed", s::Speed, Shape::TimeCell},
        {"direction", s::Direction, Shape::TimeCell},
        {"east", s::East, Shape::TimeCell},
        {"north", s::North, Shape::TimeCell},
        {"up", s::Up, Shape::TimeCell},
        {"x", s::VelX, Shape::TimeCell},
        {"y", s::VelY, Shape::TimeCell},
        {"z", s::VelZ, Shape::TimeCell},
        {"velocity_beam", s::VelBeam1, Shape::TimeBeamCell},
        {"snr_beam", s::SnrBeam1, Shape::TimeBeamCell},
        {"snr_average", s::SnrAverage, Shape::TimeCell},
        {"amplitude_beam", s::AmpBeam1, Shape::TimeBeamCell},
        {"amplitude_average", s::AmpAverage, Shape::TimeCell},
        {"correlation_beam", s::CorrBeam1, Shape::TimeBeamCell},
        {"correlation_average", s::CorrAverage, Shape::TimeCell},
        {"pressure", s::Pressure, Shape::Time},
        {"temperature", s::Temperature, Shape::Time},
        {"sound_speed", s::SoundSpeed, Shape::Time},
        {"heading", s::Heading, Shape::Time},
        {"pitch", s::Pitch, Shape::Time},
        {"roll", s::Roll, Shape::Time},
        {"analog1", s::Analog1, Shape::Time},
        {"analog2", s::Analog2, Shape::Time},
        {"battery", s::Battery, Shape::Time},
    };
    return kVariables;
}

// Linear search with an exact, case-sensitive comparison. It returns the first match, or nullptr
// when no variable has that name; buildConfig turns nullptr into an error that lists every name.
const VariableDefinition* FindVariable(std::string_view name) {
    for (const VariableDefinition& v : Variables())
        if (name == v.name) return &v;
    return nullptr;
}

// Like Variables, this is built once and kept for the run, so each TestConfig can hold a pointer
// to its definition. checkTest reads these definitions: params decide which keys a test accepts,
// their type and whether they are required. Scope decides which variables a test may be set on.
const std::vector<TestDefinition>& Tests() {
    using P = ParamType;
    // Threshold definitions shared by several tests below. The Below pair is for tests where low
    // values are bad: fail is required and suspect is optional. checkTest's belowIsBad list names
    // the tests that use this pair, plus attenuated_signal_test. A new test using the pair must be
    // added there too, or its suspect-versus-fail order is checked the wrong way round.
    static const ParamDefinition kSuspectBelow{"suspect_threshold", P::Number, false, nullptr,
                                         "values below this are suspect"};
    static const ParamDefinition kFailBelow{"fail_threshold", P::Number, true, nullptr, "values below this fail"};
    // The Above pair leaves both thresholds optional. For profile tests whose only two parameters
    // are this pair, checkTest demands at least one of them.
    static const ParamDefinition kSuspectAbove{"suspect_threshold", P::Number, false, nullptr,
                                         "values above this are suspect"};
    static const ParamDefinition kFailAbove{"fail_threshold", P::Number, false, nullptr, "values above this fail"};
    // A Count, which checkTest accepts only as a whole number from 1 to 1000000000.
    static const ParamDefinition kMinBeams{"min_beams", P::Count, false, nullptr,
                                     "beams that must pass (default 3, at most the beams there are)"};
    // Each entry gives the configuration name, the flag method, the manual's test number (0 for
    // the generic series tests), the scope, the parameter list and a summary. A test with an empty
    // parameter list, such as checksum_test, rejects any parameter it is given. Choice parameters
    // list their allowed words in the fourth field, separated by blanks, so method accepts only
    // "average" and check_type accepts "std" or "range".
    static const std::vector<TestDefinition> kTests = {
        {"gross_range_test", "qartod_gross_range", 0, Scope::Series,
         {{"fail_span", P::Span, true, nullptr, "values outside [min, max] fail"},
          {"suspect_span", P::Span, false, nullptr, "values outside [min, max] are suspect"}},
         "values outside the sensor's or the site's plausible span"},
        {"climatology_test", "qartod_climatology", 0, Scope::Series,
         {{"config", P::Windows, true, nullptr,
           "windows: vspan (expected span), optional fspan (fail span), tspan with period (month, dayofyear, "
           "hour), zspan (depth or distance)"}},
         "values outside what the season and depth lead one to expect"},
        {"spike_test", "qartod_spike", 0, Scope::Series,
         {{"suspect_threshold", P::Number, true, nullptr, "departure from the neighbours' mean that is suspect"},
          {"fail_threshold", P::Number, true, nullptr, "departure that fails"},
          {"method", P::Choice, false, "average", "reference of the departure (average only)"}},
         "a value far from the mean of its two valid neighbours in time"},
        {"rate_of_change_test", "qartod_rate_of_change", 0, Scope::Series,
         {{"threshold", P::Number, true, nullptr, "change per second above which a value is suspect"}},
         "a change between successive values faster than the threshold"},
        {"flat_line_test", "qartod_flat_line", 0, Scope::Series,
         {{"tolerance", P::Number, true, nullptr, "values that span less than this count as the same"},
          {"suspect_threshold", P::Number, true, nullptr, "seconds of the same value that are suspect"},
          {"fail_threshold", P::Number, true, nullptr, "seconds of the same value that fail"}},
         "the same value repeated for too long (test 17 on the velocities)"},
        {"attenuated_signal_test", "qartod_attenuated_signal", 0, Scope::Series,
         {{"suspect_threshold", P::Number, true, nullptr, "variation below this is suspect"},
          {"fail_threshold", P::Number, true, nullptr, "variation below this fails"},
          {"test_period", P::Number, false, nullptr, "seconds of the moving window (default: the whole series)"},
          {"min_obs", P::Count, false, nullptr, "values a window needs to be evaluated"},
          {"check_type", P::Choice, false, "std range", "measure of variation: std (default) or range"}},
         "a signal whose variation has faded"},
        {"time_gap_test", "qartod_time_gap", 0, Scope::Ensemble,
         {{"max_time_interval", P::Number, true, nullptr, "seconds allowed since the previous step with data"}},
         "data arriving later than expected after the previous step"},
        {"battery_test", "qartod_battery", 1, Scope::Ensemble, {kSuspectBelow, kFailBelow},
         "supply voltage (volts) too low"},
        {"checksum_test", "qartod_checksum", 2, Scope::Ensemble, {}, "records whose checksum is wrong"},
        {"tilt_test", "qartod_tilt", 3, Scope::Ensemble,
         {{"suspect_threshold", P::Number, false, nullptr, "pitch or roll (degrees) above which a step is suspect"},
          {"fail_threshold", P::Number, true, nullptr, "pitch or roll (degrees) above which a step fails"}},
         "the instrument tilted beyond what its beams allow"},
        {"speed_of_sound_test", "qartod_speed_of_sound", 4, Scope::Ensemble,
         {{"fail_span", P::Span, true, nullptr, "speeds of sound (m/s) outside [min, max] fail"},
          {"suspect_span", P::Span, false, nullptr, "speeds of sound outside [min, max] are suspect"}},
         "a speed of sound outside what sea water can have"},
        {"signal_strength_test", "qartod_signal_strength", 6, Scope::Profile, {kSuspectBelow, kFailBelow, kMinBeams},
         "echo intensity (counts) of the beams too weak"},
        {"signal_to_noise_test", "qartod_signal_to_noise", 7, Scope::Profile, {kSuspectBelow, kFailBelow, kMinBeams},
         "signal-to-noise ratio (dB) of the beams too low"},
        {"correlation_magnitude_test", "qartod_correlation_magnitude", 8, Scope::Profile,
         {kSuspectBelow, kFailBelow, kMinBeams}, "correlation (percent) of the beams too low"},
        {"percent_good_test", "qartod_percent_good", 9, Scope::Profile, {kSuspectBelow, kFailBelow},
         "share of pings (percent) the screening kept too small"},
        {"current_speed_test", "qartod_current_speed", 10, Scope::Profile, {kSuspectAbove, kFailAbove},
         "current speed (m/s) too high"},
        {"current_direction_test", "qartod_current_direction", 11, Scope::Profile, {},
         "current direction outside 0-360 degrees"},
        {"horizontal_velocity_test", "qartod_horizontal_velocity", 12, Scope::Profile, {kSuspectAbove, kFailAbove},
         "east or north velocity (m/s) too large"},
        {"vertical_velocity_test", "qartod_vertical_velocity", 13, Scope::Profile, {kSuspectAbove, kFailAbove},
         "up velocity (m/s) too large"},
        {"error_velocity_test", "qartod_error_velocity", 14, Scope::Profile, {kSuspectAbove, kFailAbove},
         "error velocity (m/s) of four-beam data too large"},
        {"u_v_rate_of_change_test", "qartod_u_v_rate_of_change", 15, Scope::Profile,
         {{"n_dev", P::Number, true, nullptr, "standard deviations of the series a change may reach"}},
         "east or north velocity changing by more than n standard deviations between steps"},
        {"u_v_spike_test", "qartod_u_v_spike", 16, Scope::Profile,
         {{"suspect_threshold", P::Number, true, nullptr, "departure (m/s) from the neighbours' mean that is suspect"},
          {"fail_threshold", P::Number, true, nullptr, "departure (m/s) that fails"}},
         "an east or north velocity far from the mean of its neighbours in time"},
        {"echo_intensity_test", "qartod_echo_intensity", 18, Scope::Profile,
         {{"threshold", P::Number, true, nullptr, "jump of the echo (counts) between neighbouring cells"},
          kMinBeams},
         "a jump of the echo along the profile (a boundary or an obstacle): that cell and every farther one"},
        {"echo_drop_off_test", "qartod_echo_drop_off", 19, Scope::Profile,
         {{"threshold", P::Number, true, nullptr, "echo level (counts) below which a beam's range ends"}, kMinBeams},
         "the echo falling to the noise along the profile: that cell and every farther one"},
        {"current_gradient_test", "qartod_current_gradient", 20, Scope::Profile, {kSuspectAbove, kFailAbove},
         "velocity difference (m/s) between neighbouring cells too large"},
    };
    return kTests;
}

// Same lookup as FindVariable: exact name, first match, nullptr when absent. buildConfig and
// KeepTests both rely on nullptr meaning an unknown test.
const TestDefinition* FindTest(std::string_view name) {
    for (const TestDefinition& t : Tests())
        if (name == t.name) return &t;
    return nullptr;
}

} // namespace qartod
