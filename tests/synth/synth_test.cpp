/*
 * Checks the synthetic raw-file generator against readers written here. Helpers re-validate record
 * framing, walk a file either strictly or with byte-by-byte resynchronisation, and decode
 * measurement headers at fixed offsets; the tests compare what they find with the Summary and the
 * per-record callback of writeRawFile. Further tests cover byte-identical output for a seed,
 * configuration text parsing back into the deployment, the matrix inverting the beam geometry,
 * plausible data, where deliberate damage lands, growth to a target size, rejected deployments,
 * field offsets of encoded records and timestamp round trips. Each test writes into its own
 * TempDir.
 */
#include "synth/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/byte_io.h"
#include "files/kelpa_config.h"
#include "files/raw_walk.h"
#include "files/record_checksum.h"
#include "support/temp_dir.h"

using testsupport::TempDir;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Independent frame check: 0xA5, header size 10, header and data checksums.
bool validHeaderAt(const std::vector<uint8_t>& f, size_t i) {
    // The size is checked before any byte is read, so a header cut off by the end of the file is
    // rejected rather than read past; bytes 8-9 hold the checksum of the first eight header bytes.
    if (i + 10 > f.size() || f[i] != 0xA5 || f[i + 1] != 10) return false;
    return files::readU16(&f[i + 8]) == files::RecordChecksum(&f[i], 8);
}
bool validRecordAt(const std::vector<uint8_t>& f, size_t i) {
    if (!validHeaderAt(f, i)) return false;
    // Bytes 4-5 give the data length n and bytes 6-7 the checksum of the n data bytes that follow
    // the 10-byte header; a length that runs past the end fails.
    const size_t n = files::readU16(&f[i + 4]);
    if (i + 10 + n > f.size()) return false;
    return files::readU16(&f[i + 6]) == files::RecordChecksum(&f[i + 10], n);
}

// data points into the walked vector, so a Frame is usable only while that vector lives; id is
// header byte 2.
struct Frame {
    size_t offset;
    uint8_t id;
    const uint8_t* data;
    size_t size;
};

// Strict walk: records must follow each other without gaps up to the end of the file.
std::vector<Frame> strictWalk(const std::vector<uint8_t>& f) {
    std::vector<Frame> frames;
    size_t i = 0;
    while (i < f.size()) {
        // The first bad spot fails the test and ends the walk, so the returned frames cover only
        // the clean prefix.
        if (!validRecordAt(f, i)) {
            ADD_FAILURE() << "invalid record at offset " << i;
            break;
        }
        const size_t n = files::readU16(&f[i + 4]);
        frames.push_back({i, f[i + 2], &f[i + 10], n});
        i += 10 + n;
    }
    return frames;
}

// Resynchronising walk: steps one byte after anything that is not a complete valid record.
std::vector<Frame> resyncWalk(const std::vector<uint8_t>& f) {
    std::vector<Frame> frames;
    size_t i = 0;
    // At least a full header must remain before a search position is tried.
    while (i + 10 <= f.size()) {
        if (!validHeaderAt(f, i)) { ++i; continue; }
        const size_t n = files::readU16(&f[i + 4]);
        // A valid header whose declared data runs past the end is taken as the cut-short last
        // record and stops the walk instead of being skipped.
        if (i + 10 + n > f.size()) break;  // cut short: the end
        // A good header with a bad data checksum moves the search on by one byte, as garbage does,
        // so the bytes inside the damaged record are scanned too.
        if (!validRecordAt(f, i)) { ++i; continue; }
        frames.push_back({i, f[i + 2], &f[i + 10], n});
        i += 10 + n;
    }
    return frames;
}

struct Decoded {
    int year, month, day, hour, minute, second, hundredMicros;
    unsigned cells, coord, beams;
    int plan, orientation, wake;
    uint32_t ensemble;
    int8_t scaling;
    uint16_t dataSetConfig;
};

// Reads fields at their offsets in a record's data part, after the 10-byte header. The year is
// stored minus 1900 and the month from zero, so the bytes 125 and 11 decode as 2025 and 12. Bytes
// 30-31 pack cells in bits 0-9, coord in bits 10-11 and beams in bits 12-15: 1023 | 2<<10 | 5<<12
// gives 1023 cells, coord 2 and 5 beams. The status word at 68 carries plan in bit 16, orientation
// in bits 25-27 and wake in bits 28-29.
Decoded decode(const uint8_t* d) {
    Decoded r{};
    r.dataSetConfig = files::readU16(d + 2);
    r.year = 1900 + d[8];
    r.month = d[9] + 1;
    r.day = d[10];
    r.hour = d[11];
    r.minute = d[12];
    r.second = d[13];
    r.hundredMicros = files::readU16(d + 14);
    const uint16_t bc = files::readU16(d + 30);
    r.cells = bc & 0x3FF;
    r.coord = (bc >> 10) & 3;
    r.beams = bc >> 12;
    const uint32_t status = files::readU32(d + 68);
    r.plan = (status >> 16) & 1;
    r.orientation = (status >> 25) & 7;
    r.wake = (status >> 28) & 3;
    r.ensemble = files::readU32(d + 72);
    r.scaling = static_cast<int8_t>(d[58]);
    return r;
}

// Any id other than the average and burst ids maps to interleaved, so callers must check the id
// first.
int kindOf(uint8_t id) {
    return id == synth::kIdAverage ? synth::kKindAverage : id == synth::kIdBurst ? synth::kKindBurst : synth::kKindInterleaved;
}

std::string textOf(const Frame& fr) {
    // Byte 0 of a text record's data is its identifier; the text runs to the first zero or to the
    // end of the data, whichever comes first.
    const char* p = reinterpret_cast<const char*>(fr.data + 1);
    return std::string(p, strnlen(p, fr.size - 1));
}

} // namespace

// Every scenario (shortened where large) walks cleanly, and the walk agrees with the summary,
// the record sink and the layout of each record.
TEST(SynthFile, ScenariosWalkCleanlyAndMatchTheSummary) {
    TempDir dir;
    for (const std::string name : {"tiny", "multisegment", "vertical", "threebeam", "demo"}) {
        SCOPED_TRACE(name);
        synth::Deployment d = synth::scenario(name, 7);
        if (name == "demo") for (auto& s : d.segments) s.durationSeconds = 10 * 3600;
        std::vector<synth::WrittenRecord> sunk;
        const auto path = dir / (name + ".kelpa");
        // The sink sees every record as it is written: each one is validated on its own, then kept
        // without its byte pointer, so only offsets, ids, times and ensembles are compared
        // afterwards.
        const synth::Summary sum = synth::writeRawFile(path, d, [&](const synth::WrittenRecord& r) {
            synth::WrittenRecord copy = r;
            copy.bytes = nullptr;
            EXPECT_TRUE(validRecordAt(std::vector<uint8_t>(r.bytes, r.bytes + r.size), 0));
            sunk.push_back(copy);
        });
        ASSERT_TRUE(sum.ok) << sum.error;
        const auto bytes = readAll(path);
        // The summary's byte count, its zero damage and its lack of truncation must all match the
        // file on disk.
        EXPECT_EQ(sum.bytes, bytes.size());
        EXPECT_EQ(sum.damagedRecords, 0u);
        EXPECT_FALSE(sum.truncated);
        const auto frames = strictWalk(bytes);
        // Equal counts let index i pair each walked frame with the i-th sunk record below.
        ASSERT_EQ(frames.size(), sunk.size());

        // Tallies indexed by segment, plan and kind, compared at the end with each segment's
        // summary stats.
        uint64_t counts[8][2][3] = {};
        size_t segment = 0;
        int texts = 0;
        std::map<std::pair<int, int>, uint32_t> lastEnsemble;
        for (size_t i = 0; i < frames.size(); ++i) {
            const Frame& fr = frames[i];
            EXPECT_EQ(fr.offset, sunk[i].offset);
            EXPECT_EQ(fr.id, sunk[i].id);
            if (fr.id == synth::kIdConfigText) {
                // Each text record opens the next segment, numbered by how many texts came before
                // it, and resets the ensemble tracking.
                segment = static_cast<size_t>(texts++);
                ASSERT_LT(segment, sum.segments.size());
                EXPECT_EQ(fr.offset, sum.segments[segment].textRecordOffset);
                EXPECT_EQ(fr.data[0], sum.segments[segment].textIdentifier);
                EXPECT_EQ(textOf(fr), sum.segments[segment].configText);
                lastEnsemble.clear();
                continue;
            }
            ASSERT_TRUE(fr.id == synth::kIdAverage || fr.id == synth::kIdBurst || fr.id == synth::kIdInterleaved);
            ASSERT_GE(fr.size, synth::kProfileOffset);
            const Decoded m = decode(fr.data);
            const int kind = kindOf(fr.id);
            EXPECT_EQ(fr.data[0], 3);
            EXPECT_EQ(m.dataSetConfig & 0xE0, 0xE0);
            // Each beam-cell pair takes four bytes after the fixed part: two of velocity, one of
            // amplitude and one of correlation.
            EXPECT_EQ(fr.size, synth::kProfileOffset + 4u * m.beams * m.cells);
            EXPECT_EQ(m.beams, synth::recordBeams(d, segment, m.plan, kind));
            EXPECT_EQ(m.cells, synth::recordCells(d, segment, m.plan, kind));
            EXPECT_EQ(m.orientation, d.instrument.downLooking ? 5 : 4);
            EXPECT_EQ(m.scaling, d.instrument.velocityScaling);
            const synth::Timestamp& t = sunk[i].time;
            EXPECT_EQ(m.year, t.year); EXPECT_EQ(m.month, t.month); EXPECT_EQ(m.day, t.day);
            EXPECT_EQ(m.hour, t.hour); EXPECT_EQ(m.minute, t.minute); EXPECT_EQ(m.second, t.second);
            EXPECT_EQ(m.hundredMicros, t.hundredMicros);
            EXPECT_EQ(m.ensemble, sunk[i].ensemble);
            // Averaged records count 1 each; burst records count 1..N within each burst.
            if (kind == synth::kKindAverage) {
                EXPECT_EQ(m.ensemble, 1u);
            } else {
                // The last ensemble is kept per plan and kind, so records of another plan or kind
                // in between do not break a sequence; a value must restart at 1 or follow the
                // previous one by one.
                uint32_t& last = lastEnsemble[{m.plan, kind}];
                EXPECT_TRUE(m.ensemble == 1 || m.ensemble == last + 1) << "record " << i;
                last = m.ensemble;
            }
            ++counts[segment][m.plan][kind];
        }
        EXPECT_EQ(static_cast<size_t>(texts), d.segments.size());
        for (size_t s = 0; s < sum.segments.size(); ++s)
            for (int p = 0; p < 2; ++p)
                for (int k = 0; k < 3; ++k) EXPECT_EQ(counts[s][p][k], sum.segments[s].stats[p][k].records);
    }
}

TEST(SynthFile, TinyHasTheScheduledRecordCounts) {
    TempDir dir;
    const synth::Deployment d = synth::scenario("tiny", 3);
    const auto sum = synth::writeRawFile(dir / "t.kelpa", d);
    ASSERT_TRUE(sum.ok) << sum.error;
    const auto& st = sum.segments.at(0).stats;
    // One hour: averaged every 60 s, two bursts of 16 samples.
    EXPECT_EQ(st[0][synth::kKindAverage].records, 60u);
    EXPECT_EQ(st[0][synth::kKindBurst].records, 32u);
    EXPECT_EQ(st[0][synth::kKindBurst].bursts, 2u);
    EXPECT_EQ(st[0][synth::kKindInterleaved].records, 0u);
    EXPECT_EQ(st[1][synth::kKindAverage].records, 0u);
    // Sixty records 60 s apart start at 00:00:00 and end 59 × 60 s later, at 00:59:00.
    EXPECT_EQ(st[0][synth::kKindAverage].first.iso(), "2025-03-01T00:00:00.000");
    EXPECT_EQ(st[0][synth::kKindAverage].last.iso(), "2025-03-01T00:59:00.000");
    EXPECT_EQ(st[0][synth::kKindBurst].last.iso(), "2025-03-01T00:30:07.500");
    // Counts measurement records only, 60 averaged plus 32 burst; the text record is not included.
    EXPECT_EQ(sum.measurementRecords, 92u);
}

TEST(SynthFile, VerticalBeamHeadWritesInterleavedBursts) {
    TempDir dir;
    const synth::Deployment d = synth::scenario("vertical", 1);
    const auto sum = synth::writeRawFile(dir / "v.kelpa", d);
    ASSERT_TRUE(sum.ok) << sum.error;
    const auto& st = sum.segments.at(0).stats[0];
    // Averaged records keep all five beams; bursts split into slanted and vertical records.
    EXPECT_EQ(st[synth::kKindAverage].beams, 5u);
    EXPECT_EQ(st[synth::kKindBurst].beams, 4u);
    EXPECT_EQ(st[synth::kKindInterleaved].beams, 1u);
    EXPECT_EQ(st[synth::kKindInterleaved].cells, 40u);  // high-resolution block
    // One vertical record accompanies each slanted burst record.
    EXPECT_EQ(st[synth::kKindInterleaved].records, st[synth::kKindBurst].records);
    EXPECT_GT(st[synth::kKindInterleaved].records, 0u);
}

TEST(SynthFile, SameSeedSameBytesOtherSeedOtherData) {
    TempDir dir;
    // The same deployment and seed must give identical bytes, and seed 43 must change the content;
    // the damaged scenario also exercises the garbage and damage placement.
    synth::Deployment d = synth::scenario("damaged", 42);
    ASSERT_TRUE(synth::writeRawFile(dir / "a.kelpa", d).ok);
    ASSERT_TRUE(synth::writeRawFile(dir / "b.kelpa", d).ok);
    ASSERT_TRUE(synth::writeRawFile(dir / "c.kelpa", synth::scenario("damaged", 43)).ok);
    const auto a = readAll(dir / "a.kelpa"), b = readAll(dir / "b.kelpa"), c = readAll(dir / "c.kelpa");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// The configuration text parses back into what the deployment said.
TEST(SynthConfigText, ParsesIntoTheDeployment) {
    for (const std::string name : {"demo", "vertical", "threebeam"}) {
        SCOPED_TRACE(name);
        const synth::Deployment d = synth::scenario(name, 1);
        for (size_t s = 0; s < d.segments.size(); ++s) {
            const synth::Segment& seg = d.segments[s];
            files::CKelpaConfig c;
            ASSERT_TRUE(c.Parse(synth::configText(d, s)));
            EXPECT_EQ(c.InstrumentName(), d.instrument.name);
            EXPECT_EQ(c.serialNumber, d.instrument.serial);
            EXPECT_EQ(c.firmwareVersion, d.instrument.firmware);
            EXPECT_EQ(c.headBeams, d.instrument.headBeams);
            // Frequencies are written in Hz, so the parsed values are the deployment's kHz times
            // 1000.
            EXPECT_EQ(c.headFrequency, d.instrument.frequencyKHz * 1000);
            EXPECT_TRUE(c.pressureSensor && c.temperatureSensor && c.compass && c.tiltSensor);
            EXPECT_EQ(c.alternateEnabled, seg.alternate);
            EXPECT_EQ(c.seasonEnabled, seg.seasonal);
            EXPECT_EQ(c.mainPlanRepetition, seg.mainPlanSeconds);
            EXPECT_EQ(c.alternatePlanRepetition, seg.alternatePlanSeconds);
            for (int p = 0; p < 2; ++p) {
                const synth::PlanSetup& ps = seg.plans[p];
                EXPECT_EQ(c.plan[p].averagingEnabled, ps.average.enabled);
                EXPECT_EQ(c.plan[p].measurementInterval, ps.average.interval);
                EXPECT_EQ(c.plan[p].burstEnabled, ps.burst.enabled);
                EXPECT_EQ(c.plan[p].burstInterval, ps.burst.interval);
                EXPECT_DOUBLE_EQ(c.plan[p].salinity, ps.salinity);
                EXPECT_EQ(c.FileName(p), ps.fileName);
                EXPECT_EQ(c.plan[p].frequency, d.instrument.frequencyKHz * 1000);
                EXPECT_EQ(c.average[p].cells, ps.average.cells);
                EXPECT_NEAR(c.average[p].cellSize, ps.average.cellSize, 1e-9);
                EXPECT_NEAR(c.average[p].blanking, ps.average.blanking, 1e-9);
                EXPECT_EQ(c.average[p].coordSystem, ps.average.coordSystem);
                EXPECT_EQ(c.average[p].averageInterval, ps.average.averageInterval);
                EXPECT_EQ(c.average[p].beams, ps.average.beams);
                EXPECT_EQ(c.average[p].broadband, ps.average.broadband);
                EXPECT_EQ(c.burst[p].cells, ps.burst.cells);
                EXPECT_EQ(c.burst[p].coordSystem, ps.burst.coordSystem);
                EXPECT_EQ(c.burst[p].samplingRate, ps.burst.samplingRate);
                EXPECT_EQ(c.burst[p].samples, ps.burst.samples);
                EXPECT_EQ(c.burst[p].highResolutionBeam5, ps.burst.highResolutionBeam5);
                EXPECT_EQ(c.burstHr[p].cells, ps.burst.hrCells);
                EXPECT_NEAR(c.burstHr[p].cellSize, ps.burst.hrCellSize, 1e-9);
                // The matrix is the slanted beams' beam-to-XYZ matrix, or absent.
                const auto m = synth::transformationMatrix(d.instrument);
                for (int r = 0; r < 4; ++r)
                    for (int k = 0; k < 4; ++k) {
                        // Matrix values pass through text, hence a tolerance rather than exact
                        // equality; with writeMatrices off, every parsed entry must be zero.
                        const double want = d.instrument.writeMatrices ? m[r][k] : 0.0;
                        EXPECT_NEAR(c.averageMatrix[p][r][k], want, 6e-5);
                        EXPECT_NEAR(c.burstMatrix[p][r][k], want, 6e-5);
                    }
            }
            const auto beams = synth::beamGeometry(d.instrument);
            for (size_t b = 0; b < beams.size(); ++b) {
                EXPECT_DOUBLE_EQ(c.beamAngles[b].theta, beams[b].theta);
                EXPECT_DOUBLE_EQ(c.beamAngles[b].phi, beams[b].phi);
            }
        }
    }
    // 5-beam head: both blocks use the vertical beam.
    files::CKelpaConfig v;
    v.Parse(synth::configText(synth::scenario("vertical", 1), 0));
    EXPECT_TRUE(v.AverageUsesVerticalBeam(0));
    EXPECT_TRUE(v.BurstUsesVerticalBeam(0));
    // The burst beam count stays at the four slanted beams.
    EXPECT_EQ(v.BurstBeamCount(0), 4);
}

TEST(SynthConfigText, MatrixInvertsTheBeamDirections) {
    // Beam velocities of a known XYZ vector, transformed back by the written matrix.
    for (int heads : {3, 4}) {
        // A default instrument with only the head size changed, so the geometry is the default one
        // for 3 or 4 beams.
        synth::Instrument inst;
        inst.headBeams = heads;
        const auto beams = synth::beamGeometry(inst);
        const auto m = synth::transformationMatrix(inst);
        const double x = 0.3, y = -0.2, z = 0.05, rad = M_PI / 180;
        std::vector<double> b;
        for (int i = 0; i < heads; ++i) {
            const auto& g = beams[i];
            // Each beam measures the projection of (x, y, z) on its direction, with theta taken
            // from the z axis and phi around it: sin θ cos φ, sin θ sin φ, cos θ.
            b.push_back(std::sin(g.theta * rad) * std::cos(g.phi * rad) * x +
                        std::sin(g.theta * rad) * std::sin(g.phi * rad) * y + std::cos(g.theta * rad) * z);
        }
        std::vector<double> out(heads, 0.0);
        for (int r = 0; r < heads; ++r)
            for (int k = 0; k < heads; ++k) out[r] += m[r][k] * b[k];
        EXPECT_NEAR(out[0], x, 1e-9) << heads;
        EXPECT_NEAR(out[1], y, 1e-9) << heads;
        // Rows from 2 on are all z estimates: one for three beams, two for four.
        for (int r = 2; r < heads; ++r) EXPECT_NEAR(out[r], z, 1e-9) << heads;
    }
}

// Velocities, amplitudes and sensors stay physically plausible.
TEST(SynthFile, DataIsPlausible) {
    TempDir dir;
    synth::Deployment d = synth::scenario("demo", 5);
    for (auto& s : d.segments) s.durationSeconds = 13 * 3600;
    double ampNear = 0, ampFar = 0;
    int n = 0, plan1Outside = 0;
    double maxSpeed = 0, minPressure = 1e9, maxPressure = 0;
    const auto sum = synth::writeRawFile(dir / "d.kelpa", d, [&](const synth::WrittenRecord& r) {
        // Only plan-0 averaged records of segment 0 are examined below; every other record returns
        // early, after plan-1 measurement records have been checked for timing.
        if (r.kind != synth::kKindAverage || r.plan != 0 || r.segment != 0) {
            if (r.kind >= 0 && r.plan == 1) {
                // Alternate-plan records only inside the alternate windows of the cycle.
                const int64_t pos = (r.time.ticks() - d.segments[r.segment].start.ticks()) / synth::kTicksPerSecond % 28800;
                if (pos < 21600) ++plan1Outside;
            }
            return;
        }
        const uint8_t* data = r.bytes + 10;
        const unsigned B = r.beams, C = r.cells;
        // Profile blocks follow the fixed part: 2·B·C bytes of velocity, then B·C of amplitude,
        // then B·C of correlation.
        const uint8_t* amp = data + synth::kProfileOffset + 2 * B * C;
        const uint8_t* cor = amp + B * C;
        // Horizontal speed in the middle of the water column (ENU beams 1 and 2, mm/s).
        const double e = files::readI16(data + synth::kProfileOffset + 2 * 10) * 0.001;
        const double nn = files::readI16(data + synth::kProfileOffset + 2 * (C + 10)) * 0.001;
        maxSpeed = std::max(maxSpeed, std::hypot(e, nn));
        ampNear += amp[0];
        ampFar += amp[15];
        for (unsigned i = 0; i < B * C; ++i) EXPECT_LE(cor[i], 100);
        // Sensor fields at fixed offsets: pressure at 20 with scale 0.001, heading at 24 and
        // temperature at 18 with scale 0.01.
        const double p = files::readU32(data + 20) * 0.001;
        minPressure = std::min(minPressure, p);
        maxPressure = std::max(maxPressure, p);
        const double heading = files::readU16(data + 24) * 0.01;
        EXPECT_GE(heading, 0.0);
        EXPECT_LT(heading, 360.0);
        const double temp = files::readI16(data + 18) * 0.01;
        EXPECT_GT(temp, 5.0);
        EXPECT_LT(temp, 17.0);
        ++n;
    });
    ASSERT_TRUE(sum.ok) << sum.error;
    ASSERT_GT(n, 50);
    EXPECT_EQ(plan1Outside, 0);
    EXPECT_GT(sum.segments[0].stats[1][synth::kKindAverage].records, 0u);
    // The mean near amplitude must exceed the far one by more than 10.
    EXPECT_GT(ampNear / n, ampFar / n + 10);   // amplitude falls with range
    EXPECT_GT(maxSpeed, 0.3);                   // a real tidal current ...
    EXPECT_LT(maxSpeed, 2.0);                   // ... of a plausible size
    EXPECT_GT(maxPressure - minPressure, 1.5);  // the tide shows in the pressure
    EXPECT_LT(maxPressure, 25.0);
    EXPECT_GT(minPressure, 15.0);
}

// Damage lands where it was asked for, and a resynchronising walk recovers every intact record.
TEST(SynthFile, DamageIsWhereAsked) {
    TempDir dir;
    const synth::Deployment d = synth::scenario("damaged", 9);
    std::vector<synth::WrittenRecord> sunk;
    const auto path = dir / "x.kelpa";
    const auto sum = synth::writeRawFile(path, d, [&](const synth::WrittenRecord& r) {
        synth::WrittenRecord c = r;
        c.bytes = nullptr;
        sunk.push_back(c);
    });
    ASSERT_TRUE(sum.ok) << sum.error;
    const auto bytes = readAll(path);

    // Leading garbage, then the configuration text.
    EXPECT_EQ(sum.segments[0].textRecordOffset, 37u);
    // Byte 0 must not pass as a header, so the leading garbage cannot be read as a record.
    EXPECT_FALSE(validHeaderAt(bytes, 0));

    uint64_t measurements = 0, badChecksums = 0;
    for (size_t i = 0; i < sunk.size(); ++i) {
        const auto& r = sunk[i];
        // Text records have a negative kind and are not measurements.
        if (r.kind < 0) continue;
        ++measurements;
        const bool last = i + 1 == sunk.size();
        // The last measurement record is the cut-short one: it ends exactly at the end of the
        // file, keeps a valid header, and is shorter than the header plus its declared data.
        if (last) {
            EXPECT_TRUE(r.damaged);
            EXPECT_EQ(r.offset + r.size, bytes.size());  // the file ends inside it
            EXPECT_TRUE(validHeaderAt(bytes, r.offset));
            EXPECT_LT(r.size, 10 + files::readU16(&bytes[r.offset + 4]));
        } else if (measurements % 11 == 0) {
            EXPECT_TRUE(r.damaged) << i;
            EXPECT_TRUE(validHeaderAt(bytes, r.offset));
            EXPECT_FALSE(validRecordAt(bytes, r.offset));
            ++badChecksums;
        } else {
            EXPECT_FALSE(r.damaged) << i;
            EXPECT_TRUE(validRecordAt(bytes, r.offset)) << i;
        }
        // Garbage follows every 7th measurement record (before the next record).
        if (!last) {
            // A gap means garbage bytes lie between this record and the next.
            if (measurements % 7 == 0) EXPECT_GT(sunk[i + 1].offset, r.offset + r.size) << i;
            else EXPECT_EQ(sunk[i + 1].offset, r.offset + r.size) << i;
        }
    }
    EXPECT_GT(badChecksums, 5u);
    // Damaged records are the bad checksums plus the truncated last one.
    EXPECT_EQ(sum.damagedRecords, badChecksums + 1);
    EXPECT_TRUE(sum.truncated);
    // One garbage block leads the file and one follows every 7th measurement except the last: with
    // 25 measurements, 1 + 24/7 = 4.
    EXPECT_EQ(sum.garbageBlocks, 1 + (measurements - 1) / 7);
    // Only intact measurements count: with 25 written, bad checksums at 11 and 22 and the 25th
    // truncated, 25 - 2 - 1 = 22.
    EXPECT_EQ(sum.measurementRecords, measurements - badChecksums - 1);

    // The resynchronising walk must find exactly the intact offsets: nothing inside garbage or
    // damaged records, and not the cut-short last record.
    const auto frames = resyncWalk(bytes);
    std::set<size_t> intact;
    for (const auto& r : sunk)
        if (!r.damaged) intact.insert(r.offset);
    std::set<size_t> found;
    for (const auto& f : frames) found.insert(f.offset);
    EXPECT_EQ(found, intact);
}

// The project's raw walk finds exactly the intact records of a damaged file.
TEST(SynthFile, RawWalkFindsTheIntactRecords) {
    TempDir dir;
    const auto path = dir / "w.kelpa";
    const auto sum = synth::writeRawFile(path, synth::scenario("damaged", 2));
    ASSERT_TRUE(sum.ok);
    struct Counter : files::IRawRecordConsumer {
        uint64_t texts = 0, records = 0;
        files::RawWalkAction OnTextRecord(const uint8_t*, size_t, uint8_t, const std::string&) override {
            ++texts;
            return files::RawWalkAction::Continue;
        }
        files::RawWalkAction OnRecord(const uint8_t*, size_t) override {
            ++records;
            return files::RawWalkAction::Continue;
        }
    } counter;
    // The walk completes despite the damage, reporting the single text record and as many records
    // as the summary's intact measurements.
    EXPECT_EQ(files::WalkRawFile(path, {}, counter), files::RawWalkResult::Completed);
    EXPECT_EQ(counter.texts, 1u);
    EXPECT_EQ(counter.records, sum.measurementRecords);
}

TEST(SynthFile, TargetSizeKeepsWritingUntilReached) {
    TempDir dir;
    synth::Deployment d = synth::scenario("bench", 1);
    // 3 << 20 is 3145728 bytes; writing continues past the schedule until the file reaches this
    // size, and must stop less than 70000 bytes beyond it.
    d.targetBytes = 3u << 20;
    const auto path = dir / "b.kelpa";
    const auto sum = synth::writeRawFile(path, d);
    ASSERT_TRUE(sum.ok) << sum.error;
    const auto bytes = readAll(path);
    EXPECT_GE(bytes.size(), d.targetBytes);
    EXPECT_LT(bytes.size(), d.targetBytes + 70000);
    const auto frames = strictWalk(bytes);
    // A strict walk across the whole file means no damage was added; the extra frame is the text
    // record.
    EXPECT_EQ(frames.size(), sum.measurementRecords + 1);
}

TEST(SynthFile, InvalidDeploymentsAndFileErrorsAreReported) {
    TempDir dir;
    struct Case { const char* name; void (*change)(synth::Deployment&); };
    const Case cases[] = {
        {"no segments", [](synth::Deployment& d) { d.segments.clear(); }},
        {"two-beam head", [](synth::Deployment& d) { d.instrument.headBeams = 2; }},
        {"too many cells", [](synth::Deployment& d) { d.segments[0].plans[0].average.cells = 1024; }},
        {"zero interval", [](synth::Deployment& d) { d.segments[0].plans[0].average.interval = 0; }},
        {"zero sampling rate", [](synth::Deployment& d) { d.segments[0].plans[0].burst.samplingRate = 0; }},
        {"bad text identifier", [](synth::Deployment& d) { d.segments[0].textIdentifier = 0x13; }},
        {"month 13", [](synth::Deployment& d) { d.segments[0].start.month = 13; }},
        {"quote in a name", [](synth::Deployment& d) { d.instrument.name = "a\"b"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        synth::Deployment d = synth::scenario("tiny", 1);
        c.change(d);
        // Each case breaks one rule of the tiny scenario: validate must return a message, and
        // writeRawFile must fail with an error and leave no file behind.
        EXPECT_FALSE(synth::validate(d).empty());
        const auto sum = synth::writeRawFile(dir / "bad.kelpa", d);
        EXPECT_FALSE(sum.ok);
        EXPECT_FALSE(sum.error.empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.kelpa"));
    }
    // A missing parent folder fails the write, and the error names the path.
    const auto sum = synth::writeRawFile(dir / "missing" / "x.kelpa", synth::scenario("tiny", 1));
    EXPECT_FALSE(sum.ok);
    EXPECT_NE(sum.error.find("missing"), std::string::npos);
}

TEST(SynthRecords, EncodedFieldsSitAtTheirOffsets) {
    synth::MeasurementFields f;
    f.time = synth::Timestamp{2025, 12, 31, 23, 59, 58, 9999};
    f.soundSpeed = 15012;
    f.temperature = -150;
    f.pressure = 0x01234567;
    f.heading = 35999;
    f.pitch = -1234;
    f.roll = 567;
    f.beams = 5;
    f.cells = 1023;
    f.coordSystem = synth::kBEAM;
    f.battery = 121;
    f.velocityScaling = -4;
    f.errorFlags = 0x0130;
    // statusWord(1, 5, 2) sets plan bit 16, orientation 5 in bits 25-27 and wake 2 in bits 28-29,
    // as checked at offset 68.
    f.status = synth::statusWord(1, 5, 2);
    f.ensemble = 77;
    // Only a few profile values are given, yet the encoder sizes each block for all 5 × 1023
    // values, and the third velocity reads as zero.
    f.velocity = {-2, 3};
    f.amplitude = {200};
    f.correlation = {99};
    const auto d = synth::encodeMeasurementData(f);
    // 76 fixed bytes plus 4 per beam-cell: 76 + 20 × 1023 = 20536.
    ASSERT_EQ(d.size(), 76u + 4 * 5 * 1023);
    EXPECT_EQ(d[0], 3);
    EXPECT_EQ(files::readU16(&d[2]), 0x00E0);
    // 2025-12-31 is stored as year 125 and month 11.
    const uint8_t stamp[] = {125, 11, 31, 23, 59, 58};
    EXPECT_EQ(std::memcmp(&d[8], stamp, 6), 0);
    EXPECT_EQ(files::readU16(&d[14]), 9999);
    EXPECT_EQ(files::readU16(&d[16]), 15012);
    EXPECT_EQ(files::readI16(&d[18]), -150);
    EXPECT_EQ(files::readU32(&d[20]), 0x01234567u);
    EXPECT_EQ(files::readU16(&d[24]), 35999);
    EXPECT_EQ(files::readI16(&d[26]), -1234);
    EXPECT_EQ(files::readI16(&d[28]), 567);
    // kBEAM lands as 2 in bits 10-11.
    EXPECT_EQ(files::readU16(&d[30]), 1023 | (2 << 10) | (5 << 12));
    EXPECT_EQ(files::readU16(&d[38]), 121);
    EXPECT_EQ(static_cast<int8_t>(d[58]), -4);
    EXPECT_EQ(files::readU16(&d[64]), 0x0130);
    EXPECT_EQ(files::readU32(&d[68]), (1u << 16) | (5u << 25) | (2u << 28));
    EXPECT_EQ(files::readU32(&d[72]), 77u);
    const size_t n = 5 * 1023;
    EXPECT_EQ(files::readI16(&d[76]), -2);
    EXPECT_EQ(files::readI16(&d[78]), 3);
    EXPECT_EQ(files::readI16(&d[80]), 0);
    // Amplitudes start 2n after the profile start and correlations 3n after it.
    EXPECT_EQ(d[76 + 2 * n], 200);
    EXPECT_EQ(d[76 + 3 * n], 99);

    // Framing prepends the 10-byte header and copies the data unchanged.
    const auto rec = synth::frameRecord(synth::kIdBurst, d);
    ASSERT_EQ(rec.size(), d.size() + 10);
    EXPECT_TRUE(validRecordAt(rec, 0));
    EXPECT_EQ(rec[2], synth::kIdBurst);
    EXPECT_EQ(std::memcmp(rec.data() + 10, d.data(), d.size()), 0);

    // Text record: identifier byte, text, zero; odd data sizes frame correctly.
    const auto text = synth::frameRecord(synth::kIdConfigText, synth::encodeTextData("GETAVG,NC=3", 0x12));
    // 13 data bytes: the identifier, the 11 characters and the closing zero.
    EXPECT_EQ(text.size(), 10u + 13u);
    EXPECT_TRUE(validRecordAt(text, 0));
    EXPECT_EQ(text[10], 0x12);
    EXPECT_EQ(text.back(), 0);
    // An empty data part checks to the seed.
    const auto empty = synth::frameRecord(0x42, {});
    EXPECT_TRUE(validRecordAt(empty, 0));
    EXPECT_EQ(files::readU16(&empty[6]), files::kChecksumSeed);
}

TEST(SynthRecords, TimestampTicksRoundTrip) {
    // The cases include 2024-02-29, the year 2000 (a leap century), 2100-02-28 (2100 is not a leap
    // year) and the largest hundred-micros value, 9999.
    const synth::Timestamp cases[] = {
        {1970, 1, 1, 0, 0, 0, 0}, {2024, 2, 29, 23, 59, 59, 9999}, {2000, 3, 1, 12, 0, 0, 1},
        {1999, 12, 31, 0, 0, 0, 5000}, {2100, 2, 28, 6, 30, 15, 250}, {1990, 1, 1, 0, 0, 0, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.iso());
        EXPECT_EQ(synth::Timestamp::fromTicks(t.ticks()), t);
    }
    const synth::Timestamp leapDay1{2024, 3, 1}, leapDay0{2024, 2, 28}, y2025{2025, 1, 1}, y2024{2024, 1, 1};
    // The leap day makes 28 February to 1 March span two days, and it gives 2024 its 366 days.
    EXPECT_EQ(leapDay1.ticks() - leapDay0.ticks(), 2 * 86400 * synth::kTicksPerSecond);
    EXPECT_EQ(y2025.ticks() - y2024.ticks(), 366 * 86400 * synth::kTicksPerSecond);
    // iso() shows milliseconds and drops the rest: 1234 × 100 µs = 123.4 ms, which prints as .123.
    EXPECT_EQ((synth::Timestamp{2025, 6, 2, 8, 5, 3, 1234}).iso(), "2025-06-02T08:05:03.123");
}

TEST(SynthScenarios, AllNamedScenariosExistAndValidate) {
    const auto names = synth::scenarioNames();
    for (const char* want : {"demo", "tiny", "multisegment", "damaged", "vertical", "threebeam", "bench"}) {
        SCOPED_TRACE(want);
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end());
        synth::Deployment d;
        // This overload fills d and reports whether the name was known.
        ASSERT_TRUE(synth::scenario(want, 1, d));
        EXPECT_EQ(d.scenarioName, want);
        EXPECT_EQ(synth::validate(d), "");
        EXPECT_FALSE(synth::scenarioDescription(want).empty());
    }
    synth::Deployment untouched;
    untouched.scenarioName = "keep";
    // An unknown name returns false and leaves the passed deployment as it was.
    EXPECT_FALSE(synth::scenario("nope", 1, untouched));
    EXPECT_EQ(untouched.scenarioName, "keep");
    // The multisegment scenario changes cells and text identifiers between segments.
    const auto m = synth::scenario("multisegment", 1);
    ASSERT_EQ(m.segments.size(), 3u);
    EXPECT_EQ(m.segments[1].textIdentifier, 0x12);
    EXPECT_NE(m.segments[0].plans[0].average.cells, m.segments[2].plans[0].average.cells);
}
