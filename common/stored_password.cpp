/*
 * Turns a password value from a settings file into plain text. The protected form is recognised
 * first; only a value without it is read in the older form the caller names. An empty result can
 * mean an empty value or one that could not be read, and only the log tells these apart.
 */
#include "common/stored_password.h"

#include <utility>

#include "common/log_file.h"
#include "common/scramble.h"
#include "platform/protected_store.h"

namespace halv {

std::string ReadStoredPassword(std::string_view stored, std::string_view key, OldPasswordForm old) {
  // An empty value is a normal case and returns without a log entry.
  if (stored.empty()) return {};
  // Once a value is recognised as protected, this branch always returns. Falling through after a
  // failed opening would, with kPlain, hand the sealed text itself back as the password.
  if (IsProtectedForm(stored)) {
    if (auto plain = UnprotectText(stored)) return std::move(*plain);
    CLogFile::Write("The stored password " + std::string(key) +
                    " could not be opened; it is taken as empty.");
    return {};
  }
  if (old == OldPasswordForm::kPlain) return std::string(stored);  // written by an earlier version
  std::string plain;
  // Only a result of 1 counts as unscrambled; with any other, whatever may be in `plain` is
  // dropped and the value is logged as unknown.
  if (UnscrambleText(stored, plain) == 1) return plain;
  CLogFile::Write("The stored password " + std::string(key) +
                  " has no known form; it is taken as empty.");
  return {};
}

}  // namespace halv
