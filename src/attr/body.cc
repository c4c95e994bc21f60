/*
 * Tracks which thing occupies which slot of a body. Each slot has a name, which may repeat, a
 * shared pointer to its occupant and bits telling how it is used. Hold, Wear and Wield all go
 * through Use, which claims one free slot for each name the item asks for, or none at all. The
 * queries scan the slots in order, so slot order decides which slot is claimed first and how
 * results are sorted. Marshal writes the number of slots per name, not their occupants.
 */
#include "attr/body.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <system_error>

#include "attr/usage.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

// The count of a slot entry: 1 when missing or not a number.
int SlotCount(std::string_view name, std::string_view value) {
  std::string_view digits = value;
  // std::from_chars accepts no leading plus, so "+2" is stripped to "2" first.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return 1;  // "+-2" is no number
  }
  long long n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole text must be a number: "2x" counts as 1. This test can precede the overflow test
  // because from_chars moves past all the digits even when the value does not fit.
  if (digits.empty() || end != digits.data() + digits.size()) return 1;
  // On overflow n is left unchanged, so it is set by sign: a huge negative count becomes 0, and a
  // huge positive one goes just over the limit to be logged and capped below.
  if (ec == std::errc::result_out_of_range) n = digits.front() == '-' ? 0 : kMaxSlotCount + 1LL;
  if (n > kMaxSlotCount) {
    VLOG("Too many slots: {}→{}, using {}", text::QuoteIfUnsafe(name), value, kMaxSlotCount);
    return kMaxSlotCount;
  }
  return n < 0 ? 0 : static_cast<int>(n);
}

// Table order is the order of the names in dumps, and it decides which name Usage returns when
// several bits are set.
constexpr std::pair<UsageBits, std::string_view> kUsageBitNames[] = {
    {kMissing, "missing"}, {kWearing, "wearing"}, {kWielding, "wielding"}, {kHolding, "holding"}};

// "[a b]": a list of texts in brackets separated by spaces.
std::string Bracketed(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  return out + "]";
}

// The thing behind a plain pointer, or null when it is not shared (every thing made by
// NewThing is).
has::ThingPtr Shared(has::Thing* t) { return t ? t->weak_from_this().lock() : nullptr; }

}  // namespace

std::vector<std::string> UsageBitNames(UsageBits bits) {
  std::vector<std::string> names;
  for (auto [bit, name] : kUsageBitNames) {
    if (bits & bit) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> DecodeSlots(std::string_view data) {
  std::vector<std::string> names;
  for (const auto& [name, value] : recordjar::decode::PairList(data)) {
    int n = SlotCount(name, value);
    // Repeats the name once per slot: "EYE→2 NOSE→1" becomes EYE, EYE, NOSE, and a count of 0 adds
    // nothing.
    for (int i = 0; i < n; ++i) names.push_back(name);
  }
  return names;
}

// --- Body ---

Body::Body(const std::vector<std::string>& names) {
  slots_.reserve(names.size());
  for (const std::string& name : names) {
    // "!HAND" makes a slot named HAND that is marked missing; it keeps its place but can't be
    // claimed by Use.
    if (name.starts_with('!')) {
      slots_.push_back(Slot{name.substr(1), nullptr, kMissing});
    } else {
      slots_.push_back(Slot{name, nullptr, 0});
    }
  }
}

Body::Body(std::vector<Slot> slots) : slots_(std::move(slots)) {}

std::unique_ptr<Body> NewBody(const std::vector<std::string>& names) {
  return std::make_unique<Body>(names);
}

has::AttributePtr Body::Decode(std::string_view data) { return NewBody(DecodeSlots(data)); }

bool Body::Use(has::Slotable& item, UsageBits bit) {
  has::ThingPtr t = Shared(item.Parent());
  // An item that is not attached to a shared thing can't occupy a slot.
  if (t == nullptr) return false;
  for (const std::string& name : item.Slots()) {
    bool taken = false;
    for (Slot& s : slots_) {
      // Setting the occupant makes the slot unavailable to the next name, so an item that lists
      // HAND twice needs two different HAND slots.
      if (s.ref == name && s.used == nullptr && !(s.usage & kMissing)) {
        s.used = t;
        s.usage |= bit;
        taken = true;
        break;
      }
    }
    if (!taken) {
      // All or nothing: if the second HAND can't be found, the first is given up too, and no slot
      // refers to the thing when false is returned.
      RemoveThing(t.get());
      return false;
    }
  }
  return true;
}

bool Body::Hold(has::Holdable& item) { return Use(item, kHolding); }
bool Body::Wear(has::Wearable& item) { return Use(item, kWearing); }
bool Body::Wield(has::Wieldable& item) { return Use(item, kWielding); }

void Body::RemoveThing(const has::Thing* t) {
  if (t == nullptr) return;
  for (Slot& s : slots_) {
    if (s.used.get() == t) {
      s.used = nullptr;
      s.usage &= static_cast<UsageBits>(~kInUse);
    }
  }
}

void Body::Remove(const has::ThingPtr& item) { RemoveThing(item.get()); }

void Body::RemoveAll() {
  for (Slot& s : slots_) {
    if (s.usage & kInUse) {
      s.used = nullptr;
      s.usage &= static_cast<UsageBits>(~kInUse);
    }
  }
}

std::vector<has::ThingPtr> Body::UsedWith(UsageBits bit) const {
  std::vector<has::ThingPtr> out;
  for (const Slot& s : slots_) {
    // An item that fills several slots is listed once, at the place of its first matching slot.
    if ((s.usage & bit) && s.used != nullptr &&
        std::find(out.begin(), out.end(), s.used) == out.end()) {
      out.push_back(s.used);
    }
  }
  return out;
}

std::vector<has::ThingPtr> Body::Holding() const { return UsedWith(kHolding); }
std::vector<has::ThingPtr> Body::Wearing() const { return UsedWith(kWearing); }
std::vector<has::ThingPtr> Body::Wielding() const { return UsedWith(kWielding); }

bool Body::Using(const has::ThingPtr& item) const {
  // Empty slots hold null, so without this test a null item would count as in use on any body with
  // a free slot.
  if (item == nullptr) return false;
  for (const Slot& s : slots_) {
    if (s.used == item) return true;
  }
  return false;
}

std::string Body::Usage(const has::ThingPtr& item) const {
  if (item == nullptr) return {};
  for (const Slot& s : slots_) {
    if (s.used != item) continue;
    // The first slot holding the item answers for all of them.
    std::vector<std::string> names = UsageBitNames(s.usage & kInUse);
    return names.empty() ? std::string() : names.front();
  }
  return {};
}

std::vector<has::ThingPtr> Body::UsedBy(const std::vector<std::string>& names) const {
  std::vector<std::string> wanted = names;
  std::vector<has::ThingPtr> out;
  for (const Slot& s : slots_) {
    if (s.usage & kMissing) continue;
    auto it = std::find(wanted.begin(), wanted.end(), s.ref);
    // An empty slot does not use up the name: asked for one HAND when the first is empty and the
    // second holds a sword, this goes on and finds the sword. Each name yields at most one
    // occupied slot.
    if (it == wanted.end() || s.used == nullptr) continue;
    wanted.erase(it);
    if (std::find(out.begin(), out.end(), s.used) == out.end()) out.push_back(s.used);
  }
  return out;
}

// Counts slots whether occupied or not: HAND twice needs two HAND slots that are not missing. An
// empty request is answered with false.
bool Body::Has(const std::vector<std::string>& names) const {
  if (names.empty()) return false;
  std::vector<std::string> wanted = names;
  for (const Slot& s : slots_) {
    if (s.usage & kMissing) continue;
    auto it = std::find(wanted.begin(), wanted.end(), s.ref);
    if (it == wanted.end()) continue;
    wanted.erase(it);
    if (wanted.empty()) return true;
  }
  return false;
}

void Body::RunSaveHook() {
  has::Thing* owner = Parent();
  if (owner == nullptr) return;
  // Attributes the owner already has are left alone, and the flags set in the loop keep a second
  // slot with the same bit from adding another.
  bool holding = has::FindHolding(owner).Found();
  bool wearing = has::FindWearing(owner).Found();
  bool wielding = has::FindWielding(owner).Found();
  for (const Slot& s : slots_) {
    if (holding && wearing && wielding) break;
    if ((s.usage & kHolding) && !holding) {
      owner->Add(NewHolding({}));
      holding = true;
    } else if ((s.usage & kWearing) && !wearing) {
      owner->Add(NewWearing({}));
      wearing = true;
    } else if ((s.usage & kWielding) && !wielding) {
      owner->Add(NewWielding({}));
      wielding = true;
    }
  }
}

// The occupants and usage bits are copied with the slots, so both bodies share ownership of the
// same things until one lets go.
has::AttributePtr Body::Copy() const { return std::make_unique<Body>(slots_); }

text::tree::Node* Body::Dump(text::tree::Node* node) const {
  text::tree::Node* line = node->AppendText(Header());
  text::tree::Node* branch = line->Branch();
  // A slot is not an attribute; its lines name it "*attr.slot", as an inventory's
  // lists are "*attr.list".
  for (const Slot& s : slots_) {
    std::string bits = Bracketed(UsageBitNames(s.usage));
    if (s.used != nullptr) {
      branch->Append("*attr.slot - ref: {}, inuse: {} {}, usageBits: {:08b} {}", text::Quote(s.ref),
                     Address(s.used.get()), text::Quote(has::FindName(s.used).Name("Something")),
                     s.usage, bits);
    } else {
      branch->Append("*attr.slot - ref: {}, usageBits: {:08b} {}", text::Quote(s.ref), s.usage,
                     bits);
    }
  }
  return line;
}

void Body::Free() {
  RemoveAll();
  // With no slots left, Has answers false and any item that needs a slot is refused.
  slots_.clear();
  attr::Attribute::Free();
}

std::pair<std::string, std::string> Body::Marshal() const {
  std::map<std::string, int> counts;
  // Missing slots are counted apart under their "!" name, which the constructor understands: two
  // good hands and a lost one give HAND 2 and !HAND 1.
  for (const Slot& s : slots_) ++counts[(s.usage & kMissing) ? "!" + s.ref : s.ref];
  std::map<std::string, std::string> pairs;
  for (const auto& [name, n] : counts) pairs.emplace(name, std::to_string(n));
  return {"body", recordjar::encode::PairList(pairs)};
}

// --- the standard body ---

const std::vector<std::string>& StandardSlots() {
  // Built once, on first use, and shared by later calls. It has 47 slots: 11 for head and neck, 11
  // for each arm, 4 for the trunk and 5 for each leg.
  static const std::vector<std::string> slots = [] {
    std::vector<std::string> s = {"HEAD", "FACE",  "EAR",       "EYE",       "NOSE", "EYE",
                                  "EAR",  "MOUTH", "UPPER_LIP", "LOWER_LIP", "NECK"};
    for (int side = 0; side < 2; ++side) {
      for (const char* part : {"SHOULDER", "UPPER_ARM", "ELBOW", "LOWER_ARM", "WRIST", "HAND"}) {
        s.emplace_back(part);
      }
      for (int i = 0; i < 4; ++i) s.emplace_back("FINGER");
      s.emplace_back("THUMB");
    }
    for (const char* part : {"BACK", "CHEST", "WAIST", "PELVIS"}) s.emplace_back(part);
    for (int leg = 0; leg < 2; ++leg) {
      for (const char* part : {"UPPER_LEG", "KNEE", "LOWER_LEG", "ANKLE", "FOOT"}) {
        s.emplace_back(part);
      }
    }
    return s;
  }();
  return slots;
}

std::unique_ptr<Body> NewStandardBody() { return NewBody(StandardSlots()); }

}  // namespace veskar::attr
