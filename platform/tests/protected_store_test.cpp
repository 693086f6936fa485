/*
 * Checks sealing and opening of texts at two levels: with keys built in memory, and through the
 * key file kept in the user's data home. The in-memory tests seal a text, alter the text or the
 * key, and expect opening to refuse. The fixture tests work on one key path under an isolated data
 * home and inspect the file and its folder afterwards; one of them forks processes that race to
 * create the key.
 */
#include "platform/protected_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>

#include "testing/file_access.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using halv::KeyFileError;
using halv::ProtectionKey;
using halv::testing::IsolatedEnvTest;
using halv::testing::ReadFileBytes;
using halv::testing::ScopedEnv;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

namespace {

ProtectionKey KeyOf(unsigned char fill) {
  std::array<unsigned char, ProtectionKey::kSize> bytes{};
  bytes.fill(fill);
  return ProtectionKey(bytes);
}

// Uses lstat, so a symlink would show its own mode, not its target's. The mask 07777 drops the
// file type but keeps setuid, setgid and sticky, so a stray one also fails a comparison with 0600.
// If lstat fails, the zeroed struct yields mode 0 and the failure is recorded.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// KeyPath only builds the path where the store is expected to keep its key; it creates nothing, so
// a test can still find the file absent.
class ProtectedStoreTest : public IsolatedEnvTest {
 protected:
  fs::path KeyPath() const { return data_home_ / "halvorantis" / "protect.key"; }
};

TEST(ProtectedFormTest, RoundTripsAndFitsAnIniValue) {
  const ProtectionKey key = KeyOf(7);
  const std::string longest(halv::kMaxProtectablePlainBytes, 'x');
  // The explicit length 3 keeps the zero byte, at which a plain literal would end. The last case
  // sits exactly on the size limit; one byte more is refused after the loop.
  const std::string cases[] = {"",
                               "secret",
                               "p\xC3\xA4sswort \xE2\x9C\x93",
                               std::string("a\0b", 3),
                               " leading and trailing ",
                               longest};
  for (const auto& plain : cases) {
    SCOPED_TRACE(plain);
    auto sealed = halv::ProtectWithKey(key, plain);
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(sealed->starts_with(halv::kProtectedPrefix));
    EXPECT_LE(sealed->size(), halv::kMaxProtectedTextBytes);
    EXPECT_TRUE(halv::IsProtectedForm(*sealed));
    // An empty optional never equals a string, so a refusal cannot pass for the empty plain text.
    EXPECT_EQ(halv::UnprotectWithKey(key, *sealed), plain);
  }
  EXPECT_FALSE(halv::ProtectWithKey(key, longest + "x")) << "would be cut by the INI layer";
}

TEST(ProtectedFormTest, EachCallUsesAFreshNonce) {
  const ProtectionKey key = KeyOf(1);
  std::set<std::string> seen;
  // Key and text stay the same, so only the nonce can make the results differ. The set drops
  // duplicates: one repeat among the 20 would leave 19.
  for (int i = 0; i < 20; ++i) seen.insert(*halv::ProtectWithKey(key, "same"));
  EXPECT_EQ(seen.size(), 20u);
}

TEST(ProtectedFormTest, AnyChangedCharacterOrOtherKeyIsRefused) {
  const ProtectionKey key = KeyOf(3);
  const std::string sealed = *halv::ProtectWithKey(key, "hunter2");
  EXPECT_FALSE(halv::UnprotectWithKey(KeyOf(4), sealed));
  for (size_t i = halv::kProtectedPrefix.size(); i < sealed.size(); ++i) {
    if (sealed[i] == '=') continue;
    std::string changed = sealed;
    // Swaps in 'A', or 'B' where 'A' already stands, so the character really changes and stays in
    // the alphabet.
    changed[i] = sealed[i] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(halv::UnprotectWithKey(key, changed)) << "position " << i;
  }
  // Cut short by one block, or grown by one.
  EXPECT_FALSE(halv::UnprotectWithKey(key, sealed.substr(0, sealed.size() - 4)));
  EXPECT_FALSE(halv::UnprotectWithKey(key, sealed + "AAAA"));
}

TEST(ProtectedFormTest, MalformedTextsAreNeitherRecognisedNorOpened) {
  const ProtectionKey key = KeyOf(9);
  const std::string good = *halv::ProtectWithKey(key, "pw");
  const std::string payload = good.substr(halv::kProtectedPrefix.size());
  // Most cases break one property of a good text. The two that put '!' or '=' at payload position
  // 8 replace a character instead of inserting one, so the length stays valid and cannot be the
  // cause of refusal.
  const std::string cases[] = {
      "",
      "PV1:",
      "PV1:====",
      "PV1:AAAA",                     // shorter than nonce and tag
      "PV1:" + std::string(40, 'A'),  // long enough, but decodes to 30 bytes
      "PV2:" + payload,               // another version
      "pv1:" + payload,
      " PV1:" + payload,
      "PV1:" + payload + "\n",
      "PV1:" + payload.substr(0, payload.size() - 1),  // not a multiple of 4
      "PV1:" + std::string(300, 'A'),                  // over the bound
      "PV1:" + payload.substr(0, 8) + "!" + payload.substr(9),
      "PV1:" + payload.substr(0, 8) + "=" + payload.substr(9),  // padding in the middle
      "123456789-1234-5678-99",                                 // the old scrambled form
      "plain password",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(halv::UnprotectWithKey(key, text));
  }
  // A form with non-zero unused bits before its padding is another spelling of the same bytes;
  // only the canonical one is accepted.
  std::string sealed = *halv::ProtectWithKey(key, "1");  // 29 bytes: one '=' of padding
  ASSERT_TRUE(sealed.ends_with("=") && !sealed.ends_with("=="));
  std::string other = sealed;
  char& last = other[other.size() - 2];
  // 29 bytes are nine groups of three plus two, so the character before '=' holds four data bits
  // and two zero bits. Its index is thus a multiple of 4, and the next character, as 'A' to 'B' or
  // 'w' to 'x', sets only an unused bit.
  last = last == 'z' ? 'y' : static_cast<char>(last + 1);
  EXPECT_FALSE(halv::IsProtectedForm(other));
  EXPECT_FALSE(halv::UnprotectWithKey(key, other));
}

TEST_F(ProtectedStoreTest, FirstUseMakesAPrivateKeyThatLaterCallsShare) {
  auto sealed = halv::ProtectText("mail password");
  ASSERT_TRUE(sealed);
  ASSERT_TRUE(fs::exists(KeyPath()));
  EXPECT_EQ(ModeOf(KeyPath()), 0600u);
  EXPECT_EQ(ModeOf(KeyPath().parent_path()), 0700u);
  const std::string keyBytes = ReadFileBytes(KeyPath());
  EXPECT_EQ(keyBytes.size(), ProtectionKey::kSize);

  EXPECT_EQ(halv::UnprotectText(*sealed), "mail password");
  EXPECT_EQ(ReadFileBytes(KeyPath()), keyBytes) << "the key must never be replaced";

  // Another user's data home holds another key: the value does not open there.
  TempDir other;
  ScopedEnv otherHome("XDG_DATA_HOME", other.str());
  // This would fail if the process kept the first key in memory regardless of the data home.
  EXPECT_FALSE(halv::UnprotectText(*sealed));
}

TEST_F(ProtectedStoreTest, ProcessesRacingOnAFreshKeyAgreeOnOne) {
  constexpr int kProcs = 6;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcs; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so gtest's teardown and the fixture's destructors do not run
    // in it on files the parent still uses.
    if (pid == 0) {
      ::close(fds[0]);
      auto loaded = halv::LoadOrCreateProtectionKey(KeyPath());
      std::array<unsigned char, ProtectionKey::kSize> out{};
      if (loaded.key)
        std::copy(loaded.key->bytes().begin(), loaded.key->bytes().end(), out.begin());
      // A write this small to a pipe is atomic, so keys from different children cannot mix. Six
      // keys of 32 bytes are 192 bytes, which the pipe holds, so the parent can reap every child
      // before it reads.
      bool ok = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
      ::_exit(loaded.key && ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(fds[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> keys;
  std::array<char, ProtectionKey::kSize> buf{};
  // Ends at end of file, which comes only because the parent closed its own write end and the
  // children have exited.
  while (::read(fds[0], buf.data(), buf.size()) == static_cast<ssize_t>(buf.size()))
    keys.insert(std::string(buf.data(), buf.size()));
  ::close(fds[0]);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(*keys.begin(), ReadFileBytes(KeyPath()));
  // No temporary files are left beside the key.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(KeyPath().parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(ProtectedStoreTest, UnfitKeyFilesAreReportedAndLeftAlone) {
  fs::create_directories(KeyPath().parent_path());
  TempDir outside;
  // Has a fitting size and mode, so in the symlink case only the link itself can be the reason for
  // refusal.
  const fs::path realKey = outside / "real.key";
  ASSERT_TRUE(WriteFileBytes(realKey, std::string(32, 'k')));
  ::chmod(realKey.c_str(), 0600);

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    KeyFileError expected;
  };
  // Each regular file has a single defect: 32 bytes with mode 0640, or mode 0600 with 31, 33 or 0
  // bytes. The expected error therefore names one cause.
  const Case cases[] = {
      {"group readable",
       [](const fs::path& p) {
         WriteFileBytes(p, std::string(32, 'a'));
         ::chmod(p.c_str(), 0640);
       },
       KeyFileError::kTooOpen},
      {"too short",
       [](const fs::path& p) {
         WriteFileBytes(p, std::string(31, 'a'));
         ::chmod(p.c_str(), 0600);
       },
       KeyFileError::kWrongSize},
      {"too long",
       [](const fs::path& p) {
         WriteFileBytes(p, std::string(33, 'a'));
         ::chmod(p.c_str(), 0600);
       },
       KeyFileError::kWrongSize},
      {"empty",
       [](const fs::path& p) {
         WriteFileBytes(p, "");
         ::chmod(p.c_str(), 0600);
       },
       KeyFileError::kWrongSize},
      {"symlink", [&](const fs::path& p) { fs::create_symlink(realKey, p); },
       KeyFileError::kNotOurs},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, KeyFileError::kNotOurs},
      {"fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, KeyFileError::kNotOurs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link itself, not its target, so the real key survives for the check after the
    // loop.
    fs::remove_all(KeyPath());
    c.make(KeyPath());
    // Only regular files are read: opening the fifo would block with no writer. The check follows
    // links, so the symlink case compares the real key's bytes.
    const std::string before = fs::is_regular_file(KeyPath()) ? ReadFileBytes(KeyPath()) : "";
    auto loaded = halv::LoadOrCreateProtectionKey(KeyPath());
    EXPECT_FALSE(loaded.key);
    EXPECT_EQ(loaded.error, c.expected) << halv::KeyFileErrorText(loaded.error);
    EXPECT_FALSE(halv::ProtectText("pw"));
    if (fs::is_regular_file(KeyPath())) {
      EXPECT_EQ(ReadFileBytes(KeyPath()), before);
    }
  }
  fs::remove_all(KeyPath());
  EXPECT_EQ(ReadFileBytes(realKey), std::string(32, 'k'));
}

// The data folder may be a symlink of the user's to a private folder elsewhere; the key is made
// there. A link to a folder others may write into is refused and nothing is written there.
TEST_F(ProtectedStoreTest, KeyFolderThatIsASymlinkIsFollowedOnlyToAPrivateFolder) {
  TempDir elsewhere;
  fs::create_directories(data_home_);
  fs::create_directory_symlink(elsewhere.path(), data_home_ / "halvorantis");
  auto loaded = halv::LoadOrCreateProtectionKey(KeyPath());
  EXPECT_TRUE(loaded.key);
  EXPECT_TRUE(fs::is_regular_file(elsewhere / "protect.key"));

  // With the first key gone, the next call would have to create one, and the folder starts empty
  // for the last check.
  fs::remove(elsewhere / "protect.key");
  ASSERT_TRUE(halv::testing::PlantForeignFolder(elsewhere.path()));
  loaded = halv::LoadOrCreateProtectionKey(KeyPath());
  EXPECT_FALSE(loaded.key);
  EXPECT_EQ(loaded.error, KeyFileError::kNoLocation);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(ProtectedStoreTest, UnprotectingGarbageMakesNoKeyFile) {
  // The text is refused without a key being made for it.
  EXPECT_FALSE(halv::UnprotectText("not protected"));
  EXPECT_FALSE(fs::exists(KeyPath()));
}

}  // namespace
