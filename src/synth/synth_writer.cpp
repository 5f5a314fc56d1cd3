// Streams a deployment into a raw file: schedules records, models the water and the sensors,
// frames each record in a large output buffer and applies the requested damage.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "files/byte_io.h"
#include "files/kelpa_config.h"
#include "files/record_checksum.h"
#include "synth/synth.h"
#include "synth/synth_internal.h"

namespace synth {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
// Staging buffer of 8 MiB; records are built in place here and handed to fwrite only when the next
// write would not fit.
constexpr size_t kBufferSize = 8u << 20;
// Worst-case measurement record: 10-byte header, fixed part, then 4 bytes per beam and cell (2
// velocity, 1 amplitude, 1 correlation) for the largest beam and cell counts validate allows, 15
// and 1023.
constexpr size_t kMaxRecord = 10 + kProfileOffset + 4 * 15 * 1023;
// Written into byte 3 of every framed record header.
constexpr uint8_t kFamily = 0x10;

// Deterministic 64-bit generator: a counter advanced by a fixed odd step, then mixed by xor-shifts
// and multiplies, so one seed always reproduces the same file.
struct Rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits and scales them by 2^-53, giving a double in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
};

// Standard normal deviates looked up by 12 random bits (sums of uniforms: no transcendental calls).
struct Gauss {
    float v[4096];
    // Each entry sums 12 uniforms (mean 6, variance 12 × 1/12 = 1) and subtracts 6, so values have
    // mean 0, variance 1 and lie within [-6, 6). Consumes 49152 uniforms from the shared
    // generator.
    explicit Gauss(Rng& rng) {
        for (float& x : v) {
            double s = 0;
            for (int i = 0; i < 12; ++i) s += rng.uniform();
            x = static_cast<float>(s - 6.0);
        }
    }
    // Only the low 12 bits index the table, so callers can slice one 64-bit draw into several
    // independent lookups.
    float operator()(uint64_t bits) const { return v[bits & 4095]; }
};

// Record layout of one plan and kind in a segment, with its per-cell tables.
struct Layout {
    // False when the plan block is off, the kind does not apply, or the record would have no
    // beams; the scheduler then creates no stream for it.
    bool enabled = false;
    int plan = 0, kind = 0;
    uint8_t id = 0;
    unsigned beams = 0, cells = 0;
    int coord = kENU;
    double cellSize = 1, blanking = 0.5;
    std::vector<std::array<float, 3>> beamDir;  // xyz direction of each record beam (BEAM coordinates)
    std::vector<int> component;                // ENU/XYZ component of each record beam
    // Per-cell tables, each of length cells, filled once in makeLayout and read for every record
    // of the layout.
    std::vector<float> range, shear, waveDecay, ampBase, corrBase;
    // velNoise is the standard deviation in m/s of the noise added to every velocity; corrScale
    // multiplies the base correlation.
    float velNoise = 0.01f, corrScale = 1.0f;
    // Matches writeProfile's packing: the fixed part, then 2 velocity bytes, 1 amplitude byte and
    // 1 correlation byte per beam and cell.
    size_t dataSize() const { return kProfileOffset + 4ull * beams * cells; }
};

// Slowly drifting sensor offsets, carried from record to record across all streams and segments;
// never reset.
struct Sensors {
    double headingDev = 0, pitchDev = 0, rollDev = 0, tempDev = 0;
};

// Writes one deployment: run() opens the file, then each segment writes its text record and
// schedules measurement records into buf_. Each finished record stays pending until the next one
// begins, so it can be damaged, counted and passed to the sink.
class Generator {
public:
    Generator(const Deployment& d, const RecordSink& sink, Summary& summary)
        : d_(d), sink_(sink), sum_(summary), rng_{d.seed * 0x2545F4914F6CDD1Dull + 0x1234567ull}, gauss_(rng_) {
        origin_ = d.segments.front().start.ticks();
        buf_.resize(kBufferSize);
    }

    bool run(const std::filesystem::path& path) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) {
            sum_.error = path.string() + ": " + std::strerror(errno);
            return false;
        }
        // Leading garbage goes first, so the first real record starts at offset leadingGarbage.
        if (d_.damage.leadingGarbage > 0) {
            writeGarbage(static_cast<size_t>(d_.damage.leadingGarbage));
        }
        // stop_ is set once the byte target is reached in the last segment.
        for (size_t s = 0; s < d_.segments.size() && !stop_; ++s) runSegment(s);
        // The final record is still pending here; only this call, with last set, may truncate it.
        finishPending(true);
        flush();
        // A close error is recorded only when no write failed earlier, so the first error is the
        // one reported.
        if (std::fclose(file_) != 0 && !failed_) {
            failed_ = true;
            error_ = path.string() + ": " + std::strerror(errno);
        }
        file_ = nullptr;
        if (failed_) {
            sum_.error = error_;
            return false;
        }
        // After flush pos_ is zero, so offset_ is the full file length.
        sum_.bytes = offset_;
        return true;
    }

    ~Generator() {
        // Reached with an open file only when run did not get to fclose, for example when the sink
        // throws.
        if (file_) std::fclose(file_);
    }

private:
    // ---- output ----
    void flush() {
        if (pos_ == 0) return;
        // After a failure later buffers are dropped, but offset_ still advances, so reported
        // record offsets stay consistent.
        if (!failed_ && std::fwrite(buf_.data(), 1, pos_, file_) != pos_) {
            failed_ = true;
            error_ = std::string("write failed: ") + std::strerror(errno);
        }
        offset_ += pos_;
        pos_ = 0;
    }
    void ensure(size_t n) {
        // Assumes n fits in the buffer; after a flush the whole buffer is free again.
        if (pos_ + n > buf_.size()) flush();
    }
    // Absolute file offset of the next byte to be written.
    uint64_t written() const { return offset_ + pos_; }

    void writeGarbage(size_t n) {
        ensure(n);
        uint8_t* g = buf_.data() + pos_;
        // Uses the top 8 bits of each draw as the garbage byte.
        for (size_t i = 0; i < n; ++i) g[i] = static_cast<uint8_t>(rng_.next() >> 56);
        // Lead with a sync byte and a plausible header size so readers must resynchronise.
        if (n >= 2) { g[0] = 0xA5; g[1] = 10; }
        // Checks every position where a whole 10-byte header fits. It flips the header checksum
        // byte where sync, size and header checksum would all match.
        for (size_t i = 0; i + 10 <= n; ++i) {
            if (g[i] == 0xA5 && g[i + 1] == 10 && files::readU16(g + i + 8) == files::RecordChecksum(g + i, 8))
                g[i + 8] ^= 0xFF;  // never a valid header by accident
        }
        pos_ += n;
        // Counts the leading block as well as every inserted block.
        ++sum_.garbageBlocks;
    }

    // The most recent record, held back so that finishPending can still cut it short and so the
    // sink only sees it complete.
    struct Pending {
        bool active = false;
        size_t start = 0;
        WrittenRecord rec;
        KindStats* stats = nullptr;
    };

    void finishPending(bool last) {
        if (!pending_.active) return;
        Pending& p = pending_;
        if (last && p.rec.kind >= 0 && d_.damage.truncateLast) {
            // Keeps half the record but at least 11 bytes, so the header plus one data byte
            // survive. Never the whole record: 1000 bytes becomes 500, and 12 bytes becomes 11.
            size_t keep = std::max<size_t>(11, p.rec.size / 2);
            if (keep >= p.rec.size) keep = p.rec.size - 1;
            // Rewinds the write position, which works because nothing has been written after the
            // pending record.
            pos_ = p.start + keep;
            p.rec.size = keep;
            if (!p.rec.damaged) ++sum_.damagedRecords;
            p.rec.damaged = true;
            sum_.truncated = true;
        }
        // Points into buf_; the bytes stay valid only until the buffer is reused after the next
        // flush.
        p.rec.bytes = buf_.data() + p.start;
        // Text records (kind -1) and damaged records are passed to the sink but not counted in the
        // statistics.
        if (p.rec.kind >= 0 && !p.rec.damaged) {
            KindStats& k = *p.stats;
            if (k.records == 0) k.first = p.rec.time;
            k.last = p.rec.time;
            ++k.records;
            ++sum_.measurementRecords;
        }
        if (sink_) sink_(p.rec);
        p.active = false;
    }

    // Called before each record: completes the previous one and inserts pending garbage.
    void beginRecord() {
        // The previous record must be finished before garbage is appended after it or a flush
        // moves it out of the buffer.
        finishPending(false);
        if (garbagePending_) {
            garbagePending_ = false;
            // Inserts between 1 and 48 bytes.
            writeGarbage(1 + static_cast<size_t>(rng_.next() % 48));
        }
        // Reserves a worst-case record so the record being built never straddles a flush.
        ensure(kMaxRecord);
    }

    // The data must already be at r + 10. The data checksum goes in before the header checksum,
    // because the header checksum covers bytes 0–7, which include the data size and the data
    // checksum.
    void frame(uint8_t* r, uint8_t id, size_t dataSize) {
        r[0] = 0xA5;
        r[1] = 10;
        r[2] = id;
        r[3] = kFamily;
        files::writeU16(r + 4, static_cast<uint16_t>(dataSize));
        files::writeU16(r + 6, files::RecordChecksum(r + 10, dataSize));
        files::writeU16(r + 8, files::RecordChecksum(r, 8));
    }

    void writeText(size_t s) {
        const Segment& seg = d_.segments[s];
        SegmentSummary& ss = sum_.segments[s];
        // The generated text is kept in the summary; runSegment parses it again so the layouts
        // agree with what the text record says.
        ss.configText = configText(d_, s);
        ss.textIdentifier = seg.textIdentifier;
        const std::vector<uint8_t> data = encodeTextData(ss.configText, seg.textIdentifier);
        beginRecord();
        // The text can be larger than kMaxRecord, so space is reserved again for its exact size.
        ensure(10 + data.size());
        uint8_t* r = buf_.data() + pos_;
        std::memcpy(r + 10, data.data(), data.size());
        frame(r, kIdConfigText, data.size());
        // pos_ has not yet advanced, so this is the offset of the record's first byte.
        ss.textRecordOffset = written();
        pending_ = Pending{};
        pending_.active = true;
        pending_.start = pos_;
        pending_.rec.offset = written();
        pending_.rec.size = 10 + data.size();
        pending_.rec.id = kIdConfigText;
        pending_.rec.segment = s;
        // Kind -1 marks a text record: finishPending neither truncates it nor counts it.
        pending_.rec.kind = -1;
        pending_.rec.time = seg.start;
        pos_ += 10 + data.size();
    }

    // ---- layouts ----
    Layout makeLayout(size_t s, int plan, int kind, const files::CKelpaConfig& cfg) {
        const Segment& seg = d_.segments[s];
        const PlanSetup& ps = seg.plans[plan];
        const Environment& env = d_.environment;
        Layout L;
        L.plan = plan;
        L.kind = kind;
        L.id = recordIdOfKind(kind);
        L.beams = recordBeams(d_, s, plan, kind);
        L.cells = recordCells(d_, s, plan, kind);
        // Averaged records: lower velocity noise and full correlation. Otherwise the burst block
        // settings apply to both burst and interleaved records.
        if (kind == kKindAverage) {
            L.enabled = ps.average.enabled;
            L.coord = ps.average.coordSystem;
            L.cellSize = ps.average.cellSize;
            L.blanking = ps.average.blanking;
            L.velNoise = 0.012f;
            L.corrScale = 1.0f;
        } else {
            // A burst record is enabled whenever its block is; the interleaved record is enabled
            // only when the parsed config says the burst uses the vertical beam.
            L.enabled = ps.burst.enabled && (kind == kKindBurst || cfg.BurstUsesVerticalBeam(plan));
            L.coord = ps.burst.coordSystem;
            // Only the interleaved record switches to the high-resolution cell size and blanking.
            const bool hr = kind == kKindInterleaved && (ps.burst.highResolution || ps.burst.highResolutionBeam5);
            L.cellSize = hr ? ps.burst.hrCellSize : ps.burst.cellSize;
            L.blanking = hr ? ps.burst.hrBlanking : ps.burst.blanking;
            L.velNoise = kind == kKindBurst ? 0.05f : 0.035f;
            L.corrScale = 0.85f;
        }
        if (L.beams == 0) L.enabled = false;

        // Beam directions and components of the record's beams.
        const std::vector<Beam> geo = beamGeometry(d_.instrument);
        for (unsigned b = 0; b < L.beams; ++b) {
            // Interleaved records, and beams beyond the head geometry, use theta 0, giving the
            // vertical direction (0, 0, 1).
            Beam beam = (kind == kKindInterleaved || b >= geo.size()) ? Beam{0.0, 0.0} : geo[b];
            L.beamDir.push_back({static_cast<float>(std::sin(beam.theta * kRad) * std::cos(beam.phi * kRad)),
                                 static_cast<float>(std::sin(beam.theta * kRad) * std::sin(beam.phi * kRad)),
                                 static_cast<float>(std::cos(beam.theta * kRad))});
            // Record beams 0, 1 and 2 carry components 0, 1 and 2; any further beam, and every
            // interleaved beam, carries component 2.
            L.component.push_back(kind == kKindInterleaved ? 2 : static_cast<int>(std::min(b, 2u)));
        }

        const double slantCos = std::cos(d_.instrument.slantDeg * kRad);
        // Deep-water wavenumber ω²/g with ω = 2π/T. For an 8 s period, k = 39.48 / (9.81 × 64) ≈
        // 0.063 per m.
        const double k = 4 * kPi * kPi / (9.81 * env.wavePeriod * env.wavePeriod);
        const double freqFactor = d_.instrument.frequencyKHz / 1000.0;
        for (unsigned c = 0; c < L.cells; ++c) {
            // Range to the cell centre: with blanking 0.5 m and 1 m cells, cell 0 is at 1.0 m and
            // cell 1 at 2.0 m.
            const double r = L.blanking + (c + 0.5) * L.cellSize;
            double hab = d_.instrument.downLooking ? env.waterDepth - env.instrumentHeight - r : env.instrumentHeight + r;
            double below = env.waterDepth - hab;
            // Height above the bottom as a fraction of depth, clamped so the 1/7 power law stays
            // above zero near the bed.
            const double rel = std::clamp(hab / env.waterDepth, 0.02, 1.0);
            const double along = r / slantCos;
            L.range.push_back(static_cast<float>(r));
            L.shear.push_back(static_cast<float>(std::pow(rel, 1.0 / 7.0)));
            // With k ≈ 0.063, a cell 10 m below the surface keeps exp(-0.63) ≈ 0.53 of the surface
            // wave velocity; cells above the surface keep all of it.
            L.waveDecay.push_back(static_cast<float>(std::exp(-k * std::max(below, 0.0))));
            L.ampBase.push_back(static_cast<float>(
                std::clamp(195.0 - 45.0 * std::log10(1.0 + along) - 0.6 * freqFactor * along, 30.0, 240.0)));
            // At 1000 kHz and 10 m along, correlation is 96 − 5 = 91, kept within 55..99.
            L.corrBase.push_back(static_cast<float>(std::clamp(96.0 - 0.5 * along / freqFactor, 55.0, 99.0)));
        }
        return L;
    }

    // ---- the water ----
    struct Water {
        double e, n, w;        // current at the surface-referenced profile, m/s
        double eta;            // surface elevation, m
        double strength;       // -1 .. 1 along the major axis
    };

    // A tidal ellipse: the major axis follows −sin of the tidal phase, the minor axis 12 % of it
    // in quadrature. Both are scaled by a spring–neap factor, and a steady residual is added.
    Water water(int64_t t) const {
        const Environment& env = d_.environment;
        const double sec = static_cast<double>(t - origin_) / kTicksPerSecond;
        const double w = 2 * kPi / (env.tidePeriodHours * 3600.0);
        // Spring–neap factor between 0.5 and 1.0 over a 14.77-day cycle; at the origin it is 1.
        const double spring = 0.75 + 0.25 * std::cos(2 * kPi * sec / (14.77 * 86400.0));
        const double ph = w * sec;
        const double major = -env.currentAmplitude * spring * std::sin(ph);
        const double minor = 0.12 * env.currentAmplitude * spring * std::cos(ph);
        const double dir = env.currentDirection * kRad;
        Water out;
        // The major axis points toward currentDirection, measured clockwise from north; the minor
        // component and the residual lie along the perpendicular.
        out.e = major * std::sin(dir) + minor * std::cos(dir) + env.residualCurrent * std::cos(dir);
        out.n = major * std::cos(dir) - minor * std::sin(dir) - env.residualCurrent * std::sin(dir);
        out.w = 0.004 * std::sin(ph);
        out.eta = env.tideAmplitude * spring * std::cos(ph);
        // The major-axis flow divided by the amplitude, within −1..1; readSensors uses it to yaw
        // the heading by up to 2 degrees.
        out.strength = env.currentAmplitude > 0 ? major / env.currentAmplitude : 0.0;
        return out;
    }

    // ---- one measurement record ----
    void writeMeasurement(const Layout& L, size_t s, int64_t t, uint32_t ensemble, double wavePhase) {
        // Order matters: beginRecord may flush and move pos_, so r is taken afterwards. cellWater
        // fills the cell buffers that writeProfile reads. Framing comes last because the checksums
        // cover the finished data.
        beginRecord();
        const Water wat = water(t);
        const double sec = static_cast<double>(t - origin_) / kTicksPerSecond;
        const Reading reading = readSensors(L, s, wat, sec, wavePhase);
        const MeasurementFields f = fieldsOf(L, t, ensemble, reading);

        uint8_t* r = buf_.data() + pos_;
        uint8_t* data = r + 10;
        writeMeasurementFixedPart(data, f);
        // Sized for 15 beams, the most validate admits.
        float wts[15][3];
        beamWeights(L, reading, wts);
        cellWater(L, wat, reading);
        writeProfile(L, data, wts, sec);
        closeMeasurement(L, s, r, f.time, ensemble);
    }

    // What the sensors of one record read, and the wave's orbital velocity a burst sees.
    struct Reading {
        double heading, pitch, roll, temp, battery, pressure, soundSpeed;
        double waveU, waveW;
    };

    // Draws random numbers in a fixed order; changing the number or order of draws changes every
    // later value for the same seed.
    Reading readSensors(const Layout& L, size_t s, const Water& wat, double sec, double wavePhase) {
        const Environment& env = d_.environment;
        const Instrument& inst = d_.instrument;
        Reading out;
        // Sensors wander (mean-reverting random walks).
        sensors_.headingDev += -0.01 * sensors_.headingDev + 0.15 * gauss_(rng_.next());
        sensors_.pitchDev += -0.02 * sensors_.pitchDev + 0.03 * gauss_(rng_.next());
        sensors_.rollDev += -0.02 * sensors_.rollDev + 0.03 * gauss_(rng_.next());
        sensors_.tempDev += -0.01 * sensors_.tempDev + 0.01 * gauss_(rng_.next());
        double heading = env.heading + 2.0 * wat.strength + sensors_.headingDev;
        // fmod keeps the sign, so −3 becomes 357 after the correction.
        heading = std::fmod(heading, 360.0);
        if (heading < 0) heading += 360.0;
        out.heading = heading;
        out.pitch = env.pitch + sensors_.pitchDev;
        out.roll = env.roll + sensors_.rollDev;
        // A daily cycle of ±0.6 and a tidal cycle of ±0.3 around the set temperature.
        const double temp = env.temperature + 0.6 * std::cos(2 * kPi * sec / 86400.0 - 2.0) +
                            0.3 * std::cos(2 * kPi * sec / (env.tidePeriodHours * 3600.0)) + sensors_.tempDev;
        out.temp = temp;
        const double days = sec / 86400.0;
        // Drops 0.03 per day from the deployment origin, plus small noise.
        out.battery = env.battery - 0.03 * days + 0.02 * gauss_(rng_.next());
        const double salinity = d_.segments[s].plans[L.plan].salinity;
        const double depthOfInstrument =
            inst.downLooking ? env.instrumentHeight : env.waterDepth + wat.eta - env.instrumentHeight;
        out.waveU = 0;
        out.waveW = 0;
        // Only burst and interleaved records see the waves; the orbital speed at the surface is
        // πH/T.
        if (L.kind != kKindAverage && env.wavePeriod > 0) {
            const double orbital = kPi * env.waveHeight / env.wavePeriod;
            out.waveU = orbital * std::cos(wavePhase);
            out.waveW = orbital * std::sin(wavePhase);
        }
        // Wave motion adds to the pressure of up-looking instruments only; the result never goes
        // below zero.
        out.pressure = std::max(0.0, depthOfInstrument + 0.002 * gauss_(rng_.next()) +
                                         (inst.downLooking ? 0.0 : 0.1 * out.waveW));
        // Empirical sound speed from temperature, salinity and depth: at 10 °C, 35 and 10 m it
        // gives about 1490.15 m/s.
        out.soundSpeed = 1449.2 + 4.6 * temp - 0.055 * temp * temp + 0.00029 * temp * temp * temp +
                         (1.34 - 0.01 * temp) * (salinity - 35.0) + 0.016 * depthOfInstrument;
        return out;
    }

    // The record's fixed part: time, sensors, geometry and status.
    MeasurementFields fieldsOf(const Layout& L, int64_t t, uint32_t ensemble, const Reading& rd) {
        const Instrument& inst = d_.instrument;
        MeasurementFields f;
        f.time = Timestamp::fromTicks(t);
        f.soundSpeed = static_cast<uint16_t>(std::lround(rd.soundSpeed * 10));
        f.temperature = static_cast<int16_t>(std::lround(rd.temp * 100));
        f.pressure = static_cast<uint32_t>(std::lround(rd.pressure * 1000));
        // A heading of 359.996 rounds to 36000, which the modulo turns into 0.
        f.heading = static_cast<uint16_t>(std::lround(rd.heading * 100) % 36000);
        f.pitch = static_cast<int16_t>(std::lround(rd.pitch * 100));
        f.roll = static_cast<int16_t>(std::lround(rd.roll * 100));
        f.beams = L.beams;
        f.cells = L.cells;
        f.coordSystem = static_cast<unsigned>(L.coord);
        // Battery is clamped at zero before scaling so it never wraps the unsigned field.
        f.battery = static_cast<uint16_t>(std::lround(std::max(0.0, rd.battery) * 10));
        f.velocityScaling = static_cast<int8_t>(inst.velocityScaling);
        // The first measurement of each segment is flagged; runSegment sets the flag again at
        // every segment start.
        f.status = statusWord(L.plan, inst.downLooking ? 5 : 4, firstInSegment_ ? 1 : 0);
        f.ensemble = ensemble;
        firstInSegment_ = false;
        return f;
    }

    // Weights from the earth-frame vector to each record beam.
    void beamWeights(const Layout& L, const Reading& rd, float (&wts)[15][3]) const {
        // Earth-to-record rotation: xyz = S * R^T * enu, R = H(heading - 90) * P(pitch, roll).
        const double h = (rd.heading - 90.0) * kRad, p = rd.pitch * kRad, ro = rd.roll * kRad;
        const double ch = std::cos(h), sh = std::sin(h), cp = std::cos(p), sp = std::sin(p), cr = std::cos(ro),
                     sr = std::sin(ro);
        const double H[3][3] = {{ch, sh, 0}, {-sh, ch, 0}, {0, 0, 1}};
        const double P[3][3] = {{cp, -sr * sp, -cr * sp}, {0, cr, -sr}, {sp, sr * cp, cr * cp}};
        double Q[3][3];  // R^T
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double v = 0;
                // Q[i][j] = (H·P)[j][i], so Q is the transpose of R = H·P and maps earth vectors
                // into instrument axes.
                for (int k = 0; k < 3; ++k) v += H[j][k] * P[k][i];
                Q[i][j] = v;
            }
        // A down-looking instrument has its y and z axes reversed.
        if (d_.instrument.downLooking)
            for (int j = 0; j < 3; ++j) { Q[1][j] = -Q[1][j]; Q[2][j] = -Q[2][j]; }

        for (unsigned b = 0; b < L.beams; ++b) {
            for (int j = 0; j < 3; ++j) {
                double v;
                if (L.coord == kENU) v = (L.component[b] == j) ? 1.0 : 0.0;
                else if (L.coord == kXYZ) v = Q[L.component[b]][j];
                else v = L.beamDir[b][0] * Q[0][j] + L.beamDir[b][1] * Q[1][j] + L.beamDir[b][2] * Q[2][j];
                wts[b][j] = static_cast<float>(v);
            }
        }
    }

    // Per-cell earth-frame velocity and the distance to the surface (or bottom) echo.
    void cellWater(const Layout& L, const Water& wat, const Reading& rd) {
        const Environment& env = d_.environment;
        // Distance from the instrument to the moving surface echo.
        const double boundary = env.waterDepth + wat.eta - env.instrumentHeight;
        // Waves always travel along a fixed direction of 200 degrees.
        const double waveDir = 200.0 * kRad;
        // The buffers are members reused across records; only their length changes.
        cellE_.resize(L.cells); cellN_.resize(L.cells); cellW_.resize(L.cells); cellState_.resize(L.cells);
        cellEcho_.resize(L.cells);
        for (unsigned c = 0; c < L.cells; ++c) {
            const double sh7 = L.shear[c];
            const double wd = L.waveDecay[c];
            cellE_[c] = static_cast<float>(wat.e * sh7 + rd.waveU * wd * std::sin(waveDir));
            cellN_[c] = static_cast<float>(wat.n * sh7 + rd.waveU * wd * std::cos(waveDir));
            cellW_[c] = static_cast<float>(wat.w * sh7 + rd.waveW * wd);
            const double diff = L.range[c] - boundary;
            // With the boundary at 20 m and 1 m cells: 21.6 m is past the boundary by more than
            // 1.5 cells, so noise. 18.5 m exceeds 18.4 m, so the echo zone, with echo 70 × e^-1.5
            // ≈ 15.6. 18.0 m is clean water.
            if (diff > 1.5 * L.cellSize) {
                cellState_[c] = 2;  // beyond the boundary: noise
                cellEcho_[c] = 0;
            } else if (L.range[c] > 0.92 * boundary) {
                cellState_[c] = 1;  // side-lobe and echo zone
                cellEcho_[c] = static_cast<float>(70.0 * std::exp(-std::fabs(diff) / L.cellSize));
            } else {
                cellState_[c] = 0;
                cellEcho_[c] = 0;
            }
        }
    }

    // Velocities, amplitudes and correlations of every beam and cell.
    void writeProfile(const Layout& L, uint8_t* data, const float (&wts)[15][3], double sec) {
        const unsigned n = L.beams * L.cells;
        uint8_t* vel = data + kProfileOffset;
        uint8_t* amp = vel + 2 * n;
        uint8_t* cor = amp + n;
        // velocityScaling runs from −6 to 0, so −3 gives 1000 counts per m/s and 0.25 m/s is
        // written as 250.
        const float scale = static_cast<float>(std::pow(10.0, -d_.instrument.velocityScaling));
        const float turbidity = static_cast<float>(4.0 * std::sin(2 * kPi * sec / 86400.0 + 1.0));
        for (unsigned b = 0; b < L.beams; ++b) {
            const float w0 = wts[b][0], w1 = wts[b][1], w2 = wts[b][2];
            const float beamOffset = static_cast<float>(b) * 1.5f - 2.0f;
            for (unsigned c = 0; c < L.cells; ++c) {
                // One draw per cell gives three normal deviates from bits 0–11, 12–23 and 24–35,
                // and noise-cell correlation from bits 40–44 (18..49).
                const uint64_t bits = rng_.next();
                float v, a, q;
                const float g1 = gauss_(bits), g2 = gauss_(bits >> 12), g3 = gauss_(bits >> 24);
                switch (cellState_[c]) {
                case 0:
                    v = w0 * cellE_[c] + w1 * cellN_[c] + w2 * cellW_[c] + g1 * L.velNoise;
                    a = L.ampBase[c] + beamOffset + turbidity + 1.5f * g2;
                    q = L.corrBase[c] * L.corrScale + 2.5f * g3;
                    break;
                case 1:
                    v = 0.6f * (w0 * cellE_[c] + w1 * cellN_[c] + w2 * cellW_[c]) + g1 * 4.0f * L.velNoise;
                    a = L.ampBase[c] + beamOffset + cellEcho_[c] + 3.0f * g2;
                    q = 65.0f * L.corrScale + 6.0f * g3;
                    break;
                default:
                    v = 0.5f * g1;
                    a = 28.0f + 2.0f * std::fabs(g2);
                    q = 18.0f + static_cast<float>((bits >> 40) & 31);
                    break;
                }
                // Clamped to the int16 range before rounding so large velocities saturate instead
                // of wrapping.
                const float counts = std::clamp(v * scale, -32768.0f, 32767.0f);
                files::writeI16(vel + 2 * (static_cast<size_t>(b) * L.cells + c), static_cast<int16_t>(std::lrint(counts)));
                amp[b * L.cells + c] = static_cast<uint8_t>(std::clamp(a, 0.0f, 255.0f));
                cor[b * L.cells + c] = static_cast<uint8_t>(std::clamp(q, 0.0f, 100.0f));
            }
        }
    }

    // Frames the record, damages it when its turn has come, counts it, and keeps it pending
    // for the sink.
    void closeMeasurement(const Layout& L, size_t s, uint8_t* r, const Timestamp& time, uint32_t ensemble) {
        const size_t dataSize = L.dataSize();
        frame(r, L.id, dataSize);

        // Counts measurement records over the whole deployment, starting at 1, so the damage
        // intervals run across segment boundaries.
        ++measurementIndex_;
        bool damaged = false;
        // The byte flip comes after framing, so the header checksum stays valid while the data
        // checksum fails. The flipped byte is the first velocity byte when the record has a
        // profile.
        if (d_.damage.badChecksumEvery > 0 && measurementIndex_ % static_cast<uint64_t>(d_.damage.badChecksumEvery) == 0) {
            // One corrupt byte: the data checksum no longer matches, the header still does.
            r[10 + (dataSize > kProfileOffset ? kProfileOffset : 16)] ^= 0x5A;
            damaged = true;
            ++sum_.damagedRecords;
        }
        if (d_.damage.garbageEvery > 0 && measurementIndex_ % static_cast<uint64_t>(d_.damage.garbageEvery) == 0)
            garbagePending_ = true;

        KindStats& ks = sum_.segments[s].stats[L.plan][L.kind];
        ks.beams = L.beams;
        ks.cells = L.cells;
        // A burst is counted at its first sample (ensemble 1).
        if (ensemble == 1 && L.kind != kKindAverage) ++ks.bursts;

        pending_ = Pending{};
        pending_.active = true;
        pending_.start = pos_;
        pending_.stats = &ks;
        WrittenRecord& w = pending_.rec;
        w.offset = written();
        w.size = 10 + dataSize;
        w.id = L.id;
        w.segment = s;
        w.plan = L.plan;
        w.kind = L.kind;
        w.damaged = damaged;
        w.time = time;
        w.ensemble = ensemble;
        w.beams = L.beams;
        w.cells = L.cells;
        pos_ += 10 + dataSize;

        // Only the last segment runs to a byte target. written() already includes this record, so
        // the file ends at or just past the target, plus any truncation.
        if (d_.targetBytes > 0 && s + 1 == d_.segments.size() && written() >= d_.targetBytes) stop_ = true;
    }

    // ---- schedule ----
    void runSegment(size_t s) {
        const Segment& seg = d_.segments[s];
        writeText(s);
        firstInSegment_ = true;
        files::CKelpaConfig cfg;
        // Layouts are built from the parsed text, so the measurement records describe what the
        // text record declares.
        cfg.Parse(sum_.segments[s].configText);

        const bool twoPlans = seg.alternate || seg.seasonal;
        const int64_t start = seg.start.ticks();
        const bool endless = d_.targetBytes > 0 && s + 1 == d_.segments.size();
        // The last segment has no end time when a byte target is set; only stop_ ends it.
        const int64_t end = endless ? std::numeric_limits<int64_t>::max() : start + seg.durationSeconds * kTicksPerSecond;
        const int64_t cycle = static_cast<int64_t>(seg.mainPlanSeconds) + seg.alternatePlanSeconds;
        auto active = [&](int plan, int64_t t) {
            if (!twoPlans || cycle <= 0) return plan == 0;
            // Position in the plan cycle, in whole seconds since segment start. With 3600 s main
            // and 600 s alternate, t = 3700 s belongs to plan 1.
            const int64_t pos = ((t - start) / kTicksPerSecond) % cycle;
            return (pos < seg.mainPlanSeconds) ? plan == 0 : plan == 1;
        };

        struct Stream {
            int plan, kind;
            int64_t next, step;
            Layout layout;
            Layout interleaved;
        };
        std::vector<Stream> streams;
        for (int p = 0; p < (twoPlans ? 2 : 1); ++p) {
            const PlanSetup& ps = seg.plans[p];
            Layout avg = makeLayout(s, p, kKindAverage, cfg);
            // An average stream steps by its interval, which validate keeps at least 1 s.
            if (avg.enabled) streams.push_back({p, kKindAverage, start, int64_t(ps.average.interval) * kTicksPerSecond, avg, {}});
            Layout bur = makeLayout(s, p, kKindBurst, cfg);
            if (bur.enabled) {
                // A burst of 1024 samples at 4 Hz lasts 256 s. With interval 0, bursts follow back
                // to back at that length.
                const int64_t burstLen = std::max<int64_t>(1, int64_t(ps.burst.samples) * kTicksPerSecond / ps.burst.samplingRate);
                const int64_t step = ps.burst.interval > 0 ? int64_t(ps.burst.interval) * kTicksPerSecond : burstLen;
                streams.push_back({p, kKindBurst, start, step, bur, makeLayout(s, p, kKindInterleaved, cfg)});
            }
        }
        if (streams.empty()) return;

        while (!stop_ && !failed_) {
            // Picks the earliest next time; strict < keeps ties in stream order, so a plan's
            // average precedes its burst.
            Stream* next = &streams[0];
            for (auto& st : streams)
                if (st.next < next->next) next = &st;
            const int64_t t = next->next;
            if (t >= end) break;
            // next is advanced before the plan check, so slots in another plan's time are skipped,
            // not queued.
            next->next += next->step;
            if (!active(next->plan, t)) continue;
            if (next->kind == kKindAverage) {
                writeMeasurement(next->layout, s, t, 1, 0.0);
                continue;
            }
            const BurstBlock& bb = seg.plans[next->plan].burst;
            // Each burst starts at a random wave phase.
            const double phase0 = 2 * kPi * rng_.uniform();
            // All samples of a burst are written before any other stream gets its turn.
            for (int i = 0; i < bb.samples && !stop_ && !failed_; ++i) {
                const int64_t ti = t + int64_t(i) * kTicksPerSecond / bb.samplingRate;
                if (ti >= end) break;
                // Phase advances by 2π × elapsed / period; a period below 1 s counts as 1 s.
                const double phase = phase0 + 2 * kPi * (static_cast<double>(i) / bb.samplingRate) /
                                                  std::max(1.0, d_.environment.wavePeriod);
                writeMeasurement(next->layout, s, ti, static_cast<uint32_t>(i + 1), phase);
                // The interleaved record follows its burst record with the same time and ensemble
                // number.
                if (next->interleaved.enabled && !stop_)
                    writeMeasurement(next->interleaved, s, ti, static_cast<uint32_t>(i + 1), phase);
            }
        }
    }

    const Deployment& d_;
    const RecordSink& sink_;
    Summary& sum_;
    Rng rng_;
    Gauss gauss_;
    // Start of the first segment, in ticks; all model times are measured from it.
    int64_t origin_ = 0;
    std::FILE* file_ = nullptr;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0;
    // offset_ counts bytes already handed to fwrite; pos_ counts bytes still in buf_.
    uint64_t offset_ = 0;
    bool failed_ = false;
    std::string error_;
    bool stop_ = false;
    bool garbagePending_ = false;
    bool firstInSegment_ = true;
    // Never reset between segments.
    uint64_t measurementIndex_ = 0;
    Pending pending_;
    Sensors sensors_;
    // Per-cell scratch written by cellWater and read by writeProfile for the same record.
    std::vector<float> cellE_, cellN_, cellW_, cellEcho_;
    std::vector<uint8_t> cellState_;
};

// Inclusive at both ends; NaN fails.
bool inRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

} // namespace

// Returns the first problem found as a message, or an empty string. Errors in a segment are
// prefixed with its 1-based number and plan.
std::string validate(const Deployment& d) {
    if (d.segments.empty()) return "no segments";
    if (d.segments.size() > 1000) return "too many segments";
    const Instrument& inst = d.instrument;
    if (inst.headBeams < 3 || inst.headBeams > 5) return "head beams must be 3, 4 or 5";
    if (inst.frequencyKHz <= 0 || inst.frequencyKHz > 10000) return "frequency out of range";
    if (inst.velocityScaling < -6 || inst.velocityScaling > 0) return "velocity scaling out of range";
    if (!inRange(inst.slantDeg, 0.0, 60.0)) return "slant angle out of range";
    const Environment& env = d.environment;
    if (!(env.waterDepth > 0) || !(env.instrumentHeight >= 0) || !(env.tidePeriodHours > 0) ||
        !std::isfinite(env.currentAmplitude) || !std::isfinite(env.tideAmplitude))
        return "environment out of range";
    if (d.damage.leadingGarbage < 0 || d.damage.leadingGarbage > (1 << 20) || d.damage.garbageEvery < 0 ||
        d.damage.badChecksumEvery < 0)
        return "damage settings out of range";
    for (size_t s = 0; s < d.segments.size(); ++s) {
        const Segment& seg = d.segments[s];
        const std::string where = "segment " + std::to_string(s + 1) + ": ";
        if (seg.start.year < 1990 || seg.start.year > 2155 || seg.start.month < 1 || seg.start.month > 12 ||
            seg.start.day < 1 || seg.start.day > 31 || seg.start.hour < 0 || seg.start.hour > 23 ||
            seg.start.minute < 0 || seg.start.minute > 59 || seg.start.second < 0 || seg.start.second > 59 ||
            seg.start.hundredMicros < 0 || seg.start.hundredMicros > 9999)
            return where + "start time out of range";
        if (seg.durationSeconds < 0 || seg.durationSeconds > 100ll * 366 * 86400) return where + "duration out of range";
        if (seg.textIdentifier < 0x10 || seg.textIdentifier > 0x12) return where + "text identifier must be 0x10 to 0x12";
        if (seg.mainPlanSeconds < 0 || seg.alternatePlanSeconds < 0) return where + "plan durations must not be negative";
        for (int p = 0; p < 2; ++p) {
            const PlanSetup& ps = seg.plans[p];
            const std::string plan = where + (p == 0 ? "main plan: " : "alternate plan: ");
            if (ps.fileName.find_first_of("\",\r\n") != std::string::npos) return plan + "bad file name";
            const AverageBlock& a = ps.average;
            if (a.enabled) {
                if (a.interval < 1) return plan + "averaging interval must be at least 1 s";
                if (a.cells < 1 || a.cells > 1023) return plan + "cells must be 1 to 1023";
                if (!(a.cellSize > 0) || !(a.blanking >= 0)) return plan + "bad cell size or blanking";
                if (a.coordSystem < 0 || a.coordSystem > 2) return plan + "bad coordinate system";
                if (a.beams < 0 || a.beams > 15) return plan + "bad beam count";
            }
            const BurstBlock& b = ps.burst;
            if (b.enabled) {
                if (b.samplingRate < 1 || b.samplingRate > 100) return plan + "sampling rate must be 1 to 100 Hz";
                if (b.samples < 1 || b.samples > 1000000) return plan + "samples out of range";
                if (b.interval < 0) return plan + "burst interval must not be negative";
                if (b.cells < 1 || b.cells > 1023 || b.hrCells < 1 || b.hrCells > 1023)
                    return plan + "cells must be 1 to 1023";
                if (!(b.cellSize > 0) || !(b.blanking >= 0) || !(b.hrCellSize > 0) || !(b.hrBlanking >= 0))
                    return plan + "bad cell size or blanking";
                if (b.coordSystem < 0 || b.coordSystem > 2) return plan + "bad coordinate system";
                if (b.beams < 0 || b.beams > 15) return plan + "bad beam count";
            }
            // Checks only the kinds whose block is enabled. Beam count must fit the 15-entry
            // weight table, and the data size must fit the 16-bit size field in the header.
            for (int kind = 0; kind < 3; ++kind) {
                if (kind == kKindAverage ? !a.enabled : !b.enabled) continue;
                const unsigned beams = recordBeams(d, s, p, kind);
                if (beams > 15) return plan + "more than 15 beams";
                if (kProfileOffset + 4ull * beams * recordCells(d, s, p, kind) > 0xFFFF) return plan + "record too large";
            }
        }
    }
    if (d.instrument.name.find_first_of("\",\r\n") != std::string::npos) return "bad instrument name";
    // An empty string means the deployment passed.
    return {};
}

Summary writeRawFile(const std::filesystem::path& path, const Deployment& d, const RecordSink& sink) {
    Summary sum;
    sum.path = path.string();
    try {
        sum.error = validate(d);
        // Validation runs before the file is opened, so an invalid deployment leaves no file
        // behind.
        if (!sum.error.empty()) return sum;
        // Sized before the generator starts, because it writes per-segment results by index.
        sum.segments.resize(d.segments.size());
        // If the sink or an allocation throws, the unique_ptr destroys the generator, whose
        // destructor closes the open file.
        auto gen = std::make_unique<Generator>(d, sink, sum);
        sum.ok = gen->run(path);
    } catch (const std::exception& e) {
        // Any exception becomes an error in the summary instead of escaping; sum.ok stays false.
        sum.ok = false;
        sum.error = e.what();
    }
    return sum;
}

} // namespace synth
