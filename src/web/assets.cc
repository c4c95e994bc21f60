/*
 * Scans the embedded table in order; the first exact path match wins.
 */
#include "web/assets.h"

namespace veskar::web {

const Asset* FindAsset(std::string_view path) {
  for (const Asset& asset : Assets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace veskar::web
