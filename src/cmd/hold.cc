// HOLD, WEAR and WIELD: put carried things to use on the actor's body. The body's
// slots and the slots each thing needs decide what fits; these commands choose the
// things, check the rules in a fixed order and report. A thing that cannot be used
// that way at all ends the command, so the rest of the line is not tried.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/slotable.h"
#include "cmd/internal/carry.h"
#include "cmd/matcher.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

// How a thing is put to use; the words of the replies follow from it.
enum class Way { kHold, kWear, kWield };

class Use : public Handler {
 public:
  void Process(State& s) const override {
    message::Buffer& actor = s.Msg().Actor();
    if (s.Words().empty()) {
      actor.SendInfo("You go to ", verb_, "... something?");
      return;
    }
    has::Inventory& inv = has::FindInventory(s.Actor());
    if (inv.Empty()) {
      actor.SendBad("You don't have anything to ", verb_, ".");
      return;
    }
    const std::string who = text::TitleFirst(has::FindName(s.Actor()).TheName("Someone"));
    has::Body& body = has::FindBody(s.Actor());
    const std::string ending = "' to " + std::string(verb_) + ".";
    const internal::ItemRefusals refuse = internal::CarriedRefusals(ending);
    for (const Result& r : MatchAll(s.Words(), inv.Contents())) {
      if (internal::RefuseItem(actor, r, refuse)) continue;
      const std::string name = has::FindName(r).TheName("Something");
      // Keeps a default holdable alive while it is used.
      std::shared_ptr<has::Holdable> holdable;
      has::Slotable* slotable = nullptr;
      bool found = false;
      switch (way_) {
        case Way::kHold:
          holdable = attr::FindHoldable(r.thing);
          slotable = holdable.get();
          found = holdable->Found();
          break;
        case Way::kWear:
          slotable = &has::FindWearable(r);
          found = slotable->Found();
          break;
        case Way::kWield:
          slotable = &has::FindWieldable(r);
          found = slotable->Found();
          break;
      }
      if (!found) {
        actor.SendBad(text::TitleFirst(name), " cannot be ", participle_, ".");
        return;
      }
      const std::vector<std::string> slots = slotable->Slots();
      if (!body.Found() || !body.Has(slots)) {
        actor.SendBad("You can't physically ", verb_, " ", name, ".");
        continue;
      }
      if (std::string usage = body.Usage(r); !usage.empty()) {
        actor.SendBad("You are already ", usage, " ", name, ".");
        continue;
      }
      if (has::VetoPtr veto =
              internal::FirstVeto(s.Actor(), s.Cmd(), {r.thing.get(), s.Actor().get()})) {
        actor.SendBad(veto->Message());
        continue;
      }
      if (PutToUse(body, *slotable)) {
        actor.SendGood("You ", verb_, " ", name, ".");
        s.Msg().Observer().SendInfo(who, " starts ", gerund_, " ",
                                    has::FindName(r).Name("something"), ".");
        continue;
      }
      std::vector<std::string> using_now;
      for (const has::ThingPtr& t : body.UsedBy(slots)) {
        using_now.push_back(has::FindName(t).Name("Something"));
      }
      actor.SendBad("You cannot ", verb_, " ", name, " while also using ", text::List(using_now),
                    ".");
    }
    s.SetOk();
  }

 protected:
  Use(Way way, std::string_view verb, std::string_view participle, std::string_view gerund)
      : way_(way), verb_(verb), participle_(participle), gerund_(gerund) {}

 private:
  // Body::Hold, Wear or Wield of the slotable, which is of the kind way_ names.
  bool PutToUse(has::Body& body, has::Slotable& slotable) const {
    switch (way_) {
      case Way::kHold:
        return body.Hold(static_cast<has::Holdable&>(slotable));
      case Way::kWear:
        return body.Wear(static_cast<has::Wearable&>(slotable));
      case Way::kWield:
        return body.Wield(static_cast<has::Wieldable&>(slotable));
    }
    return false;
  }

  const Way way_;
  const std::string_view verb_;        // "hold"
  const std::string_view participle_;  // "held"
  const std::string_view gerund_;      // "holding"
};

class Hold final : public Use {
 public:
  Hold() : Use(Way::kHold, "hold", "held", "holding") {}
};

class Wear final : public Use {
 public:
  Wear() : Use(Way::kWear, "wear", "worn", "wearing") {}
};

class Wield final : public Use {
 public:
  Wield() : Use(Way::kWield, "wield", "wielded", "wielding") {}
};

}  // namespace

VESKAR_COMMAND(Hold, "HOLD");
VESKAR_COMMAND(Wear, "WEAR");
VESKAR_COMMAND(Wield, "WIELD");

}  // namespace veskar::cmd
