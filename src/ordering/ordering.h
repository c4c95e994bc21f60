// The standard order of fields in written record jars: the fields of a thing's
// record in the order a reader expects them. Read-only; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace veskar::ordering {

// Field names written first, in this order, by the SAVE command and jartidy.
inline const std::vector<std::string> Attributes = {
    "Ref",      "Zone",      "Author",      "Disabled",  "Name",      "Alias",
    "Aliases",  "Start",     "Exit",        "Exits",     "ZoneLinks", "Barrier",
    "Door",     "Location",  "Description", "Body",      "Gender",    "Health",
    "Inv",      "Inventory", "Holding",     "Wearing",   "Wielding",  "Narrative",
    "Holdable", "Wearable",  "Wieldable",   "Writing",   "Veto",      "Vetoes",
    "Action",   "OnAction",  "Cleanup",     "OnCleanup", "Reset",     "OnReset"};

}  // namespace veskar::ordering
