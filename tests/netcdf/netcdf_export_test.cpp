// NetCDF export: the written file read back with the netCDF C library and compared with the
// store it came from.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <netcdf.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/averaging_text.h"
#include "app/cont_ts_proc_doc.h"
#include "app/graph_data.h"
#include "netcdf/netcdf_export.h"
#include "netcdf/netcdf_file.h"
#include "platform/prompter.h"
#include "support/run_tidalis.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace fs = std::filesystem;
using exporting::NetCdfVariable;
using nctest::AveragedPlanChooser;
using nctest::NcFile;

namespace {

// The Unix epoch in store milliseconds, 25569 days of 86 400 000 ms; subtracting it turns a store
// time into milliseconds since 1970.
constexpr int64_t kUnixEpochStoreMs = 25569LL * 86400000LL;

// Sets the view settings of the documents the load creates; with a sink, the raw (or the
// processed) document hands its points to it.
class ViewHost : public app::IApplicationHost {
public:
    // Every created document gets the settings. The sink goes only to the document whose kind
    // matches sinkOnProcessed, checked with dynamic_cast, so when a processed file loads both
    // documents, only the one exported streams.
    bool OnDocumentCreated(app::CContTSDoc& doc) override {
        doc.ViewSettings() = settings;
        if (sink && (dynamic_cast<app::CContTSProcDoc*>(&doc) != nullptr) == sinkOnProcessed)
            doc.TimeSeries().SetPointSink(sink);
        return true;
    }
    app::CViewSettings settings;
    // Not owned; it must outlive the app that loads into it.
    app::IPointSink* sink = nullptr;
    bool sinkOnProcessed = false;
};

// Every variable of a file as its bytes, with its chunk lengths, and every attribute but the
// time of writing: what two exports of the same data must share.
std::map<std::string, std::string> contentsOf(const fs::path& p) {
    // Keys are variable names, and "name@attribute" for attributes, with "@attribute" for globals.
    // Each value is the dimension lengths, the chunk lengths, the type and the raw bytes, so equal
    // maps mean equal files apart from the time of writing. A file that does not open gives an
    // empty map.
    std::map<std::string, std::string> out;
    int id = -1;
    if (nc_open(p.c_str(), NC_NOWRITE, &id) != NC_NOERR) return out;
    const auto attributes = [&](int v, const std::string& prefix) {
        int natts = 0;
        nc_inq_varnatts(id, v, &natts);
        for (int a = 0; a < natts; ++a) {
            char name[NC_MAX_NAME + 1] = {};
            nc_inq_attname(id, v, a, name);
            // Both attributes hold the time of writing and would differ between any two exports.
            if (!std::strcmp(name, "date_created") || !std::strcmp(name, "history")) continue;
            nc_type type = NC_NAT;
            size_t len = 0, size = 0;
            nc_inq_att(id, v, name, &type, &len);
            nc_inq_type(id, type, nullptr, &size);
            // Attribute length times the size of its type; a text attribute has one byte per
            // character.
            std::string bytes(len * size, '\0');
            nc_get_att(id, v, name, bytes.data());
            out[prefix + "@" + name] = std::to_string(type) + ":" + bytes;
        }
    };
    attributes(NC_GLOBAL, "");
    int nvars = 0;
    nc_inq_nvars(id, &nvars);
    for (int v = 0; v < nvars; ++v) {
        char name[NC_MAX_NAME + 1] = {};
        nc_type type = NC_NAT;
        int ndims = 0, dims[NC_MAX_VAR_DIMS];
        nc_inq_var(id, v, name, &type, &ndims, dims, nullptr);
        // n is the product of the dimension lengths; a scalar, with no dimensions, keeps n = 1.
        size_t n = 1, size = 0;
        std::string shape;
        for (int d = 0; d < ndims; ++d) {
            size_t len = 0;
            nc_inq_dimlen(id, dims[d], &len);
            n *= len;
            shape += std::to_string(len) + " ";
        }
        int storage = 0;
        size_t chunks[NC_MAX_VAR_DIMS] = {};
        // Chunk lengths are part of the comparison, so two exports must also split their variables
        // the same way.
        nc_inq_var_chunking(id, v, &storage, chunks);
        for (int d = 0; d < ndims; ++d) shape += "c" + std::to_string(chunks[d]) + " ";
        nc_inq_type(id, type, nullptr, &size);
        std::string bytes(n * size, '\0');
        nc_get_var(id, v, bytes.data());
        out[name] = shape + std::to_string(type) + ":" + bytes;
        attributes(v, name);
    }
    nc_close(id);
    return out;
}

// A week of averaged ensembles with lost records: several chunks per variable.
synth::Deployment weekOfAveragedData(int cells = 30) {
    // Eight days of averaged data, every 7th record damaged so there are gaps, and no burst plan,
    // so only the averaged plan is loaded.
    synth::Deployment d = synth::scenario("tiny", 2);
    d.damage.badChecksumEvery = 7;
    d.segments[0].durationSeconds = 8 * 86400;
    d.segments[0].plans[0].average.cells = cells;
    d.segments[0].plans[0].burst.enabled = false;
    return d;
}

class NetCdfExport : public ::testing::Test {
protected:
    // Writes the default data set; tests needing other data overwrite site.kelpa before calling
    // load.
    void SetUp() override {
        synth::Deployment d = synth::scenario("tiny", 1);
        d.damage.badChecksumEvery = 7;   // lost records: gap points
        // Cells up through the surface, which the side-lobe test rejects.
        d.segments[0].plans[0].average.cells = 30;
        ASSERT_TRUE(synth::writeRawFile(dir_ / "site.kelpa", d).ok);
        // Gaps are shown as points of missing values, which the fill checks below rely on.
        host_.settings.showDataGaps = 1;
        app_.SetHost(&host_);
        app_.SetLoadChooser(&chooser_);
    }
    // Extracts the raw file and loads its first plan file, as the program does.
    app::CContTSDoc& load() {
        // Aborts instead of ASSERT, because gtest's ASSERT macros cannot return from a function
        // that returns a value.
        const auto result = app_.OpenDataFile((dir_ / "site.kelpa").string());
        app::CContTSDoc* doc = app_.RawDocument();
        if (result != app::CVeskerGUIApp::OpenResult::Loaded || !doc) std::abort();
        EXPECT_EQ(doc->GetTitle(), "site_A0.prf:curr(raw)");
        return *doc;
    }
    bool exportTo(const app::CContTSDoc& doc, const fs::path& out) {
        progress_.clear();
        // Each progress value reported during the export is recorded, so the tests can check that
        // it ends at 100.
        return exporting::ExportNetCdf(doc, out, [this](int p) { progress_.push_back(p); }, prompter_);
    }

    testsupport::TempDir dir_;
    platform::ScriptedPrompter prompter_;
    platform::ScopedPrompter scope_{prompter_};
    ViewHost host_;
    AveragedPlanChooser chooser_;
    app::CVeskerGUIApp app_;
    std::vector<int> progress_;
};

// Every variable of the table, at every point, beam and cell, equals the store; gap points
// read back as the _FillValue.
TEST_F(NetCdfExport, EveryVariableEqualsTheStoreAndGapsAreFill) {
    const app::CContTSDoc& doc = load();
    const app::CGraphData& store = doc.TimeSeries();
    ASSERT_GT(store.Count(), 0u);
    const fs::path out = dir_ / "site.nc";
    ASSERT_TRUE(exportTo(doc, out));
    // A successful export shows no message.
    EXPECT_TRUE(prompter_.entries().empty());
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back(), 100);

    NcFile nc(out);
    ASSERT_EQ(nc.status, NC_NOERR);
    const size_t P = store.Count(), B = store.Beams(), C = store.Cells();
    EXPECT_EQ(nc.dim("time"), P);
    EXPECT_EQ(nc.dim("beam"), B);
    EXPECT_EQ(nc.dim("cell"), C);

    // Gap points: no ensemble, every series missing.
    std::vector<size_t> gaps;
    // A gap point has no ensemble, so its ensemble counter is missing.
    for (size_t p = 0; p < P; ++p)
        if (store.Value(app::series::EnsembleCounter, 0, p) == app::kMissingValue) gaps.push_back(p);
    ASSERT_FALSE(gaps.empty()) << "the fixture must have lost records";

    size_t count = 0;
    // The export's own table of variables drives the check, so a variable added to the table is
    // compared without changing this test.
    const NetCdfVariable* vars = exporting::NetCdfVariables(count);
    ASSERT_EQ(count, 31u);
    for (size_t i = 0; i < count; ++i) {
        const NetCdfVariable& v = vars[i];
        SCOPED_TRACE(v.name);
        const int id = nc.var(v.name);
        ASSERT_GE(id, 0);
        EXPECT_EQ(nc.varType(id), NC_FLOAT);
        float fill = 0;
        ASSERT_EQ(nc_get_att_float(nc.id, id, "_FillValue", &fill), NC_NOERR);
        EXPECT_EQ(fill, app::kMissingValue);
        EXPECT_EQ(nc.text(id, "units"), v.units ? std::string(v.units) : "<none>");
        EXPECT_EQ(nc.text(id, "standard_name"), v.standardName ? std::string(v.standardName) : "<none>");
        const std::vector<float> data = nc.floats(id);
        size_t mismatches = 0;
        if (v.shape == NetCdfVariable::Time) {
            EXPECT_EQ(nc.dims(id), (std::vector<std::string>{"time"}));
            // Each mismatch adds 1 through the bool; one count per variable, instead of one
            // failure per value.
            for (size_t p = 0; p < P; ++p) mismatches += data[p] != store.Value(v.seriesNumber, 0, p);
            for (size_t p : gaps) EXPECT_EQ(data[p], fill) << "point " << p;
        } else {
            const bool beams = v.shape == NetCdfVariable::TimeBeamCell;
            EXPECT_EQ(nc.dims(id), beams ? (std::vector<std::string>{"time", "beam", "cell"})
                                           : (std::vector<std::string>{"time", "cell"}));
            const size_t nb = beams ? B : 1;
            // Values are time-major: index (p·nb + b)·C + c; with nb = 4 and C = 30, point 2, beam
            // 1, cell 5 is at (8 + 1)·30 + 5 = 275. Beam b is the store series seriesNumber + b.
            for (size_t p = 0; p < P; ++p)
                for (size_t b = 0; b < nb; ++b)
                    for (unsigned c = 0; c < C; ++c)
                        mismatches += data[(p * nb + b) * C + c] !=
                                      store.Value(v.seriesNumber + static_cast<int>(b), c, p);
            // Only the last value of each gap point, its last beam and last cell, is checked for
            // the fill.
            for (size_t p : gaps) EXPECT_EQ(data[(p * nb + nb - 1) * C + C - 1], fill) << "point " << p;
        }
        EXPECT_EQ(mismatches, 0u);
    }

    // Time keeps the milliseconds of the store; cells are the store's positions.
    std::vector<double> t(P), z(C);
    ASSERT_EQ(nc_get_var_double(nc.id, nc.var("time"), t.data()), NC_NOERR);
    ASSERT_EQ(nc_get_var_double(nc.id, nc.var("cell"), z.data()), NC_NOERR);
    for (size_t p = 0; p < P; ++p)
        EXPECT_EQ(std::llround(t[p] * 1000.0), store.TimeMs(p) - kUnixEpochStoreMs) << "point " << p;
    for (unsigned c = 0; c < C; ++c) EXPECT_DOUBLE_EQ(z[c], store.CellPosition(c));
    // var returns −1 for a variable the file does not have.
    EXPECT_EQ(nc.var("quality"), -1);   // raw data has no quality codes
}

// A week of ensembles: the per-cell variables take several chunks each, the last one only
// partly filled, built on several threads. Every value still lands where it belongs.
TEST_F(NetCdfExport, ValuesOfManyChunksEqualTheStore) {
    // Overwrites the fixture's file before load, which extracts it.
    ASSERT_TRUE(synth::writeRawFile(dir_ / "site.kelpa", weekOfAveragedData()).ok);
    const app::CContTSDoc& doc = load();
    const app::CGraphData& store = doc.TimeSeries();
    const size_t P = store.Count(), B = store.Beams(), C = store.Cells();
    // More than 1 MiB of floats per cell variable: with 30 cells, P·30·4 > 1 048 576 needs P >
    // 8738 points.
    ASSERT_GT(P * C * sizeof(float), size_t(1) << 20) << "more than a chunk of about 1 MiB per variable";
    const fs::path out = dir_ / "week.nc";
    ASSERT_TRUE(exportTo(doc, out));

    NcFile nc(out);
    ASSERT_EQ(nc.status, NC_NOERR);
    ASSERT_EQ(nc.dim("time"), P);
    size_t count = 0;
    const NetCdfVariable* vars = exporting::NetCdfVariables(count);
    for (size_t i = 0; i < count; ++i) {
        const NetCdfVariable& v = vars[i];
        SCOPED_TRACE(v.name);
        const std::vector<float> data = nc.floats(nc.var(v.name));
        const size_t nb = v.shape == NetCdfVariable::TimeBeamCell ? B : 1;
        // Values per point and beam: 1 for a time-only variable, C otherwise; the trailing
        // underscore keeps the name apart from the NcFile nc.
        const size_t nc_ = v.shape == NetCdfVariable::Time ? 1 : C;
        ASSERT_EQ(data.size(), P * nb * nc_);
        size_t mismatches = 0;
        for (size_t p = 0; p < P; ++p)
            for (size_t b = 0; b < nb; ++b)
                for (size_t c = 0; c < nc_; ++c)
                    mismatches += data[(p * nb + b) * nc_ + c] !=
                                  store.Value(v.seriesNumber + static_cast<int>(b), static_cast<unsigned>(c), p);
        EXPECT_EQ(mismatches, 0u);
    }
    std::vector<double> t(P);
    ASSERT_EQ(nc_get_var_double(nc.id, nc.var("time"), t.data()), NC_NOERR);
    size_t wrongTimes = 0;
    for (size_t p = 0; p < P; ++p) wrongTimes += std::llround(t[p] * 1000.0) != store.TimeMs(p) - kUnixEpochStoreMs;
    EXPECT_EQ(wrongTimes, 0u);
}

// Attributes the readers rely on: present and of the right type.
// The chunks are not decoded again after compression: what guards the values is the checksum
// of the uncompressed bytes in each chunk's zlib trailer, which the reader checks. A chunk
// damaged in its checksum (the values decode as they were) or in its middle is refused.
TEST_F(NetCdfExport, ADamagedChunkIsRefusedNotReadAsValues) {
    const app::CContTSDoc& doc = load();
    const fs::path out = dir_ / "site.nc";
    ASSERT_TRUE(exportTo(doc, out));
    std::vector<float> good;
    {
        NcFile nc(out);
        ASSERT_EQ(nc.status, NC_NOERR);
        good = nc.floats(nc.var("speed"));
    }
    // Where the first chunk of "speed" lies in the file.
    haddr_t address = 0;
    hsize_t size = 0;
    {
        const hid_t file = H5Fopen(out.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        ASSERT_GE(file, 0);
        const hid_t set = H5Dopen2(file, "speed", H5P_DEFAULT);
        ASSERT_GE(set, 0);
        const hid_t space = H5Dget_space(set);
        hsize_t offset[2] = {};
        unsigned mask = 0;
        EXPECT_GE(H5Dget_chunk_info(set, space, 0, offset, &mask, &address, &size), 0);
        // A filter mask of 0 means no filter was skipped for this chunk, so both shuffle and
        // deflate were applied.
        EXPECT_EQ(mask, 0u) << "shuffle and deflate applied";
        H5Sclose(space);
        H5Dclose(set);
        H5Fclose(file);
    }
    // Over 8 bytes, so the last byte and the middle byte are different positions inside the chunk.
    ASSERT_GT(size, 8u);
    const auto bytes = [&] {
        std::ifstream in(out, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    ASSERT_LE(address + size, bytes.size());
    const struct {
        const char* name;
        hsize_t at;
    } damages[] = {{"checksum", size - 1}, {"deflate stream", size / 2}};
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<char> damaged = bytes;
        // Flips one bit of a fresh copy of the good bytes, so each case damages exactly one byte.
        damaged[address + d.at] ^= 0x10;
        const fs::path copy = dir_ / "damaged.nc";
        std::ofstream(copy, std::ios::binary | std::ios::trunc).write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        NcFile nc(copy);
        ASSERT_EQ(nc.status, NC_NOERR);
        std::vector<float> values(good.size(), 0.f);
        const int status = nc_get_var_float(nc.id, nc.var("speed"), values.data());
        // The damaged chunk must make the read fail instead of returning values.
        EXPECT_NE(status, NC_NOERR) << "read as values";
        // The other variables read as before.
        EXPECT_EQ(nc_get_var_float(nc.id, nc.var("direction"), values.data()), NC_NOERR);
    }
}

TEST_F(NetCdfExport, AttributesHaveTheirTypes) {
    const app::CContTSDoc& doc = load();
    const fs::path out = dir_ / "site.nc";
    ASSERT_TRUE(exportTo(doc, out));
    NcFile nc(out);
    ASSERT_EQ(nc.status, NC_NOERR);
    // G is shorthand for the global attributes in the table.
    const int G = NC_GLOBAL, time = nc.var("time"), cell = nc.var("cell");
    struct Case {
        int var;
        const char* name;
        nc_type type;
    };
    const Case cases[] = {
        {G, "Conventions", NC_CHAR},           {G, "instrument", NC_CHAR},
        {G, "instrument_serial_number", NC_INT}, {G, "head_frequency_kHz", NC_INT},
        {G, "number_of_beams", NC_INT},        {G, "cell_size_m", NC_DOUBLE},
        {G, "blanking_distance_m", NC_DOUBLE}, {G, "coordinate_system", NC_CHAR},
        {G, "averaging_interval_s", NC_INT},   {G, "source_file", NC_CHAR},
        {G, "plan_kind", NC_CHAR},             {G, "plan", NC_CHAR},
        {G, "program", NC_CHAR},               {G, "program_version", NC_CHAR},
        {G, "history", NC_CHAR},               {G, "time_coverage_start", NC_CHAR},
        {G, "time_coverage_end", NC_CHAR},     {G, "geospatial_vertical_min", NC_DOUBLE},
        {G, "geospatial_vertical_max", NC_DOUBLE}, {G, "geospatial_vertical_positive", NC_CHAR},
        {time, "units", NC_CHAR},              {time, "calendar", NC_CHAR},
        {cell, "positive", NC_CHAR},           {cell, "axis", NC_CHAR},
        {nc.var("speed"), "_FillValue", NC_FLOAT},
    };
    // attType gives the stored netCDF type, so an integer written as text, for example, fails
    // here.
    for (const Case& c : cases) EXPECT_EQ(nc.attType(c.var, c.name), c.type) << c.name;

    EXPECT_EQ(nc.text(G, "Conventions"), "CF-1.8, ACDD-1.3");
    EXPECT_EQ(nc.text(G, "source_file"), "site_A0.prf");
    EXPECT_EQ(nc.text(G, "plan_kind"), "averaged");
    EXPECT_EQ(nc.text(G, "plan"), "main");
    EXPECT_EQ(nc.text(G, "instrument"), "KELPA 1000");
    EXPECT_EQ(nc.text(time, "units"), "seconds since 1970-01-01 00:00:00");
    EXPECT_EQ(nc.text(cell, "positive"), "up");
    // The start time is written in ISO form with milliseconds and a Z suffix.
    EXPECT_EQ(nc.text(G, "time_coverage_start"), "2025-03-01T00:00:00.000Z");
    const app::CGraphData& store = doc.TimeSeries();
    EXPECT_DOUBLE_EQ(nc.real(G, "geospatial_vertical_min"), store.CellPosition(0));
    EXPECT_DOUBLE_EQ(nc.real(G, "geospatial_vertical_max"), store.CellPosition(store.Cells() - 1));
    EXPECT_EQ(nc.real(G, "averaging_interval_s"), store.AveragingIntervalSeconds());

    // Chunked along time and compressed.
    int shuffle = 0, deflate = 0, level = 0;
    ASSERT_EQ(nc_inq_var_deflate(nc.id, nc.var("velocity_beam"), &shuffle, &deflate, &level), NC_NOERR);
    EXPECT_EQ(deflate, 1);
    // The level is the exporter's own constant, so changing it does not break this test.
    EXPECT_EQ(level, exporting::kNetCdfDeflateLevel);
}

// A depth axis of a down-looking instrument: depths grow downwards.
TEST_F(NetCdfExport, DepthAxisIsPositiveDown) {
    // Set before load, because the host copies them into the document when it is created.
    host_.settings.depthAxis = 1;
    host_.settings.downLooking = 1;
    host_.settings.mountingDepth = 2.0;
    const app::CContTSDoc& doc = load();
    const fs::path out = dir_ / "site.nc";
    ASSERT_TRUE(exportTo(doc, out));
    NcFile nc(out);
    ASSERT_EQ(nc.status, NC_NOERR);
    const int cell = nc.var("cell");
    EXPECT_EQ(nc.text(cell, "positive"), "down");
    EXPECT_EQ(nc.text(cell, "standard_name"), "depth");
    EXPECT_EQ(nc.text(NC_GLOBAL, "geospatial_vertical_positive"), "down");
    const app::CGraphData& store = doc.TimeSeries();
    std::vector<double> z(store.Cells());
    ASSERT_EQ(nc_get_var_double(nc.id, cell, z.data()), NC_NOERR);
    for (unsigned c = 0; c < store.Cells(); ++c) EXPECT_DOUBLE_EQ(z[c], store.CellPosition(c));
    // The instrument is mounted at 2.0 m, so the first cell lies deeper than that and the
    // following ones deeper still.
    EXPECT_GT(z.front(), 2.0);   // below the instrument
    EXPECT_GT(z.back(), z.front());
}

// A processed document adds its quality codes and the screening parameters of the run.
TEST_F(NetCdfExport, ProcessedFileCarriesQualityCodes) {
    load();
    // Set before ProcessData, so the run uses it and the export writes it back as
    // snr_threshold_dB.
    app_.Workspace()->ProcParam().snrThreshold = 4.5;
    ASSERT_TRUE(app_.ProcessData());
    const app::CContTSDoc* doc = app_.ProcessedDocument();
    ASSERT_NE(doc, nullptr);
    const app::CGraphData& store = doc->TimeSeries();
    const fs::path out = dir_ / "site_p.nc";
    ASSERT_TRUE(exportTo(*doc, out));

    NcFile nc(out);
    ASSERT_EQ(nc.status, NC_NOERR);
    const int q = nc.var("quality");
    ASSERT_GE(q, 0);
    EXPECT_EQ(nc.varType(q), NC_BYTE);
    EXPECT_EQ(nc.dims(q), (std::vector<std::string>{"time", "cell"}));
    EXPECT_EQ(nc.attType(q, "flag_values"), NC_BYTE);
    // The two flag values, 1 for flagged and 3 for good, in the order of flag_meanings.
    signed char flags[2] = {};
    ASSERT_EQ(nc_get_att_schar(nc.id, q, "flag_values", flags), NC_NOERR);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 3);
    EXPECT_EQ(nc.text(q, "flag_meanings"), "flagged good");
    EXPECT_DOUBLE_EQ(nc.real(q, "snr_threshold_dB"), 4.5);
    EXPECT_EQ(nc.text(nc.var("speed"), "ancillary_variables"), "quality");
    EXPECT_EQ(nc.text(NC_GLOBAL, "data_kind"), "processed");

    const size_t P = store.Count(), C = store.Cells();
    std::vector<signed char> codes(P * C);
    ASSERT_EQ(nc_get_var_schar(nc.id, q, codes.data()), NC_NOERR);
    const std::vector<float> speed = nc.floats(nc.var("speed"));
    size_t good = 0, flagged = 0, fill = 0;
    for (size_t p = 0; p < P; ++p) {
        const bool ensemble = store.Value(app::series::EnsembleCounter, 0, p) != app::kMissingValue;
        for (unsigned c = 0; c < C; ++c) {
            // Codes use the same time-major layout as speed, p·C + c.
            const signed char code = codes[p * C + c];
            const bool hasValues = speed[p * C + c] != app::kMissingValue;
            // Three cases: a gap point gets code 0, a value kept by the screening gets 3, and a
            // value removed by it gets 1.
            if (!ensemble) {
                EXPECT_EQ(code, 0) << p << "," << c;
                ++fill;
            } else if (hasValues) {
                EXPECT_EQ(code, 3) << p << "," << c;
                ++good;
            } else {
                EXPECT_EQ(code, 1) << p << "," << c;
                ++flagged;
            }
        }
    }
    // All three codes must occur, so each branch above was checked at least once.
    EXPECT_GT(good, 0u);
    EXPECT_GT(flagged, 0u);
    EXPECT_GT(fill, 0u);
}

// Destinations that cannot be written: one message with the path and the system's reason, and
// nothing left beside the destination.
TEST_F(NetCdfExport, UnwritableDestinationNamesPathAndReason) {
    const app::CContTSDoc& doc = load();
    // A directory with the destination's name makes that path impossible to write as a file.
    fs::create_directories(dir_ / "taken.nc");
    struct Case {
        fs::path path;
        const char* reason;
    };
    // The third case targets the plan file that load extracted, which the export must refuse to
    // overwrite.
    const Case cases[] = {
        {dir_ / "missing" / "x.nc", "No such file or directory"},
        {dir_ / "taken.nc", "Is a directory"},
        {dir_ / "site_A0.prf", "The destination is the data file itself."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        prompter_.clear();
        // Counts the directory entries, so any temporary file left behind by the failed export
        // changes the count.
        const auto before = std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator());
        EXPECT_FALSE(exportTo(doc, c.path));
        ASSERT_EQ(prompter_.entries().size(), 1u);
        // One message: the path, a carriage return, then the reason.
        EXPECT_EQ(prompter_.entries()[0].text, c.path.string() + "\r" + c.reason);
        EXPECT_EQ(prompter_.entries()[0].icon, platform::MessageIcon::Error);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), before);
    }
    // The data file is untouched and still loads.
    EXPECT_TRUE(exportTo(load(), dir_ / "after.nc"));
}

// A file that does not load: the document's message, exit status 1, no .nc and no temporary file.
TEST(NetCdfExportCli, FileThatDoesNotLoadLeavesNothing) {
    testsupport::TempDir dir;
    {
        // 4096 bytes of 'x' under a plan file's name: a file that exists but does not load.
        std::FILE* f = std::fopen((dir / "broken_A0.prf").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string junk(4096, 'x');
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::fclose(f);
    }
    const fs::path out = dir / "broken.nc";
    const auto r = testsupport::runTidalis(dir, "export-netcdf '" + (dir / "broken_A0.prf").string() + "' --out '" +
                                                    out.string() + "'");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Invalid"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    // No entry may have an extension containing .nc, which covers the destination and any
    // temporary name ending in it.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().extension().string().find(".nc"), std::string::npos) << e.path();
}

// The disk fills up while the file is written (a file-size limit stands in): the path and the
// system's error, status 1, the file that was there before untouched, no temporary file. The
// storage library used to crash when the half-written file was closed.
TEST(NetCdfExportCli, FullDiskIsReportedAndDamagesNothing) {
    testsupport::TempDir dir;
    ASSERT_TRUE(synth::writeRawFile(dir / "site.kelpa", synth::scenario("demo", 1)).ok);
    ASSERT_EQ(testsupport::runTidalis(dir, "extract '" + (dir / "site.kelpa").string() + "' --split yes").status, 0);
    const fs::path out = dir / "site.nc";
    // A file already at the destination; each failed run must leave its text as it is.
    std::ofstream(out) << "earlier";
    // File-size limits in the shell's blocks, from very small upwards, so writing fails at
    // different stages of the export.
    for (const char* limit : {"8", "16", "40", "100"}) {
        const auto r = testsupport::runTidalis(dir,
                                               "export-netcdf '" + (dir / "site_B0.prf").string() + "' --out '" +
                                                   out.string() + "'",
                                               std::string("ulimit -f ") + limit + "; ");
        EXPECT_EQ(r.status, 1) << "limit " << limit << ": " << r.err;
        // rfind with position 0 is a prefix test: the error output must start with the path and a
        // newline.
        EXPECT_EQ(r.err.rfind(out.string() + "\n", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_EQ(testsupport::readFileText(out.string()), "earlier");
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().rfind(".site.nc", 0), std::string::npos) << e.path();
    }
}

// The command line writes what `tidalis series` prints for the same options.
TEST(NetCdfExportCli, WritesTheDocumentOfTheGivenViewSettings) {
    testsupport::TempDir dir;
    ASSERT_TRUE(synth::writeRawFile(dir / "site.kelpa", synth::scenario("tiny", 1)).ok);
    ASSERT_EQ(testsupport::runTidalis(dir, "extract '" + (dir / "site.kelpa").string() + "' --split yes").status, 0);
    const fs::path out = dir / "site.nc";
    const auto r = testsupport::runTidalis(dir, "export-netcdf '" + (dir / "site_A0.prf").string() + "' --out '" +
                                                    out.string() + "' --average samples:5");
    ASSERT_EQ(r.status, 0) << r.err;
    // The series command prints the speed of cell 3 with the same averaging, one "time,value" line
    // per point after a header line.
    const auto s = testsupport::runTidalis(dir, "series '" + (dir / "site_A0.prf").string() +
                                                    "' --series speed --cell 3 --average samples:5");
    ASSERT_EQ(s.status, 0) << s.err;
    std::vector<float> printed;
    // Starts after the header line; each pass parses the text after the first comma. The last line
    // may have no newline, then end is npos and substr reads to the end.
    size_t at = s.out.find('\n');
    while (at != std::string::npos && at + 1 < s.out.size()) {
        const size_t end = s.out.find('\n', at + 1);
        const std::string line = s.out.substr(at + 1, end - at - 1);
        printed.push_back(std::stof(line.substr(line.find(',') + 1)));
        at = end;
    }
    NcFile nc(out);
    ASSERT_EQ(nc.status, NC_NOERR);
    ASSERT_EQ(nc.dim("time"), printed.size());
    const std::vector<float> speed = nc.floats(nc.var("speed"));
    const size_t C = nc.dim("cell");
    // Cell 3 of point p is at p·C + 3, and must equal the printed value exactly.
    for (size_t p = 0; p < printed.size(); ++p) EXPECT_EQ(speed[p * C + 3], printed[p]) << p;
    // History records the averaging option the file was written with.
    EXPECT_NE(nc.text(NC_GLOBAL, "history").find("--average samples:5"), std::string::npos);
}

// The command line builds the chunks while the file loads, without filling the store: for
// every view setting, raw and processed, its file holds what the export of the loaded
// document holds, byte for byte, chunk lengths included. A week of averaged data takes
// several chunks per variable, the last one partly filled; the burst plan of a day has
// points of several ensembles each. Three cells and an export without compression take the
// stream's slower way of filling chunks.
TEST(NetCdfStream, ExportWhileLoadingEqualsTheExportOfTheLoadedDocument) {
    testsupport::TempDir dir;
    ASSERT_TRUE(synth::writeRawFile(dir / "week.kelpa", weekOfAveragedData()).ok);
    ASSERT_TRUE(synth::writeRawFile(dir / "narrow.kelpa", weekOfAveragedData(3)).ok);
    ASSERT_TRUE(synth::writeRawFile(dir / "site.kelpa", synth::scenario("tiny", 1)).ok);
    ASSERT_TRUE(synth::writeRawFile(dir / "three.kelpa", synth::scenario("threebeam", 1)).ok);

    struct Case {
        const char* name;
        const char* raw;
        const char* average;
        int gaps, depthAxis, downLooking;
        bool processed;
        // Compression level, defaulting to the exporter's; the case with 0 writes without
        // compression.
        int level = exporting::kNetCdfDeflateLevel;
    };
    const Case cases[] = {
        {"week, gaps shown", "week.kelpa", "samples:1", 1, 0, 0, false},
        {"week, gaps repeated, hourly", "week.kelpa", "hourly", 0, 0, 0, false},
        {"week, 3 samples, depth axis, down-looking", "week.kelpa", "samples:3", 1, 1, 1, false},
        {"week, processed", "week.kelpa", "samples:1", 1, 0, 0, true},
        {"week, not compressed", "week.kelpa", "samples:1", 1, 0, 0, false, 0},
        {"week, 3 cells", "narrow.kelpa", "samples:1", 1, 0, 0, false},
        {"week, 3 cells, processed, hourly", "narrow.kelpa", "hourly", 0, 0, 0, true},
        {"a day, 10 s periods", "site.kelpa", "hms:0:0:10", 0, 0, 0, false},
        {"a day, processed, daily", "site.kelpa", "daily", 1, 0, 0, true},
        {"three beams", "three.kelpa", "samples:1", 1, 0, 0, false},
        {"three beams, processed", "three.kelpa", "samples:2", 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScriptedPrompter prompter;
        platform::ScopedPrompter scope(prompter);
        app::CViewSettings vs;
        // Each averaging text must parse, or the case would run with default settings.
        ASSERT_TRUE(app::ParseAveragingText(c.average, vs));
        vs.showDataGaps = c.gaps;
        vs.depthAxis = c.depthAxis;
        vs.downLooking = c.downLooking;
        const fs::path raw = dir / c.raw;
        const fs::path loadedOut = dir / "loaded.nc", streamedOut = dir / "streamed.nc";
        AveragedPlanChooser chooser;
        size_t points = 0;
        {
            ViewHost host;
            host.settings = vs;
            app::CVeskerGUIApp app;
            app.SetHost(&host);
            app.SetLoadChooser(&chooser);
            // The raw file the first time (it is extracted), then its plan file.
            const fs::path plan = dir / (raw.stem().string() + "_A0.prf");
            // For each raw file only the first case extracts it; later cases open the plan file
            // left by that extraction.
            ASSERT_EQ(app.OpenDataFile(fs::exists(plan) ? plan.string() : raw.string()),
                      app::CVeskerGUIApp::OpenResult::Loaded);
            if (c.processed) {
                ASSERT_TRUE(app.ProcessData());
            }
            const app::CContTSDoc* doc = c.processed ? app.ProcessedDocument() : app.RawDocument();
            ASSERT_NE(doc, nullptr);
            // The point count of the loaded document, which the streamed document must match.
            points = doc->TimeSeries().Count();
            exporting::NetCdfExportOptions options;
            options.deflateLevel = c.level;
            ASSERT_TRUE(exporting::ExportNetCdf(*doc, loadedOut, {}, prompter, options));
        }
        std::vector<int> progress;
        {
            exporting::NetCdfExportOptions options;
            options.deflateLevel = c.level;
            // Declared before the app, so the stream outlives the app that feeds it points while
            // loading.
            exporting::NetCdfStream stream(c.processed, options);
            ViewHost host;
            host.settings = vs;
            host.sink = &stream;
            host.sinkOnProcessed = c.processed;
            app::CVeskerGUIApp app;
            app.SetHost(&host);
            app.SetLoadChooser(&chooser);
            // The plan (or processed) file, as the command line opens it: with a processed file
            // present both documents load, and the one taken streams.
            const fs::path plan = dir / (raw.stem().string() + (c.processed ? "_A0.wpb" : "_A0.prf"));
            ASSERT_EQ(app.OpenDataFile(plan.string()), app::CVeskerGUIApp::OpenResult::Loaded);
            const app::CContTSDoc* doc = c.processed ? app.ProcessedDocument() : app.RawDocument();
            ASSERT_NE(doc, nullptr);
            EXPECT_EQ(doc->TimeSeries().Count(), points);
            EXPECT_EQ(doc->TimeSeries().Beams(), std::string(c.raw) == "three.kelpa" ? 3u : 4u);
            EXPECT_EQ(doc->TimeSeries().Cells() < 4, std::string(c.raw) == "narrow.kelpa");
            // The store keeps no speed values while streaming, so everything exported must come
            // from the stream.
            EXPECT_TRUE(doc->TimeSeries().Series(app::series::Speed, 0).values.empty()) << "the store keeps no values";
            ASSERT_TRUE(exporting::ExportNetCdf(*doc, streamedOut, stream, [&](int p) { progress.push_back(p); },
                                                prompter));
        }
        // Any message, warning or error, fails the case.
        for (const auto& e : prompter.entries()) ADD_FAILURE() << "message: " << e.text;
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
        const auto loaded = contentsOf(loadedOut), streamed = contentsOf(streamedOut);
        // More than 40 variables and attributes, so an export that wrote almost nothing cannot
        // pass by comparing two near-empty maps.
        ASSERT_GT(loaded.size(), 40u);
        EXPECT_EQ(loaded.size(), streamed.size());
        for (const auto& [name, bytes] : loaded) {
            const auto it = streamed.find(name);
            ASSERT_NE(it, streamed.end()) << name;
            // Byte-for-byte equality of bytes, shape, chunk lengths and type for every entry.
            EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
        if (c.processed) {
            // Only processed exports carry the quality variable.
            EXPECT_EQ(loaded.count("quality"), 1u);
        }
    }
}

} // namespace
