// $CLEANUP <uid>: queued by a thing's clean-up timer on behalf of the thing that holds
// it (normally the location). The thing is junked, quietly when nobody is there to see
// it go, otherwise with its own clean-up text or a line saying it has gone.

#include <string>

#include "cmd/internal/queued.h"
#include "cmd/registry.h"
#include "cmd/state.h"

namespace veskar::cmd {
namespace {

class Cleanup final : public Handler {
 public:
  void Process(State& s) const override {
    has::Inventory* holder = internal::LockedHolder(s);
    if (holder == nullptr) return;
    has::Inventory& inv = *holder;
    const std::string& uid = s.Input().front();
    has::ThingPtr item = inv.Search(uid);
    if (item == nullptr) return;  // picked up or gone already

    has::OnCleanup& on = has::FindOnCleanup(item);
    const std::string text = on.CleanupText();
    if ((on.Found() && text.empty()) || !inv.Occupied() || inv.Crowded()) {
      s.ScriptNone("JUNK", uid);
      return;
    }
    const std::string message = on.Found() ? text
                                           : "You are sure you noticed " +
                                                 has::FindName(item).Name("something") +
                                                 " here, but you can't see it now.";
    const size_t locks = s.Locks().size();
    s.ScriptNone("JUNK", uid);
    if (s.Locks().size() != locks || !s.Ok()) return;
    s.Msg().Observers(&inv).SendInfo(message);
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Cleanup, "$CLEANUP");

}  // namespace veskar::cmd
