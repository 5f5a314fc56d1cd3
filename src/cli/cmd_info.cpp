// tidalis info: what the properties grid shows for a plan or processed file, plus the values
// derived from its header.
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cont_ts_doc.h"
#include "cli/command_registry.h"
#include "export/properties_grid.h"
#include "files/file_info.h"
#include "files/mem_map_file.h"
#include "files/memory_buffer.h"
#include "files/plan_record.h"
#include "files/record_time.h"
#include "platform/prompter.h"

namespace {

using files::CFileInfo;

using Row = exporting::PropertyRow;
using Category = exporting::PropertyCategory;

// Formats into a 512-byte buffer. vsnprintf cuts longer output short and still ends it with a
// terminating zero, so the result is at most 511 characters.
std::string fmt(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// Any code other than 0 or 1 prints as "BEAM".
const char* coordName(int c) { return c == 0 ? "ENU" : c == 1 ? "XYZ" : "BEAM"; }

// Values derived from the configuration records themselves.
Category headerCategory(const CFileInfo& info) {
    const files::LegacyConfig& l = info.legacy;
    const files::CDataInfo& s = info.profileInfo;
    static const char* kKinds[] = {"averaged", "burst", "interleaved"};
    Category h{"Header", {}};
    // Rows keep this order in both outputs. Null first or last times show "-", the span is in
    // whole seconds from SpanSeconds, and Plan shows 1 only for the alternate plan.
    h.rows = {{"Kind", kKinds[l.planKind()], {}},
              {"Plan", fmt("%d", l.alternatePlan() ? 1 : 0), {}},
              {"Beams", fmt("%d", l.beams), {}},
              {"Cells", fmt("%d", l.cells), {}},
              {"Cell size (vertical)", fmt("%.2lf m", l.cellSizeVertical), {}},
              {"Blanking (vertical)", fmt("%.2lf m", l.blankingVertical), {}},
              {"Cell size (along beam)", fmt("%.2lf m", l.cellSizeAlong), {}},
              {"Blanking (along beam)", fmt("%.2lf m", l.blankingAlong), {}},
              {"Slant angle", fmt("%.0lf deg", l.slantAngle), {}},
              {"Coordinate system", coordName(l.coordSystem), {}},
              {"Measurement interval", fmt("%d sec", l.measurementInterval), {}},
              {"Samples", fmt("%d", l.samples), {}},
              {"First record", s.fileFirstTime.IsNull() ? "-" : s.fileFirstTime.ToIso8601(true), {}},
              {"Last record", s.fileLastTime.IsNull() ? "-" : s.fileLastTime.ToIso8601(true), {}},
              {"Time span",
               fmt("%lld sec", static_cast<long long>(files::SpanSeconds(s.fileFirstTime, s.fileLastTime))), {}},
              {"Expected samples", fmt("%d", s.expectedSamples), {}}};
    return h;
}

// Recurses into children. The "rows" key is added only to rows that have children, so leaves carry
// just label and value.
nlohmann::json rowsJson(const std::vector<Row>& rows) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& r : rows) {
        nlohmann::json j = {{"label", r.label}, {"value", r.value}};
        if (!r.children.empty()) j["rows"] = rowsJson(r.children);
        out.push_back(j);
    }
    return out;
}

void printRows(const std::vector<Row>& rows, int indent) {
    for (const auto& r : rows) {
        // "%*s" with an empty string prints `indent` spaces. Top rows start at 2 and each level of
        // children adds 2, e.g. a child of a top row at 4.
        std::printf("%*s%s: %s\n", indent, "", r.label.c_str(), r.value.c_str());
        printRows(r.children, indent + 2);
    }
}

int runInfo(const std::string& pathText, bool json) {
    // The path is made absolute once, so the mapping, the document and info.path all use the same
    // full path.
    const std::filesystem::path path = std::filesystem::absolute(pathText);
    // The statistics are the ones the program shows after loading the whole file, so the file
    // is loaded by the same document (which also reads the header into `info`).
    {
        // The document only reports memory shortage; say why the file cannot be read.
        files::CMemMapFile map;
        if (!map.MapFile(path)) {
            std::error_code ec = map.GetLastError(), sizeError;
            // A zero-byte file whose size was read clears the error, so the message says "Invalid
            // file type." instead of a system error text. If the size cannot be read, the mapping
            // error stays.
            if (std::filesystem::file_size(path, sizeError) == 0 && !sizeError) ec.clear();
            // No room to map the file: the document's own memory message.
            if (ec == std::errc::not_enough_memory)
                platform::prompter().message(app::NotEnoughMemoryText(), platform::MessageIcon::Error);
            else
                platform::prompter().message(path.string() + "\r" + (ec ? ec.message() : std::string("Invalid file type.")),
                                             platform::MessageIcon::Error);
            // The mapping is only a pre-check. It is released at the end of this block, before the
            // document loads the file.
            return 1;
        }
    }
    CFileInfo info;
    app::CContTSDoc doc;
    // Attached before Load, because Load fills info with the header.
    doc.AttachFileInfo(&info);
    files::CSystemTime first, last, start, stop;
    // A failed load returns 1 without a message here.
    if (!doc.Load(path.string(), first, last, start, stop, {})) return 1;
    // Set after Load, so the stored path is the absolute one.
    info.path = path.string();
    std::vector<Category> cats = exporting::PropertyGridCategories(info);
    // The header category is always last, after the grid's own categories.
    cats.push_back(headerCategory(info));
    if (json) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& c : cats) out.push_back({{"category", c.name}, {"rows", rowsJson(c.rows)}});
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        bool firstCat = true;
        for (const auto& c : cats) {
            // A blank line goes between categories but not before the first one.
            if (!firstCat) std::printf("\n");
            firstCat = false;
            std::printf("[%s]\n", c.name.c_str());
            printRows(c.rows, 2);
        }
    }
    return 0;
}

const cli::CommandRegistrar registrar("info", [](CLI::App& app) -> std::function<int()> {
    auto* cmd = app.add_subcommand("info",
                                   "Show a plan (.prf) or processed (.wpb) file as the properties grid does: file "
                                   "statistics, system information and deployment configuration, then the values "
                                   "derived from its header.");
    auto path = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    cmd->add_option("file", *path, "plan file (.prf) or processed file (.wpb)")->required();
    cmd->add_flag("--json", *json, "print as JSON");
    // [=] copies the shared pointers, keeping the bound values alive for the callback.
    return [=]() { return runInfo(*path, *json); };
});

} // namespace
