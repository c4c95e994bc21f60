#include "attr/init.h"

#include <mutex>
#include <string>
#include <string_view>

#include "attr/action.h"
#include "attr/alias.h"
#include "attr/barrier.h"
#include "attr/body.h"
#include "attr/cleanup.h"
#include "attr/description.h"
#include "attr/door.h"
#include "attr/exits.h"
#include "attr/gender.h"
#include "attr/health.h"
#include "attr/internal/registry.h"
#include "attr/inventory.h"
#include "attr/kindle.h"
#include "attr/locate.h"
#include "attr/name.h"
#include "attr/narrative.h"
#include "attr/on_texts.h"
#include "attr/player.h"
#include "attr/reset.h"
#include "attr/slotable.h"
#include "attr/start.h"
#include "attr/usage.h"
#include "attr/vetoes.h"
#include "attr/writing.h"
#include "event/event.h"

namespace veskar::attr {

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    // One line per kind: its class and the field names it is read from.
    internal::Register<Inventory>({"INVENTORY", "INV"});
    internal::Register<Locate>({"LOCATE"});
    internal::Register<NameAttr>({"NAME"});
    internal::Register<Alias>({"ALIAS", "ALIASES"});
    internal::Register<DescriptionAttr>({"DESCRIPTION"});
    internal::Register<WritingAttr>({"WRITING"});
    internal::Register<Narrative>({"NARRATIVE"});
    internal::Register<GenderAttr>({"GENDER"});
    internal::Register<OnAction>({"ONACTION"});
    internal::Register<OnCleanup>({"ONCLEANUP"});
    internal::Register<OnReset>({"ONRESET"});
    internal::Register<Vetoes>({"VETO", "VETOES"});
    internal::Register<Exits>({"EXITS", "EXIT"});
    internal::Register<Door>({"DOOR"});
    internal::Register<Barrier>({"BARRIER"});
    internal::Register<Start>({"START"});
    internal::Register<ActionAttr>({"ACTION"});
    internal::Register<CleanupAttr>({"CLEANUP"});
    internal::Register<ResetAttr>({"RESET"});
    internal::Register<Body>({"BODY"});
    internal::Register<Holdable>({"HOLDABLE"});
    internal::Register<Wearable>({"WEARABLE"});
    internal::Register<Wieldable>({"WIELDABLE"});
    internal::Register<Holding>({"HOLDING"});
    internal::Register<Wearing>({"WEARING"});
    internal::Register<Wielding>({"WIELDING"});
    internal::Register<Player>({"PLAYER"});  // accepted; builds nothing
    internal::Register<Health>({"HEALTH"});
    internal::Register<Kindle>({"KINDLE"});
    internal::Register<Kindled>({"KINDLED"});
    // A missing Name makes the preset's article definite, as an empty one does.
    static AbsentName absent_name;
    has::SetAbsent<has::Name>(absent_name);
    // The direction helpers and Within work without a location; Pick needs only the
    // registry of start locations.
    has::SetAbsent<has::Exits>(TheAbsentExits());
    has::SetAbsent<has::Start>(TheAbsentStart());
    // The event queue names the things of its log lines through these.
    event::SetFindName(
        [](const has::ThingPtr& t, std::string_view dflt) { return has::FindName(t).Name(dflt); });
    event::SetThingString(
        [](const has::ThingPtr& t) { return t != nullptr ? t->String() : std::string("<nil>"); });
  });
}

}  // namespace veskar::attr
