// Bringing the installed web pages into the web folder the station serves and writes to.
#include "station/core/web_pages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace halv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void Write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class WebPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(installed_);
    Write(installed_ / "Index.html", "<html>new</html>");
    Write(installed_ / "station.css", "body{}");
    Write(installed_ / "station.js", "'use strict';");
  }
  fs::path Installed(const std::string& name) const { return installed_ / name; }
  fs::path Served(const std::string& name) const { return web_ / name; }

  testing::TempDir dir_;
  fs::path installed_ = dir_ / "bin" / "Web";
  fs::path web_ = dir_ / "data" / "halvorantis" / "Web";
};

TEST_F(WebPagesTest, FirstRunMakesTheFolderAndCopiesEveryPageWithItsTime) {
  const WebPagesCopy copy = InstallWebPages(installed_, web_);
  EXPECT_TRUE(copy.errors.empty());
  EXPECT_EQ(copy.copied, (std::vector<std::string>{"Index.html", "station.css", "station.js"}));
  EXPECT_EQ(Read(Served("Index.html")), "<html>new</html>");
  EXPECT_EQ(fs::last_write_time(Served("Index.html")),
            fs::last_write_time(Installed("Index.html")));
  // Nothing changed: nothing is copied again.
  EXPECT_TRUE(InstallWebPages(installed_, web_).copied.empty());
}

// What is there already: a page older than the installed one is replaced; a newer one (a user's
// own edit) stays; a missing one comes back; the picture and the user's other files stay.
TEST_F(WebPagesTest, ReplacesOnlyWhatIsMissingOrOlder) {
  ASSERT_TRUE(InstallWebPages(installed_, web_).errors.empty());
  const auto installed_time = fs::last_write_time(Installed("Index.html"));
  Write(Served("Index.html"), "<html>old</html>");
  fs::last_write_time(Served("Index.html"), installed_time - 1h);
  Write(Served("station.css"), "body{color:red}");
  fs::last_write_time(Served("station.css"), installed_time + 1h);
  fs::remove(Served("station.js"));
  Write(Served("Cam01.jpg"), "picture");
  Write(Served("mine.html"), "mine");

  const WebPagesCopy copy = InstallWebPages(installed_, web_);
  EXPECT_TRUE(copy.errors.empty());
  EXPECT_EQ(copy.copied, (std::vector<std::string>{"Index.html", "station.js"}));
  EXPECT_EQ(Read(Served("Index.html")), "<html>new</html>");
  EXPECT_EQ(Read(Served("station.css")), "body{color:red}");
  EXPECT_EQ(Read(Served("Cam01.jpg")), "picture");
  EXPECT_EQ(Read(Served("mine.html")), "mine");
}

// Only the installed folder's own regular files: never a picture, a dot file, a sub-folder or a
// link (which could point anywhere).
TEST_F(WebPagesTest, SkipsThePictureDotFilesFoldersAndLinks) {
  Write(Installed("Cam01.jpg"), "stale picture");
  Write(Installed(".hidden"), "secret");
  fs::create_directories(Installed("sub"));
  Write(Installed("sub") / "deep.html", "deep");
  Write(dir_ / "outside.txt", "outside");
  fs::create_symlink(dir_ / "outside.txt", Installed("link.txt"));

  const WebPagesCopy copy = InstallWebPages(installed_, web_);
  EXPECT_TRUE(copy.errors.empty());
  EXPECT_EQ(copy.copied, (std::vector<std::string>{"Index.html", "station.css", "station.js"}));
  for (const char* name : {"Cam01.jpg", ".hidden", "sub", "link.txt"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(Served(name)))) << name;
}

// A link planted under a page's name in the web folder is replaced by the page, never written
// through; no temporary file stays behind.
TEST_F(WebPagesTest, ALinkInTheWebFolderIsReplacedNotWrittenThrough) {
  fs::create_directories(web_);
  Write(dir_ / "victim.txt", "victim");
  fs::create_symlink(dir_ / "victim.txt", Served("Index.html"));

  const WebPagesCopy copy = InstallWebPages(installed_, web_);
  EXPECT_TRUE(copy.errors.empty());
  EXPECT_EQ(Read(dir_ / "victim.txt"), "victim");
  EXPECT_FALSE(fs::is_symlink(Served("Index.html")));
  EXPECT_EQ(Read(Served("Index.html")), "<html>new</html>");
  for (const auto& entry : fs::directory_iterator(web_))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// Failures are reported, never thrown: no installed folder; a web folder that cannot be made; a
// page whose place is taken by a folder (the other pages still arrive).
TEST_F(WebPagesTest, FailuresAreReportedAndTheRestGoesOn) {
  EXPECT_EQ(InstallWebPages(dir_ / "missing", web_).errors.size(), 1u);

  Write(dir_ / "file", "x");
  EXPECT_EQ(InstallWebPages(installed_, dir_ / "file" / "Web").errors.size(), 1u);

  fs::create_directories(Served("station.css") / "inner");
  const WebPagesCopy copy = InstallWebPages(installed_, web_);
  ASSERT_EQ(copy.errors.size(), 1u);
  EXPECT_NE(copy.errors[0].find("station.css"), std::string::npos) << copy.errors[0];
  EXPECT_EQ(copy.copied, (std::vector<std::string>{"Index.html", "station.js"}));
}

TEST_F(WebPagesTest, AnUnreadableInstalledPageIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ::chmod(Installed("station.js").c_str(), 0);
  const WebPagesCopy copy = InstallWebPages(installed_, web_);
  ASSERT_EQ(copy.errors.size(), 1u);
  EXPECT_EQ(copy.copied, (std::vector<std::string>{"Index.html", "station.css"}));
}

}  // namespace
}  // namespace halv
