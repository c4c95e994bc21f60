/*
 * Holds one thread-local place that the setters change and CurrentPlace hands out as a live,
 * read-only reference.
 */
#include "zones/internal/place.h"

#include <utility>

namespace veskar::zones {

const Place& CurrentPlace() { return internal::MutablePlace(); }

namespace internal {

Place& MutablePlace() {
  thread_local Place place;
  return place;
}

void AtFile(std::string file) {
  Place& p = MutablePlace();
  p.file = std::move(file);
  // Drops the previous file's record, so AtRecord must come after AtFile.
  p.ref.clear();
}

void AtRecord(std::string ref) { MutablePlace().ref = std::move(ref); }

}  // namespace internal
}  // namespace veskar::zones
