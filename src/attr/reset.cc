#include "attr/reset.h"

#include <vector>

#include "has/thing.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {

using namespace std::chrono_literals;

namespace {

// Fills to's (empty) inventory from from's: a spawned copy of each spawnable thing,
// and every other thing itself, enabled or disabled as it was. A disabled copy goes
// on with the time its template's reset had left.
void SpawnInventory(const has::ThingPtr& from, const has::ThingPtr& to) {
  has::Inventory& src = has::FindInventory(from);
  if (!src.Found()) return;
  has::Inventory& dst = has::FindInventory(to);
  for (const has::ThingPtr& t : src.Contents()) {
    if (!has::FindReset(t).Spawnable()) {
      src.Move(t, &dst);
      continue;
    }
    has::ThingPtr c = t->Copy();
    // Spawned first: a copy is not unique and holds no claim on its origin.
    has::FindReset(c).Spawned();
    has::FindLocate(c).SetOrigin(&dst);
    SpawnInventory(t, c);
    dst.Add(c);
    dst.Enable(c);
  }
  for (const has::ThingPtr& t : src.Disabled()) {
    if (!has::FindReset(t).Spawnable()) {
      src.Move(t, &dst);
      continue;
    }
    has::ThingPtr c = t->Copy();
    has::Reset& r = has::FindReset(c);
    r.Spawned();
    has::FindLocate(c).SetOrigin(&dst);
    SpawnInventory(t, c);
    r.Resume();
    dst.Add(c);
  }
}

}  // namespace

ResetAttr::ResetAttr(std::chrono::nanoseconds after, std::chrono::nanoseconds jitter, bool spawn,
                     bool wait, std::chrono::nanoseconds due_in)
    : TimedAttr(after, jitter, due_in), spawn_(spawn), wait_(wait) {}

std::unique_ptr<ResetAttr> NewReset(std::chrono::nanoseconds after, std::chrono::nanoseconds jitter,
                                    bool spawn, bool wait) {
  return std::make_unique<ResetAttr>(after, jitter, spawn, wait);
}

has::AttributePtr ResetAttr::Decode(std::string_view data) {
  TimedFields f = DecodeTimed("Reset", data, true);
  return std::make_unique<ResetAttr>(f.after, f.jitter, f.spawn, f.wait, f.due_in);
}

bool ResetAttr::IsSpawned() const { return spawned_; }

void ResetAttr::Reset() { Schedule(timed_.After(), timed_.Jitter()); }

void ResetAttr::Schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter) {
  has::Thing* parent = Parent();
  has::Inventory* origin = has::FindLocate(parent).Origin();
  has::ThingPtr home = origin != nullptr ? Shared(origin->Parent()) : nullptr;
  const std::string uid = parent != nullptr ? parent->UID() : std::string();
  timed_.Queue(std::move(home), "$RESET " + uid, delay, jitter);
}

has::ThingPtr ResetAttr::Spawn() {
  has::Thing* parent = Parent();
  if (!spawn_ || parent == nullptr) return nullptr;
  has::ThingPtr from = parent->shared_from_this();
  has::ThingPtr copy = from->Copy();

  // The template stays in its origin, out of play, until its reset brings it back.
  if (has::Inventory* origin = has::FindLocate(from).Origin()) origin->Disable(from);
  Reset();

  // A copy is neither a template nor unique.
  if (has::Reset& r = copy->FindAttr<has::Reset>(); r.Found()) {
    if (has::AttributePtr removed = copy->Remove(r)) removed->Free();
  }
  has::Locate& place = has::FindLocate(copy);
  place.SetOrigin(nullptr);
  SpawnInventory(from, copy);
  if (has::Inventory* where = place.Where()) {
    where->Add(copy);
    where->Enable(copy);
  }
  return copy;
}

void StartHiddenReset(const has::ThingPtr& t) {
  auto* reset = dynamic_cast<ResetAttr*>(&has::FindReset(t));
  if (reset == nullptr) return;
  if (reset->Timer().DueIn() > Timed::Duration::zero()) {
    reset->Resume();
  } else {
    reset->Reset();
  }
}

bool ResetAttr::Spawnable() const { return spawn_; }

void ResetAttr::Spawned() { spawned_ = true; }

bool ResetAttr::Unique() const { return !spawn_; }

bool ResetAttr::Wait() const { return wait_; }

has::AttributePtr ResetAttr::Copy() const {
  return std::make_unique<ResetAttr>(timed_.After(), timed_.Jitter(), spawn_, wait_, timed_.Keep());
}

text::tree::Node* ResetAttr::Dump(text::tree::Node* node) const {
  text::tree::Node* line =
      node->Append("{} - after: {}, jitter: {}, spawn: {}, spawned: {}, wait: {}", Header(),
                   text::DurationString(timed_.After()), text::DurationString(timed_.Jitter()),
                   spawn_, spawned_, wait_);
  timed_.DumpDue(line->Branch());
  return line;
}

std::pair<std::string, std::string> ResetAttr::Marshal() const {
  std::map<std::string, std::string> pairs = timed_.MarshalPairs();
  pairs["spawn"] = recordjar::encode::Boolean(spawn_);
  pairs["wait"] = recordjar::encode::Boolean(wait_);
  return {"reset", recordjar::encode::PairList(pairs)};
}

}  // namespace veskar::attr
