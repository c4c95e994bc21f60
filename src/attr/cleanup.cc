#include "attr/cleanup.h"

#include "has/thing.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {

using namespace std::chrono_literals;

CleanupAttr::CleanupAttr(std::chrono::nanoseconds after, std::chrono::nanoseconds jitter,
                         std::chrono::nanoseconds due_in)
    : TimerOnlyAttr(after, jitter, due_in) {}

std::unique_ptr<CleanupAttr> NewCleanup(std::chrono::nanoseconds after,
                                        std::chrono::nanoseconds jitter) {
  return std::make_unique<CleanupAttr>(after, jitter);
}

void CleanupAttr::Abort() {
  for (const has::ThingPtr& t : has::FindInventory(Parent()).Contents()) {
    has::FindCleanup(t).Abort();
  }
  timed_.Abort();
}

bool CleanupAttr::Active() const {
  // An event that has fired counts no more, though its handle is kept: a container
  // whose junking was refused then leaves what is put into it to clean up itself.
  if (timed_.Pending()) return true;
  has::Inventory* where = has::FindLocate(Parent()).Where();
  return where != nullptr && has::FindCleanup(where->Parent()).Active();
}

void CleanupAttr::Cleanup() {
  if (!Active()) Schedule(timed_.After(), timed_.Jitter());
}

void CleanupAttr::Schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter) {
  Abort();
  has::Thing* parent = Parent();
  has::Inventory* where = has::FindLocate(parent).Where();
  has::ThingPtr holder = where != nullptr ? Shared(where->Parent()) : nullptr;
  const std::string uid = parent != nullptr ? parent->UID() : std::string();
  timed_.Queue(std::move(holder), "$CLEANUP " + uid, delay, jitter);
}

}  // namespace veskar::attr
