// Drives the INI document over arbitrary bytes: parse, query, set, serialise, parse again, and
// check that nothing but the touched keys changed and that set values read back as given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/ini_document.h"

using halv::ini::CutUtf8;
using halv::ini::IniDocument;
using halv::ini::IsWritableKeyName;
using halv::ini::IsWritableSectionName;
using halv::ini::IsWritableValue;
using halv::ini::kMaxValueBytes;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Folds ASCII letters only, separately from the document's own comparison.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

using Entry = std::tuple<std::string, std::string, std::string>;

// Records up to 16 sections with up to 16 keys each, and checks on the way that every listed name
// can also be found. The limits bound the work, since each Find scans the lines again from the
// top.
std::vector<Entry> Snapshot(const IniDocument& doc) {
  std::vector<Entry> entries;
  auto sections = doc.SectionNames();
  for (std::size_t s = 0; s < sections.size() && s < 16; ++s) {
    auto keys = doc.KeyNames(sections[s]);
    for (std::size_t k = 0; k < keys.size() && k < 16; ++k) {
      auto value = doc.Find(sections[s], keys[k]);
      Check(value.has_value());
      // The result is dropped: the call only runs the number parser over whatever the value holds.
      doc.GetInt(sections[s], keys[k], 0);
      Check(doc.GetString(sections[s], keys[k], "").size() <= kMaxValueBytes);
      entries.emplace_back(sections[s], keys[k], *value);
    }
  }
  return entries;
}

// Every entry outside `section` (or, within it, outside `keys`) reads as before.
void CheckUntouched(const IniDocument& doc, const std::vector<Entry>& before,
                    std::string_view section, const std::vector<std::string>& keys) {
  for (const auto& [s, k, v] : before) {
    if (SameName(s, section)) {
      // No keys given means that the whole section was changed or removed, so nothing in it is
      // compared.
      if (keys.empty()) continue;
      bool touched = false;
      for (const auto& key : keys) touched = touched || SameName(k, key);
      if (touched) continue;
    }
    // An empty optional never equals a string, so an entry that vanished fails here as well.
    Check(doc.Find(s, k) == v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  IniDocument doc = IniDocument::Parse(input);
  Check(doc.Serialize() == input);
  const std::vector<Entry> before = Snapshot(doc);

  // The section and key to change come from the input, so existing lines get rewritten too.
  std::string section = "Fuzz";
  for (const auto& name : doc.SectionNames())
    if (IsWritableSectionName(name)) {
      // When no name can be written, "Fuzz" stays and the first accepted Set has to append a
      // section.
      section = name;
      break;
    }
  std::string existing_key = "fuzz_existing";
  for (const auto& name : doc.KeyNames(section))
    if (IsWritableKeyName(name)) {
      existing_key = name;
      break;
    }
  const std::string new_key = "fuzz_new";

  // The value is the input's tail: as it stands it may hold line breaks, which must be refused.
  std::string_view raw = input.substr(input.size() > 300 ? input.size() - 300 : 0);
  // As long as `raw`, but with the refused bytes turned into blanks, so the Set below must
  // succeed. A blank that lands at either end also makes the value need quotes.
  std::string value(raw);
  for (char& c : value)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';

  IniDocument edited = doc;
  bool accepted = edited.Set(section, existing_key, raw);
  // Both names are writable by now, so the value alone decides whether Set accepts.
  Check(accepted == IsWritableValue(raw));
  if (!accepted) Check(edited.Serialize() == input);
  Check(edited.Set(section, existing_key, value));
  Check(edited.Set(section, new_key, std::string_view(value).substr(value.size() / 2)));

  // The checks from here on read the serialised bytes parsed afresh, as a later reader of the file
  // would, and not the edited lines in memory.
  IniDocument reread = IniDocument::Parse(edited.Serialize());
  Check(reread.Serialize() == edited.Serialize());
  Check(reread.Find(section, existing_key) == value);
  Check(reread.GetString(section, existing_key, "") == CutUtf8(value, kMaxValueBytes));
  Check(reread.Find(section, new_key) == std::string_view(value).substr(value.size() / 2));
  CheckUntouched(reread, before, section, {existing_key, new_key});

  Check(reread.RemoveKey(section, existing_key));
  IniDocument without_key = IniDocument::Parse(reread.Serialize());
  // Holds even when the input had the key several times in the section, because RemoveKey takes
  // every copy.
  Check(!without_key.Find(section, existing_key).has_value());
  Check(without_key.Find(section, new_key).has_value());

  Check(without_key.RemoveSection(section));
  IniDocument without_section = IniDocument::Parse(without_key.Serialize());
  Check(!without_section.HasSection(section));
  CheckUntouched(without_section, before, section, {});
  return 0;
}
