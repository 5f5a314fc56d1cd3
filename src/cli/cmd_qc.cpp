// tidalis qc: loads a plan or processed file as the program does and runs the QARTOD tests of
// a configuration (or the built-in example thresholds) over its time series: flags per time
// step and cell, or a summary of how many points each test passed, found suspect or failed.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/profile_data.h"
#include "cli/command_registry.h"
#include "cli/document_load.h"
#include "qartod/config.h"
#include "qartod/document_input.h"
#include "qartod/run.h"

namespace {

// cell -1 means every cell. summary switches from per-point flags to counts.
struct Options {
    std::string file;
    std::string config;
    int cell = -1;
    std::string tests;
    std::string format = "csv";
    bool summary = false;
    cli::ViewOptions view;
};

// Column of one flag array: "speed.gross_range_test", with ".beamN" for per-beam variables.
struct Column {
    std::string name;
    const qartod::VariableResult* variable;
    const std::vector<qartod::Flag>* flags;
    unsigned beam;
};

// For each variable, one column per test and then one for its aggregate, each repeated per beam.
// For example, a TimeBeamCell variable with 3 beams and 2 tests gives 9 columns, "x.t1.beam1"
// through "x.aggregate.beam3".
std::vector<Column> columnsOf(const qartod::Results& r) {
    std::vector<Column> cols;
    for (const qartod::VariableResult& v : r.variables) {
        auto add = [&](const std::string& test, const std::vector<qartod::Flag>& flags) {
            for (unsigned b = 0; b < v.beams; ++b) {
                std::string name = std::string(v.variable->name) + "." + test;
                if (v.variable->shape == qartod::Shape::TimeBeamCell) name += ".beam" + std::to_string(b + 1);
                // Stores the address of the flags vector inside `r`, not a copy. It stays valid
                // because `r` is not changed after Run.
                cols.push_back({name, &v, &flags, b});
            }
        };
        for (const qartod::TestResult& t : v.tests) add(t.test.definition->name, t.flags);
        add("aggregate", v.aggregate);
    }
    return cols;
}

qartod::Flag flagAt(const Column& c, unsigned cell, std::size_t point) {
    const qartod::VariableResult& v = *c.variable;
    // A variable with one cell reads cell 0 for every requested cell, so per-time values repeat
    // down the cell rows.
    return v.At(*c.flags, c.beam, v.cells == 1 ? 0 : cell, point);
}

void printSummary(const qartod::Results& r, bool json) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    // The CSV header is printed before any row. JSON rows are collected and written once at the
    // end.
    if (!json) std::printf("variable,test,pass,not_evaluated,suspect,fail,missing\n");
    for (const qartod::VariableResult& v : r.variables) {
        auto row = [&](const char* test, const std::vector<qartod::Flag>& flags) {
            // Counts every flag of the test, over all beams, cells and points.
            const qartod::FlagCounts n = qartod::Count(flags);
            if (json) {
                rows.push_back({{"variable", v.variable->name}, {"test", test}, {"pass", n.pass},
                                {"not_evaluated", n.notEvaluated}, {"suspect", n.suspect}, {"fail", n.fail},
                                {"missing", n.missing}});
            } else {
                std::printf("%s,%s,%zu,%zu,%zu,%zu,%zu\n", v.variable->name, test, n.pass, n.notEvaluated, n.suspect,
                            n.fail, n.missing);
            }
        };
        for (const qartod::TestResult& t : v.tests) row(t.test.definition->name, t.flags);
        row("aggregate", v.aggregate);
    }
    // dump(1) indents by one space. ordered_json keeps the keys in insertion order.
    if (json) std::printf("%s\n", rows.dump(1).c_str());
}

int runQc(const Options& o) {
    std::string error;
    qartod::Config config;
    // Without --config the built-in set runs.
    if (o.config.empty()) {
        config = qartod::DefaultConfig();
    } else {
        auto loaded = qartod::LoadConfig(o.config, error);
        if (!loaded) {
            std::fprintf(stderr, "tidalis qc: %s\n", error.c_str());
            return 1;
        }
        config = std::move(*loaded);
    }
    if (!o.tests.empty()) {
        // Trims the configuration to the named tests. Unknown names fail with status 2, and so
        // does a list that leaves no test at all.
        if (!config.KeepTests(cli::split(o.tests, ','), error)) {
            std::fprintf(stderr, "tidalis qc: --tests: %s\n", error.c_str());
            return 2;
        }
        if (config.TestCount() == 0) {
            std::fprintf(stderr, "tidalis qc: --tests: the configuration has none of the tests %s\n", o.tests.c_str());
            return 2;
        }
    }
    // Only -1 is allowed below zero, because it stands for every cell.
    if (o.cell < -1) {
        std::fprintf(stderr, "tidalis qc: --cell must not be negative\n");
        return 2;
    }

    cli::LoadedDocument loaded;
    // A non-zero status from loading is returned as it is.
    if (const int status = cli::loadDocument("qc", o.file, o.view, loaded)) return status;
    app::CContTSDoc& doc = *loaded.doc;
    const app::CGraphData& store = doc.TimeSeries();
    // The cell range can be checked only after loading, since the cell count comes from the file.
    if (o.cell >= 0 && static_cast<unsigned>(o.cell) >= store.Cells()) {
        std::fprintf(stderr, "tidalis qc: --cell %d is out of range (the file has %u cells)\n", o.cell, store.Cells());
        return 2;
    }
    const qartod::Results r = qartod::Run(config, qartod::InputOf(doc));
    const bool json = o.format == "json";
    if (o.summary) {
        printSummary(r, json);
        std::fflush(stdout);
        // The flush comes first, so that ferror also sees write errors in buffered output, e.g. a
        // full disk. Those give status 1.
        return std::ferror(stdout) ? 1 : 0;
    }

    const std::vector<Column> cols = columnsOf(r);
    const unsigned firstCell = o.cell >= 0 ? static_cast<unsigned>(o.cell) : 0;
    // The cell range is half-open: --cell 5 gives 5 to 6. With no --cell and zero cells, max(...,
    // 1) still prints one row per point, for cell 0.
    const unsigned lastCell = o.cell >= 0 ? firstCell + 1 : std::max(store.Cells(), 1u);
    if (json) {
        nlohmann::ordered_json j;
        j["file"] = o.file;
        j["document"] = doc.GetTitle();
        j["configuration"] = config.source;
        j["points"] = r.points;
        j["cells"] = store.Cells();
        j["tests"] = config.ToJson();
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        // Rows run point by point, and within each point cell by cell, matching the CSV order
        // below.
        for (std::size_t p = 0; p < r.points; ++p) {
            for (unsigned c = firstCell; c < lastCell; ++c) {
                nlohmann::ordered_json row;
                // Store times are milliseconds converted back to system time, printed as ISO 8601.
                row["time"] = app::SystemTimeFromStoreMs(store.TimeMs(p)).ToIso8601(true);
                row["cell"] = c;
                for (const Column& col : cols) row[col.name] = flagAt(col, c, p);
                rows.push_back(std::move(row));
            }
        }
        j["rows"] = std::move(rows);
        std::printf("%s\n", j.dump(1).c_str());
    } else {
        std::string line = "time,cell";
        for (const Column& col : cols) line += "," + col.name;
        std::printf("%s\n", line.c_str());
        for (std::size_t p = 0; p < r.points; ++p) {
            // The time text is formatted once per point and reused for each cell's row.
            const std::string time = app::SystemTimeFromStoreMs(store.TimeMs(p)).ToIso8601(true);
            for (unsigned c = firstCell; c < lastCell; ++c) {
                line = time + "," + std::to_string(c);
                for (const Column& col : cols) {
                    line += ',';
                    line += std::to_string(flagAt(col, c, p));
                }
                line += '\n';
                // Each row is built whole and written with one fputs.
                std::fputs(line.c_str(), stdout);
            }
        }
    }
    std::fflush(stdout);
    return std::ferror(stdout) ? 1 : 0;
}

const cli::CommandRegistrar registrar("qc", [](CLI::App& app) -> std::function<int()> {
    auto* cmd = app.add_subcommand(
        "qc",
        "Load a plan file (.prf) or processed file (.wpb) and run the QARTOD quality-control tests over its time\n"
        "series. Flags: 1 pass, 2 not evaluated, 3 suspect, 4 fail, 9 missing; one column per variable and test\n"
        "and the variable's aggregate (the worst flag). Without --config the manual's example thresholds for\n"
        "current profilers run. The configuration is ioos_qc's (YAML or JSON): variable -> qartod -> test ->\n"
        "parameters, variables named as in the NetCDF export (speed, direction, east, north, up, pitch, ...).");
    auto o = std::make_shared<Options>();
    cmd->add_option("file", o->file, "plan file (.prf) or processed file (.wpb)")->required();
    cmd->add_option("--config", o->config, "test configuration (YAML or JSON; default: the built-in example set)");
    cmd->add_option("--cell", o->cell, "0-based cell to print (default: every cell)");
    cmd->add_option("--tests", o->tests, "comma-separated tests of the configuration to run (default: all)");
    // Any other --format value is rejected by CLI11 before runQc runs.
    cmd->add_option("--format", o->format, "csv or json")->check(CLI::IsMember({"csv", "json"}));
    cmd->add_flag("--summary", o->summary, "print how many points each test passed, found suspect, failed, "
                                           "did not evaluate or found missing, per variable");
    // The view options are passed to loadDocument together with the file.
    cli::addViewOptions(cmd, o->view);
    return [o]() { return runQc(*o); };
});

} // namespace
