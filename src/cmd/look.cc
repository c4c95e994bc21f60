// LOOK: the location's title, its description, who and what is here, and its exits.
// Only the actor's own location is read, which the pipeline already holds.

#include <string>
#include <vector>

#include "attr/description.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "has/thing.h"
#include "message/buffer.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

class Look final : public Handler {
 public:
  void Process(State& s) const override {
    // A location acting on its own is nowhere; it sees the absent location.
    has::Inventory& where = s.Where() ? *s.Where() : has::Absent<has::Inventory>();
    const has::Thing* location = where.Parent();
    message::Buffer& out = s.Msg().Actor();

    out.Send(text::kCyan, text::TitleFirst(has::FindName(location).Name("Somewhere")),
             text::kReset);
    out.Send();  // ends the title line; the description starts on the next
    // A description may be empty for now (a kindled world's text while it rests).
    for (has::Description* d : attr::FindAllDescription(location)) {
      if (std::string text = d->Description(); !text.empty()) out.Append(text);
    }
    out.Send();

    // The colours are written as text, not as coloured messages, and are not reset.
    bool listed = false;
    if (where.Crowded()) {
      out.Send(message::kGreen, "You see a crowd here.");
      listed = true;
    } else {
      // The command holds this location's lock, so what is listed stays while it is
      // named; plain pointers spare a copy of every handle. Each thread keeps its list.
      thread_local std::vector<const has::Thing*> here;
      here.clear();
      where.AppendPlayers(here);
      for (const has::Thing* t : here) {
        if (t == s.Actor().get()) continue;
        out.Send(message::kGreen, "You see ", has::FindName(t).Name("someone"), " here.");
        listed = true;
      }
      here.clear();
      where.AppendContents(here);
      for (const has::Thing* t : here) {
        out.Send(message::kYellow, "You see ", has::FindName(t).Name("something"), " here.");
        listed = true;
      }
    }
    if (listed) out.Send();

    out.Send(text::kCyan, has::FindExits(location).List());
    s.Msg().Observer().SendInfo(text::TitleFirst(has::FindName(s.Actor()).Name("Someone")),
                                " starts looking around.");
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Look, "L", "LOOK");

}  // namespace veskar::cmd
