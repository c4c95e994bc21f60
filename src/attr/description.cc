#include "attr/description.h"

namespace veskar::attr {

std::unique_ptr<DescriptionAttr> NewDescription(std::string description) {
  return std::make_unique<DescriptionAttr>(std::move(description));
}

std::vector<has::Description*> FindAllDescription(const has::Thing* t) {
  std::vector<has::Description*> out;
  if (t == nullptr) return out;
  std::vector<has::Description*> found = t->FindAttrs<has::Description>();
  out.reserve(found.size());
  // Description attributes go to the front as they are met, so the last one added
  // leads; the others keep their order behind them.
  for (has::Description* d : found) {
    // The cast tells this class from the other attributes with the capability, such as a Writing,
    // which fail it and go to the back. Found in the order A, Writing, B, the list grows from A to
    // A, Writing and ends as B, A, Writing.
    if (dynamic_cast<DescriptionAttr*>(d) != nullptr) {
      out.insert(out.begin(), d);
    } else {
      out.push_back(d);
    }
  }
  return out;
}

}  // namespace veskar::attr
