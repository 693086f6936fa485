/*
 * Seals short texts with AES-256-GCM under a per-user key file and opens them again. ProtectText
 * and UnprotectText find the key path, load or create the key and hand over to the WithKey
 * functions, which do the cryptography without touching files. The sealed text is a prefix
 * followed by the base64 of nonce, ciphertext and tag. A failure at any step yields no value; only
 * the key loader tells its reason.
 */
#include "platform/protected_store.h"

#include "platform/base64_coder.h"
#include "platform/file_replace.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace halv {

namespace fs = std::filesystem;

namespace {

// 12 bytes is the default GCM nonce length in OpenSSL, so no call sets it; another size would need
// one in both directions.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
// Binds the sealed bytes to this version of the form.
constexpr std::string_view kAssociatedData = "PV1";

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The payload between prefix and end, decoded; none when the text cannot be a protected form.
std::optional<std::vector<unsigned char>> DecodeForm(std::string_view text) {
  // Length and prefix are tested before decoding, so oversized text costs no base64 work.
  if (text.size() > kMaxProtectedTextBytes || !text.starts_with(kProtectedPrefix))
    return std::nullopt;
  auto raw = Base64DecodeStrict(text.substr(kProtectedPrefix.size()));
  // The least is 28 bytes, nonce and tag around an empty body. UnprotectWithKey relies on this
  // when it subtracts both sizes without a check of its own.
  if (!raw || raw->size() < kNonceBytes + kTagBytes) return std::nullopt;
  return raw;
}

KeyFileResult ReadKeyFrom(int fd) {
  struct stat st {};
  // fstat on the open descriptor checks the very file that is read, even if the name is replaced
  // meanwhile.
  if (::fstat(fd, &st) != 0) return {std::nullopt, KeyFileError::kIoError};
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())
    return {std::nullopt, KeyFileError::kNotOurs};
  if ((st.st_mode & 0077) != 0) return {std::nullopt, KeyFileError::kTooOpen};
  if (st.st_size != static_cast<off_t>(ProtectionKey::kSize))
    return {std::nullopt, KeyFileError::kWrongSize};
  ProtectionKey key;
  auto buf = key.mutable_bytes();
  // A short read, as when the file shrinks after the size check, is an error and not a partly
  // filled key.
  if (ReadUpTo(fd, buf) != buf.size()) return {std::nullopt, KeyFileError::kIoError};
  return {std::move(key), KeyFileError::kNone};
}

enum class CreateOutcome { kCreated, kLost, kFailed };

// Writes a complete new key to a temporary file and links it into place. link() never replaces
// an existing name, so of racing processes exactly one wins and the others read its key; nobody
// ever sees a half-written key file.
CreateOutcome CreateKeyFile(const fs::path& keyFile) {
  // The temporary file sits beside the key file because link() cannot cross file systems.
  std::string tmpl = (keyFile.parent_path() / ".protect.key.XXXXXX").string();
  // mkostemp writes the chosen name over the X characters, so it needs a writable, NUL-terminated
  // buffer.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));  // mode 0600
  if (fd.get() < 0) return CreateOutcome::kFailed;
  const fs::path tmp(name.data());
  ProtectionKey key;
  auto bytes = key.mutable_bytes();
  // The steps stop at the first failure, and fsync comes before the link so that the final name is
  // not given to data still waiting to be written.
  bool written = RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1 &&
                 ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), bytes) &&
                 ::fsync(fd.get()) == 0;
  fd.reset();
  if (!written) {
    ::unlink(tmp.c_str());
    return CreateOutcome::kFailed;
  }
  int rc = ::link(tmp.c_str(), keyFile.c_str());
  // Saved at once, since the unlink that follows may change errno.
  int err = errno;
  ::unlink(tmp.c_str());
  if (rc == 0) {
    SyncFolder(keyFile.parent_path());
    return CreateOutcome::kCreated;
  }
  return err == EEXIST ? CreateOutcome::kLost : CreateOutcome::kFailed;
}

}  // namespace

ProtectionKey::ProtectionKey(std::span<const unsigned char, kSize> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

// A plain memset just before the object dies could be optimized away; OPENSSL_cleanse is not.
ProtectionKey::~ProtectionKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

ProtectionKey::ProtectionKey(const ProtectionKey& other) : bytes_(other.bytes_) {}

ProtectionKey& ProtectionKey::operator=(const ProtectionKey& other) {
  bytes_ = other.bytes_;
  return *this;
}

std::optional<fs::path> DefaultProtectionKeyPath() {
  auto home = paths::DataHome();
  if (!home) return std::nullopt;
  return *home / "halvorantis" / "protect.key";
}

KeyFileResult LoadOrCreateProtectionKey(const fs::path& keyFile) {
  const fs::path dir = keyFile.parent_path();
  std::error_code ec;
  // Only the levels above the key's folder are made here; MakePrivateFolder makes the last one
  // with mode 0700. An error shows up there too, as its mkdir then fails.
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  // The folder is empty when keyFile is a bare file name.
  if (dir.empty() ||
      paths::MakePrivateFolder(dir, paths::Symlinks::kFollowOwned) != paths::FolderRefusal::kNone)
    return {std::nullopt, KeyFileError::kNoLocation};

  // Two rounds: when another process wins the race to create the file, read the key it made.
  for (int round = 0; round < 2; ++round) {
    // O_NOFOLLOW turns a symlink into ELOOP, reported below as not ours. O_NONBLOCK keeps the open
    // from hanging on a FIFO, which ReadKeyFrom then refuses as not a regular file.
    UniqueFd fd(::open(keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() >= 0) return ReadKeyFrom(fd.get());
    if (errno == ELOOP) return {std::nullopt, KeyFileError::kNotOurs};
    if (errno != ENOENT) return {std::nullopt, KeyFileError::kIoError};
    // Inside the switch, continue goes on with the for loop, so the next round opens the file.
    switch (CreateKeyFile(keyFile)) {
      case CreateOutcome::kCreated:
      case CreateOutcome::kLost:
        continue;  // read back what is now in place
      case CreateOutcome::kFailed:
        return {std::nullopt, KeyFileError::kIoError};
    }
  }
  // Reached when the file was missing in both rounds, for example when it was removed between its
  // creation and the second open.
  return {std::nullopt, KeyFileError::kIoError};
}

std::string_view KeyFileErrorText(KeyFileError error) {
  switch (error) {
    case KeyFileError::kNone:
      return "no error";
    case KeyFileError::kNoLocation:
      return "no private folder for the protection key";
    case KeyFileError::kNotOurs:
      return "protection key file is not a regular file of this user";
    case KeyFileError::kTooOpen:
      return "protection key file is open to other users";
    case KeyFileError::kWrongSize:
      return "protection key file has the wrong size";
    case KeyFileError::kIoError:
      return "protection key file cannot be read or created";
  }
  return "unknown error";
}

std::optional<std::string> ProtectWithKey(const ProtectionKey& key, std::string_view plain) {
  if (plain.size() > kMaxProtectablePlainBytes) return std::nullopt;
  // One buffer holds all three parts: for 5 plain bytes it has 33, with the nonce at 0, the body
  // at 12 and the tag at 17.
  std::vector<unsigned char> sealed(kNonceBytes + plain.size() + kTagBytes);
  unsigned char* nonce = sealed.data();
  unsigned char* body = nonce + kNonceBytes;
  unsigned char* tag = body + plain.size();
  // Each call needs a fresh nonce: reusing one under the same key breaks both the secrecy and the
  // authenticity of GCM. It also makes equal texts seal to different results.
  if (RAND_bytes(nonce, static_cast<int>(kNonceBytes)) != 1) return std::nullopt;

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // A null output pointer marks the input as associated data: covered by the tag but not stored.
  // UnprotectWithKey must feed the same bytes or the tag won't match.
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, Bytes(kAssociatedData),
                        static_cast<int>(kAssociatedData.size())) != 1)
    return std::nullopt;
  // GCM adds no padding, so the ciphertext is exactly as long as the plain text.
  if (!plain.empty() && (EVP_EncryptUpdate(ctx.get(), body, &len, Bytes(plain),
                                           static_cast<int>(plain.size())) != 1 ||
                         static_cast<size_t>(len) != plain.size()))
    return std::nullopt;
  // The final step writes no bytes in GCM, so tag serves only as a valid pointer; the tag can be
  // fetched only after it.
  if (EVP_EncryptFinal_ex(ctx.get(), tag, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) != 1)
    return std::nullopt;
  return std::string(kProtectedPrefix) + Base64Encode(sealed);
}

std::optional<std::string> UnprotectWithKey(const ProtectionKey& key, std::string_view text) {
  auto raw = DecodeForm(text);
  if (!raw) return std::nullopt;
  const unsigned char* nonce = raw->data();
  const unsigned char* body = nonce + kNonceBytes;
  // The reverse of the layout in ProtectWithKey: 33 decoded bytes leave a body of 5.
  const size_t bodySize = raw->size() - kNonceBytes - kTagBytes;
  unsigned char* tag = raw->data() + kNonceBytes + bodySize;

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, Bytes(kAssociatedData),
                        static_cast<int>(kAssociatedData.size())) != 1)
    return std::nullopt;
  std::string plain(bodySize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  // An empty body skips the update, but its tag is still checked below.
  bool ok = bodySize == 0 ||
            (EVP_DecryptUpdate(ctx.get(), out, &len, body, static_cast<int>(bodySize)) == 1 &&
             static_cast<size_t>(len) == bodySize);
  // The expected tag must be set before the final step, which compares it and fails on a changed
  // nonce, body or tag, or another key.
  ok =
      ok &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + bodySize, &len) == 1;
  if (!ok) {
    // GCM hands out plain bytes before the tag is checked: never let unverified ones escape.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

// The key is loaded anew on each call, and the local copy is wiped when loaded goes out of scope.
std::optional<std::string> ProtectText(std::string_view plain) {
  auto path = DefaultProtectionKeyPath();
  if (!path) return std::nullopt;
  auto loaded = LoadOrCreateProtectionKey(*path);
  if (!loaded.key) return std::nullopt;
  return ProtectWithKey(*loaded.key, plain);
}

std::optional<std::string> UnprotectText(std::string_view text) {
  if (!IsProtectedForm(text))
    return std::nullopt;  // no key file is made just to learn that the text cannot open
  auto path = DefaultProtectionKeyPath();
  if (!path) return std::nullopt;
  // If the key file is gone, this makes a new key, and text sealed under the old one then fails
  // the tag check.
  auto loaded = LoadOrCreateProtectionKey(*path);
  if (!loaded.key) return std::nullopt;
  return UnprotectWithKey(*loaded.key, text);
}

// Tells only that the text has the right shape; whether it opens depends on the key and the tag.
bool IsProtectedForm(std::string_view text) { return DecodeForm(text).has_value(); }

}  // namespace halv
