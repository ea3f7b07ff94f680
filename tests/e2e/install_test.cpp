// The program as installed: by `cmake --install` into a prefix of its own,
// and, when a package test has installed the Debian package, from its desktop
// entry. Either way it must find the phrases beside its real executable and
// play the sound of the folder it is started in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/running_program.h"

#ifndef ORVALEN_BUILD_DIR
#error "ORVALEN_BUILD_DIR must name the build tree to install from"
#endif
#ifndef ORVALEN_CMAKE
#error "ORVALEN_CMAKE must name the cmake that configured the build"
#endif

using namespace harness;
using namespace e2e;
namespace fs = std::filesystem;

namespace {

// The installed program, started the way a shell or a menu starts it: its
// window shows `phrase` and its first player runs in `cwd`, started exactly
// as the program starts every player.
void ExpectShowsAndPlaysIn(ByHand& program, const StandInPlayer& player, const std::string& phrase,
                           const fs::path& cwd) {
  const auto window = WaitForClientWindow(program.pid(), 20s, "Form1");
  ASSERT_TRUE(window) << "no window; stderr: " << program.Stderr();
  EXPECT_TRUE(WaitUntilShown(phrase)) << DescribeScreen();
  ASSERT_TRUE(player.WaitForStarts(1, 10s)) << "no player; stderr: " << program.Stderr();
  const PlayerStart first = player.Starts().front();
  EXPECT_EQ(first.cwd, cwd);
  EXPECT_EQ(first.argv, (std::vector<std::string>{"mpg123", "./Velmarin.mp3"}));
  EXPECT_EQ(first.ppid, program.pid());
  ExpectRunningQuietly(program, *window);
}

class CmakeInstall : public testing::Test {
protected:
  static void SetUpTestSuite() {
    root_ = new TempDir("orvalen-install");
    CommandOptions options;
    options.timeout = 60s;
    const auto result = RunCommand(
        {ORVALEN_CMAKE, "--install", ORVALEN_BUILD_DIR, "--prefix", prefix().string()}, options);
    install_log_ = result.Describe();
    installed_ = result.ok();
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << install_log_; }

  static fs::path prefix() { return root_->path() / "prefix"; }

  static TempDir* root_;
  static bool installed_;
  static std::string install_log_;
};

TempDir* CmakeInstall::root_ = nullptr;
bool CmakeInstall::installed_ = false;
std::string CmakeInstall::install_log_;

TEST_F(CmakeInstall, LaysOutTheProgramItsDataAndItsDesktopIntegration) {
  const fs::path link = prefix() / "bin/orvalen";
  ASSERT_TRUE(fs::is_symlink(link));
  // Relative, so that the tree works wherever it is put.
  EXPECT_EQ(fs::read_symlink(link), "../lib/orvalen/orvalen");
  EXPECT_EQ(fs::canonical(link), fs::canonical(prefix() / "lib/orvalen/orvalen"));
  EXPECT_EQ(ReadFile(prefix() / "lib/orvalen/ToRead.txt"),
            ReadFile(SourceDir() / "samples/ToRead.txt"));
  EXPECT_EQ(ReadFile(prefix() / "share/orvalen/Velmarin.mp3"),
            ReadFile(SourceDir() / "samples/Velmarin.mp3"));
  for (const char* file :
       {"share/applications/orvalen.desktop", "share/metainfo/org.orvalen.orvalen.metainfo.xml",
        "share/man/man1/orvalen.1"})
    EXPECT_TRUE(fs::is_regular_file(prefix() / file)) << file;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const std::string size_dir = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon = prefix() / "share/icons/hicolor" / size_dir / "apps/orvalen.png";
    const std::string png = ReadFile(icon);
    ASSERT_GE(png.size(), 24u) << icon;
    // The PNG header's width and height, big-endian at bytes 16 and 20.
    auto word = [&](std::size_t at) {
      return (static_cast<unsigned char>(png[at]) << 24) |
             (static_cast<unsigned char>(png[at + 1]) << 16) |
             (static_cast<unsigned char>(png[at + 2]) << 8) |
             static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(png.substr(1, 3), "PNG") << icon;
    EXPECT_EQ(word(16), size) << icon;
    EXPECT_EQ(word(20), size) << icon;
  }
  const std::string svg = ReadFile(prefix() / "share/icons/hicolor/scalable/apps/orvalen.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos) << "no scalable icon";
}

// Typed as `orvalen` in another folder: the phrases beside the real
// executable are shown, not those beside the link or in the working
// directory, and the player plays the working directory's sound.
TEST_F(CmakeInstall, StartedFromPathFindsItsPhrasesAndPlaysInTheWorkingDirectory) {
  const fs::path app = prefix() / "lib/orvalen";
  std::ofstream(app / "ToRead.txt") << kReal << "\n";
  root_->Write("prefix/bin/ToRead.txt", kOther + "\n");
  const fs::path work = root_->MakeDir("work");
  root_->Write("work/ToRead.txt", kOther + "\n");

  StandInPlayer player;
  ByHand program(
      {"orvalen"}, work,
      {"PATH=" + player.bin_dir().string() + ":" + (prefix() / "bin").string() + ":/usr/bin:/bin"},
      prefix() / "bin/orvalen");
  ExpectShowsAndPlaysIn(program, player, kReal, work);
}

std::optional<std::string> EntryValue(const std::string& entry, const std::string& key) {
  std::istringstream in(entry);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  return std::nullopt;
}

// A user's own install, without root: the prefix is given only at install
// time, as `cmake --install BUILD --prefix ~/.local` does, and the menu
// starts the entry installed there.
TEST_F(CmakeInstall, StartsAsItsDesktopEntryInThePrefixSays) {
  std::ofstream(prefix() / "lib/orvalen/ToRead.txt") << kReal << "\n";
  const std::string entry = ReadFile(prefix() / "share/applications/orvalen.desktop");
  const auto exec = EntryValue(entry, "Exec"), path = EntryValue(entry, "Path");
  ASSERT_TRUE(exec && path) << entry;
  EXPECT_EQ(*exec, (prefix() / "bin/orvalen").string());
  EXPECT_EQ(*path, (prefix() / "share/orvalen").string());
  ASSERT_TRUE(fs::is_regular_file(fs::path(*path) / "Velmarin.mp3")) << *path;

  StandInPlayer player;
  ByHand program({*exec}, *path, {"PATH=" + player.Path()}, *exec);
  ExpectShowsAndPlaysIn(program, player, kReal, *path);
}

// -- The Debian package, installed by tools/package-test.sh -------------------

// Set by the package test to the phrase file that the package installed.
const char* const kPackagePhrases = "ORVALEN_PACKAGE_PHRASES";

// Started as a menu starts it: the entry's Exec in the entry's Path, with an
// edited phrase file.
TEST(Package, StartsAsItsDesktopEntrySaysWithTheEditedPhrases) {
  const char* phrases = std::getenv(kPackagePhrases);
  if (!phrases) GTEST_SKIP() << "no package installed: tools/package-test.sh runs this";
  std::ofstream(phrases) << kReal << "\n";

  const std::string entry = ReadFile("/usr/share/applications/orvalen.desktop");
  const auto exec = EntryValue(entry, "Exec"), path = EntryValue(entry, "Path");
  ASSERT_TRUE(exec && path) << entry;
  // The entry names the program alone: no arguments or field codes.
  ASSERT_EQ(exec->find(' '), std::string::npos) << *exec;
  EXPECT_EQ(*path, "/usr/share/orvalen");

  StandInPlayer player;
  ByHand program({*exec}, *path, {"PATH=" + player.Path()}, *exec);
  ExpectShowsAndPlaysIn(program, player, kReal, *path);
}

} // namespace
