// CHAT: a channel to every player in the game, wherever they are, in its own colour.
// CHAT OFF and CHAT ON stop and start a player hearing it (the setting is kept in the
// player file). As with a shout from afar, a player in a crowded location hears
// nothing.

#include <string>
#include <vector>

#include "cmd/internal/hearers.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "has/thing.h"
#include "stats/players.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

// The channel's colour: apart from speech (yellow), replies (green, red) and the
// prompt (magenta).
constexpr std::string_view kChatColour = text::kCyan;

class Chat final : public Handler {
 public:
  void Process(State& s) const override {
    has::Player& me = has::FindPlayer(s.Actor());
    const std::vector<std::string>& input = s.Input();
    if (input.empty()) {
      s.Msg().Actor().SendInfo("What did you want to say on the chat channel?");
      return;
    }
    if (input.size() == 1) {
      const std::string word = text::ToUpper(input.front());
      if (word == "OFF" || word == "ON") {
        Switch(s, me, word == "ON");
        return;
      }
    }
    if (!me.Chat()) {
      s.Msg().Actor().SendBad("You are not listening to the chat channel. CHAT ON to listen.");
      return;
    }
    // Everybody who listens, locked before the message is written.
    std::vector<has::ThingPtr> hearers;
    auto listens = [&s](const has::ThingPtr& t) {
      return t != s.Actor() && has::FindPlayer(t).Chat();
    };
    if (!internal::LockHearers(s, listens, &hearers)) return;

    const std::string text = State::JoinWords(input);
    const std::string who = text::TitleFirst(has::FindName(s.Actor()).TheName("Someone"));
    s.Msg().Actor().Send(kChatColour, "You chat: ", text);
    s.Channel().Send(kChatColour, who, " chats: ", text);
    for (has::ThingPtr& t : hearers) {
      // Held now, so the hearer stays where it is until the message is delivered.
      if (has::FindLocate(t).Where()->Crowded()) continue;
      s.AddHearer(std::move(t));
    }
    s.SetOk();
  }

 private:
  static void Switch(State& s, has::Player& me, bool on) {
    if (!me.Found()) {
      s.Msg().Actor().SendBad("Only players can listen to the chat channel.");
      return;
    }
    if (me.SetChat(on) == on) {
      s.Msg().Actor().SendInfo(on ? "You are already listening to the chat channel."
                                  : "You are not listening to the chat channel.");
      return;
    }
    s.Msg().Actor().SendGood(on ? "You listen to the chat channel again."
                                : "You stop listening to the chat channel.");
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Chat, "CHAT");

}  // namespace veskar::cmd
