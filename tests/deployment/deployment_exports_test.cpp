// The deployment record in the export header files and in the properties: shown when there is
// one, the reason when it cannot be read, nothing otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export/header_text.h"
#include "export/properties_grid.h"
#include "files/file_info.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

// Builds the header text and the property grid for one plan file in three states: no sidecar, a
// readable sidecar, and a sidecar holding a bad value.
TEST(DeploymentInExports, HeaderSectionAndPropertiesCategory) {
    testsupport::TempDir dir;
    const std::string plan = (dir / "bay_A0.prf").string();
    { std::ofstream(dir / "bay.kelpa") << "raw"; }
    files::CFileInfo info;
    info.path = plan;
    // Returns the deployment category, or null. The vector is static, so the returned pointer
    // stays valid after the lambda returns. Each call refills it, so a pointer from an earlier
    // call must not be used after the next call.
    const auto deploymentCategory = [&]() -> const exporting::PropertyCategory* {
        static std::vector<exporting::PropertyCategory> cats;
        cats = exporting::PropertyGridCategories(info);
        for (const auto& c : cats)
            if (c.name == exporting::kDeploymentRecordCategory) return &c;
        return nullptr;
    };

    // No record: neither shows anything.
    std::string text;
    exporting::DeploymentText(text, plan);
    EXPECT_EQ(text, "");
    EXPECT_EQ(deploymentCategory(), nullptr);

    { std::ofstream(dir / "bay.deployment.json") << R"({"station_id": "KB01", "latitude": -33.8568,
        "creator_email": "ops@example.org", "comment": "line one\nline two"})"; }
    exporting::DeploymentText(text, plan);
    // The section opens with a blank line and its title, followed by the underline.
    EXPECT_EQ(text.rfind("\nDeployment\n-----", 0), 0u) << text;
    // Latitude shows six decimals and then degrees with decimal minutes. The line break in the
    // comment becomes a space, so each value stays on one line.
    for (const char* line : {"Station id                            KB01\n",
                             "Latitude                              -33.856800 (33\xC2\xB0 51.408' S)\n",
                             "Creator email                         ops@example.org\n",
                             "Comment                               line one line two\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
    const exporting::PropertyCategory* c = deploymentCategory();
    ASSERT_NE(c, nullptr);
    // Four stored keys, plus a last row naming the sidecar file.
    ASSERT_EQ(c->rows.size(), 5u);
    EXPECT_EQ(c->rows[0].label, "Station id");
    EXPECT_EQ(c->rows[4].label, "File");
    EXPECT_EQ(c->rows[4].value, "bay.deployment.json");

    // A damaged file: the reason, naming the file and the key.
    { std::ofstream(dir / "bay.deployment.json") << R"({"latitude": 123})"; }
    // Cleared so that only the output for the damaged file is searched.
    text.clear();
    exporting::DeploymentText(text, plan);
    EXPECT_NE(text.find("Not read"), std::string::npos) << text;
    EXPECT_NE(text.find("bay.deployment.json: latitude: "), std::string::npos) << text;
    c = deploymentCategory();
    ASSERT_NE(c, nullptr);
    // When the file cannot be read, the grid still shows the category, with the reason as its
    // first row.
    EXPECT_EQ(c->rows[0].label, "Not read");
}
