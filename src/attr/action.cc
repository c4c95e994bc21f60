#include "attr/action.h"

#include "has/thing.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {

using namespace std::chrono_literals;

ActionAttr::ActionAttr(std::chrono::nanoseconds after, std::chrono::nanoseconds jitter,
                       std::chrono::nanoseconds due_in)
    : timed_(after, jitter, due_in) {}

std::unique_ptr<ActionAttr> NewAction(std::chrono::nanoseconds after,
                                      std::chrono::nanoseconds jitter) {
  return std::make_unique<ActionAttr>(after, jitter);
}

has::AttributePtr ActionAttr::Decode(std::string_view data) {
  TimedFields f = DecodeTimed("Action", data, false);
  return std::make_unique<ActionAttr>(f.after, f.jitter, f.due_in);
}

void ActionAttr::Abort() { timed_.Abort(); }

void ActionAttr::Action() { Schedule(timed_.After(), timed_.Jitter()); }

void ActionAttr::Resume() {
  if (timed_.DueIn() > 0s) Schedule(timed_.DueIn(), 0s);
}

void ActionAttr::Schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter) {
  timed_.Abort();
  has::Thing* parent = Parent();
  has::OnAction& on = has::FindOnAction(parent);
  if (!on.Found()) return;
  timed_.Queue(Shared(parent), "$ACTION " + on.ActionText(), delay, jitter);
}

void ActionAttr::Suspend() { timed_.Suspend(); }

has::AttributePtr ActionAttr::Copy() const {
  return std::make_unique<ActionAttr>(timed_.After(), timed_.Jitter(), timed_.Keep());
}

text::tree::Node* ActionAttr::Dump(text::tree::Node* node) const {
  text::tree::Node* line =
      node->Append("{} - after: {}, jitter: {}", Header(), text::DurationString(timed_.After()),
                   text::DurationString(timed_.Jitter()));
  timed_.DumpDue(line->Branch());
  return line;
}

void ActionAttr::Free() {
  timed_.Abort();
  attr::Attribute::Free();
}

std::pair<std::string, std::string> ActionAttr::Marshal() const {
  return {"action", recordjar::encode::PairList(timed_.MarshalPairs())};
}

}  // namespace veskar::attr
