// Help opens HelpS.htm and manual.pdf from the program folder: both are made and placed there by
// the build, the manual from the page's own text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HelpFiles, PageAndManualLieBesideThePrograms) {
  const std::filesystem::path bin(HALV_BIN_DIR);
  const std::string page = ReadAll(bin / "HelpS.htm");
  ASSERT_FALSE(page.empty());
  // The page covers what a user meets.
  for (const char* topic : {"Recording", "Motion Detection Mask", "Remote Access", "web page",
                            "Pelmoray", "Lindqvar", "Castrelle"}) {
    EXPECT_NE(page.find(topic), std::string::npos) << topic;
  }

  const std::string manual = ReadAll(bin / "manual.pdf");
  ASSERT_GT(manual.size(), 1000u);
  EXPECT_EQ(manual.substr(0, 5), "%PDF-");
  EXPECT_NE(manual.rfind("%%EOF"), std::string::npos);  // written to its end
  EXPECT_FALSE(std::filesystem::exists(bin / "manual.pdf.part"));
  // Several pages: the whole page was laid out, not a title alone.
  std::size_t pages = 0;
  for (std::size_t at = manual.find("/Type /Page\n"); at != std::string::npos;
       at = manual.find("/Type /Page\n", at + 1))
    ++pages;
  EXPECT_GE(pages, 2u);
}

}  // namespace
