#pragma once
// What the quality-control configuration may name: the variables (as the NetCDF export names
// them, with the store series behind them) and the tests with their parameters.
#include <string>
#include <string_view>
#include <vector>

namespace qartod {

enum class Shape { Time, TimeCell, TimeBeamCell };

struct VariableDefinition {
    const char* name;
    int series;        // store series number (of beam 1 for per-beam variables)
    Shape shape;
};
const std::vector<VariableDefinition>& Variables();
const VariableDefinition* FindVariable(std::string_view name);

enum class ParamType { Number, Span, Count, Choice, Windows };

struct ParamDefinition {
    const char* name;
    ParamType type;
    bool required;
    const char* choices;   // Choice: the allowed words, separated by blanks
    const char* help;
};

// Series tests run along time on the variable's own values (every cell and beam apart);
// ensemble tests give one flag per step from the sensors, for every cell; profile tests read
// the beams or the velocity of every cell and need a variable on time and cell.
enum class Scope { Series, Ensemble, Profile };

struct TestDefinition {
    const char* name;      // configuration name (ioos_qc's where it has the test)
    const char* method;    // flag_methods of the NetCDF flag variable
    int manualNumber;      // test number in the manual, 0 for the generic tests
    Scope scope;
    std::vector<ParamDefinition> params;
    const char* summary;
};
const std::vector<TestDefinition>& Tests();
const TestDefinition* FindTest(std::string_view name);

} // namespace qartod
