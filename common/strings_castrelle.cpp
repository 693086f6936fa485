// The streaming server's built-in English texts, kept exactly as the program shows them.
#include "common/string_table.h"

namespace halv {
namespace {

// Sorted by id (checked by a test).
constexpr StringTableEntry kCastrelleStrings[] = {
    {128, "", "Connection Log"},  // the main window's title
    {57344, "", "Castrelle"},     // application title, title of its message boxes
    // The connection log's columns.
    {57666, "", "No"},
    {57667, "", "IP Address"},
    {57668, "", "TCP Port"},
    {57669, "", "Connect Time"},
    {57670, "", "Frame Rate"},
    {57671, "", "Data Rate"},
    {61201, "", "Too much connection!"},  // a viewer was turned away: every slot taken
};

}  // namespace

StringTable CastrelleStringTable() { return kCastrelleStrings; }

}  // namespace halv
