// tidalis plot, run as the user runs it: pictures of a synthetic deployment and its usage errors.
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/application.h"
#include "graphs/contour_raster.h"
#include "graphs/workspace_documents.h"
#include "platform/prompter.h"
#include "support/plan_fixture.h"
#include "support/run_tidalis.h"

namespace fs = std::filesystem;

namespace {

// The suite base provides dir_ and plan_; run hands the suite's directory and the command line to
// runTidalis and returns its status, stdout and stderr.
class PlotCli : public testsupport::ExtractedPlanSuite<PlotCli> {
protected:
    static testsupport::CommandResult run(const std::string& args) { return testsupport::runTidalis(*dir_, args); }
};

TEST_F(PlotCli, ContourPictureHasTheSizeAndOnlyRampColoursInThePlot) {
    const std::string out = (*dir_ / "contour.png").string();
    // Paths are single-quoted so that spaces in the temporary directory survive the splitting of
    // the command line.
    const auto r = run("plot '" + plan_ + "' --graph contour --size 640x400 --out '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // On success the command prints only the written path followed by a newline.
    EXPECT_EQ(r.out, out + "\n");
    const QImage img(QString::fromStdString(out));
    ASSERT_EQ(img.size(), QSize(640, 400));
    std::set<QRgb> ramp;
    // The OR makes each ramp colour opaque, so it compares equal to what QImage::pixel returns for
    // an opaque pixel.
    for (int i = 0; i < 64; ++i) ramp.insert(0xFF000000u | graphs::ContourRampRgb(i));
    int coloured = 0;
    for (int y = 150; y < 250; ++y)   // the middle of the picture lies inside the plotting area
        for (int x = 200; x < 440; ++x) {
            const QRgb c = img.pixel(x, y);
            // Every sampled pixel must be a ramp colour or opaque black; any blend between colours
            // fails at once and is printed in hex.
            ASSERT_TRUE(ramp.count(c) || c == 0xFF000000u) << std::hex << c;
            coloured += ramp.count(c) ? 1 : 0;
        }
    // At least one ramp pixel is required, so an all-black plot fails.
    EXPECT_GT(coloured, 0);
}

TEST_F(PlotCli, TimeSeriesAndProfileAsVectorPictures) {
    const std::string svg = (*dir_ / "series.svg").string();
    // Two bands named at once and cells 0 and 2; the check looks for the series chart's main title
    // in the SVG.
    auto r = run("plot '" + plan_ + "' --graph timeseries --bands speed-direction,sensors --cells 0,2 --out '" + svg + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testsupport::readFileText(svg);
    EXPECT_NE(text.find("<svg"), std::string::npos);
    EXPECT_NE(text.find("Current and sensor data"), std::string::npos);
    const std::string pdf = (*dir_ / "profile.pdf").string();
    // A profile at one time inside the loaded span; a PDF file is recognised by its first four
    // bytes.
    r = run("plot '" + plan_ + "' --graph profile --quantity direction --times 2025-03-01T00:30:00 --out '" + pdf + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::readFileText(pdf).substr(0, 4), "%PDF");
}

TEST_F(PlotCli, TidalBandsByName) {
    const std::string svg = (*dir_ / "tides.svg").string();
    auto r = run("plot '" + plan_ + "' --graph timeseries --bands depth-average,residual,tide --cells 1 --out '" + svg +
                 "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testsupport::readFileText(svg);
    // Cell 1 shows as 2 in the legends, because cell numbers given to --cells start at 0 and the
    // shown ones start at 1.
    for (const char* legend : {"Depth-avg speed", "Residual speed 2", "Tidal speed 2"})
        EXPECT_NE(text.find(legend), std::string::npos) << legend;
}

TEST_F(PlotCli, BadArgumentsAndFilesAreReported) {
    const std::string png = (*dir_ / "x.png").string();
    // Usage mistakes must end with status 2 and file failures with status 1; each message is
    // matched as a substring of stderr.
    struct Case { std::string args; int status; std::string message; } cases[] = {
        {"--graph contour --out x.gif", 2, "--out must name a .png, .svg or .pdf file"},
        {"--graph contour --size 10x10 --out '" + png + "'", 2, "--size"},
        {"--graph contour --quantity nonsense --out '" + png + "'", 2, "--quantity"},
        {"--graph timeseries --bands 6 --out '" + png + "'", 2, "--bands"},
        {"--graph timeseries --bands 39 --out '" + png + "'", 2, "--bands"},
        {"--graph timeseries --cells 999 --out '" + png + "'", 2, "--cells 999 is out of range"},
        {"--graph profile --times 2030-01-01T00:00:00 --out '" + png + "'", 2, "outside the loaded span"},
        {"--graph contour --out '" + (*dir_ / "no/such/folder/x.png").string() + "'", 1, "no/such/folder/x.png"},
        {"--out '" + png + "'", 2, "--graph is required"},
    };
    for (const auto& c : cases) {
        // The plan path comes first in every case, so only the options under test differ.
        const auto r = run("plot '" + plan_ + "' " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    // A plan file that does not exist gives status 1, and the error names the file together with
    // the system's error text.
    const auto missing = run("plot '" + (*dir_ / "missing_A0.prf").string() + "' --graph contour --out '" + png + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("missing_A0.prf: No such file or directory"), std::string::npos) << missing.err;
    // None of the failing runs may leave x.png behind.
    EXPECT_FALSE(fs::exists(png));
}

TEST_F(PlotCli, WorkspaceGraphs) {
    // A workspace as `tidalis workspace --new` writes it has no windows: the graphs of a new window.
    const std::string fresh = (*dir_ / "fresh.qpw").string();
    auto r = run("workspace --new '" + plan_ + "' --out '" + fresh + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // Without --graph, one PNG per graph is written at 1200x700, named from the --out stem, the
    // window and the graph.
    r = run("plot '" + fresh + "' --out '" + (*dir_ / "fresh.png").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"fresh_raw1_contour.png", "fresh_raw1_timeseries.png", "fresh_raw1_profile.png"}) {
        const QImage img(QString::fromStdString((*dir_ / name).string()));
        EXPECT_EQ(img.size(), QSize(1200, 700)) << name;
    }

    // A workspace with a window whose contour shows East velocity: the stored quantity is drawn.
    const std::string stored = (*dir_ / "stored.qpw").string();
    {
        // For the block's lifetime any prompt the application raises goes to the scripted prompter
        // instead of waiting on a user.
        platform::ScriptedPrompter quiet;
        platform::ScopedPrompter scope(quiet);
        app::CVeskerGUIApp application;
        // The chooser answers the load choice that OpenDataFile would otherwise ask for.
        app::PreselectLoadChooser chooser;
        application.SetLoadChooser(&chooser);
        ASSERT_EQ(application.OpenDataFile(plan_), app::CVeskerGUIApp::OpenResult::Loaded);
        graphs::HeadlessWorkspaceWindows windows;
        // A single Raw window on the plan's current data, set to show the East series.
        windows.AddDocument(graphs::ProfileDocKind::Raw, "site_A0.prf:curr(raw)", app::series::East);
        graphs::CWorkspaceDocuments lists(windows);
        // The block ends here, so the application and its helpers are destroyed before the CLI
        // reads the saved workspace.
        ASSERT_TRUE(application.SaveWorkspace(stored, &lists));
    }
    const std::string svg = (*dir_ / "stored.svg").string();
    r = run("plot '" + stored + "' --graph contour --out '" + svg + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, svg + "\n");
    // The contour's title comes from the stored East quantity, not from a default.
    EXPECT_NE(testsupport::readFileText(svg).find("East velocity (m/s)"), std::string::npos);
    r = run("plot '" + stored + "' --graph timeseries --out '" + svg + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string series = testsupport::readFileText(svg);
    EXPECT_NE(series.find("Pressure (m)"), std::string::npos);   // the stored "Sensors" band
    EXPECT_NE(series.find("Heading (deg)"), std::string::npos);  // and "Attitude"
}

} // namespace
