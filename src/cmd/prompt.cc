// /PROMPT: shows or sets the player's prompt style.

#include <string_view>

#include "cmd/registry.h"
#include "cmd/state.h"

namespace veskar::cmd {
namespace {

class Prompt final : public Handler {
 public:
  void Process(State& s) const override {
    has::Player& p = has::FindPlayer(s.Actor());
    // No prompt for the moment: the reply is delivered before the new style applies.
    has::PromptStyle style = p.SetPromptStyle(has::StyleNone);
    message::Buffer& out = s.Msg().Actor();
    if (s.Words().empty()) {
      switch (style) {
        case has::StyleNone:
          out.SendInfo("Prompt is currently set to none.");
          break;
        case has::StyleBrief:
          out.SendInfo("Prompt is currently set to brief.");
          break;
        case has::StyleShort:
          out.SendInfo("Prompt is currently set to short.");
          break;
        case has::StyleLong:
          out.SendInfo("Prompt is currently set to long.");
          break;
        default:
          out.SendInfo("Prompt is currently unknown.");
          break;
      }
    } else {
      const std::string& word = s.Words().front();
      if (word == "NONE") {
        style = has::StyleNone;
        out.SendInfo("Prompt set to none.");
      } else if (word == "BRIEF") {
        style = has::StyleBrief;
        out.SendInfo("Prompt set to brief.");
      } else if (word == "SHORT") {
        style = has::StyleShort;
        out.SendInfo("Prompt set to short.");
      } else if (word == "LONG") {
        style = has::StyleLong;
        out.SendInfo("Prompt set to long.");
      } else {
        out.SendInfo("Invalid prompt given.");
      }
    }
    p.SetPromptStyle(style);
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Prompt, "/PROMPT");

}  // namespace veskar::cmd
