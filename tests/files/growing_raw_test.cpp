// A raw file still being written (copied from the instrument, say) while it is extracted: the
// extraction takes what is there, whole records only, and every plan file it writes is the
// beginning of the plan file the finished raw file gives.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "files/byte_io.h"
#include "files/file_converter.h"
#include "files/plan_record.h"
#include "files/raw_record.h"
#include "platform/prompter.h"
#include "support/run_tidalis.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace fs = std::filesystem;

namespace {

const files::DeploymentTime kDeployment{2025, 1, 2, 3, 4, 5};

bool extract(const fs::path& raw, files::CDataFileList& list) {
    files::CFileConverter conv;
    conv.SetDeploymentTime(kDeployment);
    return conv.ExtractPlanFiles(raw.string(), list, {});
}

// Offsets at which a whole record of the plan file ends (the data start included).
std::set<size_t> recordEnds(const std::string& plan) {
    std::set<size_t> ends;
    const auto* b = reinterpret_cast<const uint8_t*>(plan.data());
    size_t p = files::kPlanHeaderSize;
    p += files::kRawHeaderSize + files::readU16(b + p + 4);  // the configuration text record
    ends.insert(p);
    while (p + 4 <= plan.size()) {
        const size_t size = size_t(files::readU16(b + p + 2)) * 2;
        if (b[p] != files::kSyncByte || size == 0) break;
        p += size;
        ends.insert(p);
    }
    return ends;
}

TEST(GrowingRawFile, ExtractionTakesTheWholeRecordsThatAreThere) {
    testsupport::TempDir dir;
    synth::Deployment d = synth::scenario("bench", 1);
    d.targetBytes = 6u << 20;
    const fs::path done = dir / "done" / "b.kelpa";
    fs::create_directory(done.parent_path());
    ASSERT_TRUE(synth::writeRawFile(done, d).ok);
    files::CDataFileList reference;
    ASSERT_TRUE(extract(done, reference));
    ASSERT_EQ(reference.size(), 2u);
    const std::string raw = testsupport::readFileText(done.string());

    // Rounds 0 and 1 append a piece each time the extraction reports progress, so the file
    // grows while it is walked whatever the speed of the machine; round 2 appends from
    // another thread as fast as it can.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const fs::path growing = dir / ("g" + std::to_string(round)) / "b.kelpa";
        fs::create_directory(growing.parent_path());
        // The configuration and a few records are there; the rest arrives in pieces that cut
        // records in two.
        const size_t head = 64 * 1024;
        const int fd = ::open(growing.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, raw.data(), head), ssize_t(head));
        const size_t piece = 37'003 + size_t(round) * 11'001;
        size_t written = head;
        auto grow = [&] {
            const size_t n = std::min(piece, raw.size() - written);
            if (n > 0 && ::write(fd, raw.data() + written, n) == ssize_t(n)) written += n;
        };
        std::thread writer;
        if (round == 2)
            writer = std::thread([&] {
                while (written < raw.size()) grow();
            });
        files::CDataFileList list;
        std::vector<int> progress;
        platform::ScriptedPrompter prompter;
        bool ok;
        {
            platform::ScopedPrompter scoped(prompter);
            files::CFileConverter conv;
            conv.SetDeploymentTime(kDeployment);
            ok = conv.ExtractPlanFiles(growing.string(), list, [&](int p) {
                progress.push_back(p);
                if (round < 2) grow();
            });
        }
        if (writer.joinable()) writer.join();
        const size_t grownTo = written;
        while (written < raw.size()) grow();  // the copy finishes
        ::close(fd);

        EXPECT_TRUE(ok);
        EXPECT_TRUE(prompter.entries().empty());
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_LE(progress.back(), 100);
        for (const auto& e : list) {
            const std::string name = fs::path(e.path).filename().string();
            SCOPED_TRACE(name);
            const std::string got = testsupport::readFileText(e.path);
            const std::string want = testsupport::readFileText((done.parent_path() / name).string());
            ASSERT_FALSE(want.empty());
            ASSERT_LE(got.size(), want.size());
            EXPECT_TRUE(want.compare(0, got.size(), got) == 0) << "not the beginning of the finished plan file";
            EXPECT_TRUE(recordEnds(want).count(got.size())) << got.size() << " cuts a record";
            // The file grew while it was walked, but not to its end.
            if (round < 2 && e.kind == files::kKindBurst) {
                EXPECT_GT(got.size(), head);
                EXPECT_LT(grownTo, raw.size());
                EXPECT_LT(got.size(), want.size());
            }
        }
        // Once the file is complete, extracting it again gives the finished plan files.
        files::CDataFileList again;
        ASSERT_TRUE(extract(growing, again));
        ASSERT_EQ(again.size(), reference.size());
        for (const auto& e : again) {
            const std::string name = fs::path(e.path).filename().string();
            EXPECT_TRUE(testsupport::readFileText(e.path) ==
                        testsupport::readFileText((done.parent_path() / name).string()))
                << name;
        }
    }
}

} // namespace
