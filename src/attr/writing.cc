#include "attr/writing.h"

namespace veskar::attr {

std::unique_ptr<WritingAttr> NewWriting(std::string writing) {
  return std::make_unique<WritingAttr>(std::move(writing));
}

std::string WritingAttr::Description() const { return "It has something written on it."; }

}  // namespace veskar::attr
