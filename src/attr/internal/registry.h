// The marshaler registry: which record field builds which attribute.
//
// Thread safety: written during start-up only (attr::Init), before any zone is
// loaded; read without locks afterwards.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "has/attribute.h"

namespace veskar::attr::internal {

// Builds an attribute from a field value; may give none (null).
using Unmarshaler = has::AttributePtr (*)(std::string_view data);

// Upper-case field name to the kind's Unmarshaler.
using Registry = std::unordered_map<std::string, Unmarshaler>;

// Stores u under each name upper-cased. A later registration of a name replaces the
// earlier one.
void AddMarshaler(Unmarshaler u, std::initializer_list<std::string_view> names);

// The kind K's Decode under each name: Register<Door>({"DOOR"}).
template <class K>
void Register(std::initializer_list<std::string_view> names) {
  AddMarshaler(&K::Decode, names);
}

// The registry (read by Thing::Unmarshal).
const Registry& Marshalers();

}  // namespace veskar::attr::internal
