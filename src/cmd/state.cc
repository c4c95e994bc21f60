#include "cmd/state.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "cmd/internal/stop_words.h"
#include "cmd/registry.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

// An inventory that is there: null for none and for an absent value.
has::Inventory* Present(has::Inventory* i) { return i != nullptr && i->Found() ? i : nullptr; }

}  // namespace

State::State(has::ThingPtr actor, std::string_view input, bool scripting)
    : actor_(std::move(actor)), scripting_(scripting) {
  Tokenize(input);
}

namespace {

template <class Words>
std::string Join(const Words& words) {
  std::string line;
  bool first = true;
  for (std::string_view w : words) {
    if (!first) line += ' ';
    line += w;
    first = false;
  }
  return line;
}

}  // namespace

std::string State::JoinWords(std::initializer_list<std::string_view> words) { return Join(words); }

std::string State::JoinWords(std::span<const std::string> words) { return Join(words); }

void State::Tokenize(std::string_view line) {
  std::vector<std::string_view> fields = text::Fields(line);
  input_.assign(fields.begin(), fields.end());
  cmd_.clear();
  words_.clear();
  if (input_.empty()) return;  // the empty command
  std::vector<std::string> words = internal::RemoveStopWords(input_);
  if (words.empty()) {
    // Only stop words: no handler has this word, so the reply is the unknown one.
    cmd_ = "Eh?";
    return;
  }
  cmd_ = text::ToUpper(words.front());
  words_.reserve(words.size() - 1);
  for (size_t i = 1; i < words.size(); ++i) words_.push_back(text::ToUpper(words[i]));
  input_.erase(input_.begin());
}

void State::Run() {
  while (!Sync()) {
  }
  // Every lock is released now.
  std::vector<std::function<void()>> after = std::move(after_);
  after_.clear();
  for (std::function<void()>& f : after) f();
}

void State::AddLock(has::Inventory* i) {
  i = Present(i);
  if (i == nullptr) return;
  locks_.Add(i->Outermost());
}

void State::SetWhere(has::Inventory* i) {
  where_ = Present(i);
  // Every buffer of the held inventories exists already: this only repoints Observer.
  msg_.Allocate(where_, held_.Members());
}

bool State::CanLock(has::Inventory* i) const {
  i = Present(i);
  if (i == nullptr) return true;
  // What the current run actually holds: an inventory asked for during this run is
  // in locks_ already but is not locked until the next run.
  return held_.Contains(i->Outermost());
}

bool State::Sync() {
  // Lock what was asked for, in ascending lock ID; released on every way out, and
  // forgotten so that between runs CanLock finds nothing held.
  struct Release {
    attr::LockSet& held;
    ~Release() {
      held.Unlock();
      held.Clear();
    }
  } release{held_};
  // Every run starts afresh: what a run that asked for more locks wrote, heard or
  // chose is dropped with it, so only the run that completes is delivered.
  Restart();
  held_.Assign(locks_);
  held_.Lock();

  // An actor that moved since the last run is re-synchronised before its handler runs.
  has::Inventory* now = Present(has::FindLocate(actor_).Where());
  if (now != where_ || !CanLock(now)) {
    where_ = now;
    locks_.Clear();
    AddLock(where_);
    return false;
  }
  // Only a location acts from nowhere; anything else that is nowhere is dropped.
  if (where_ == nullptr && !has::FindExits(actor_).Found()) return true;

  msg_.Allocate(where_, locks_.Members());
  size_t asked = locks_.Size();
  Dispatch();
  if (locks_.Size() != asked) return false;  // the handler asked for more locks
  Messenger();
  return true;
}

void State::Restart() {
  msg_.Deallocate();
  if (channel_ != nullptr) channel_->Reset();
  hearers_.clear();
  participant_.reset();
  ok_ = false;
  after_.clear();
}

void State::Dispatch() {
  if (!cmd_.empty() && cmd_.front() == '$' && !scripting_) {
    msg_.Actor().SendBad("Ehh?");
    return;
  }
  if (const Handler* h = FindHandler(cmd_); h != nullptr) {
    h->Process(*this);
  } else {
    msg_.Actor().SendBad("Eh?");
  }
}

void State::Messenger() {
  // The actor always gets its block, even an empty one, so a player always gets a
  // fresh prompt.
  if (has::Player& p = has::FindPlayer(actor_); p.Found()) {
    msg_.Actor().Deliver(&p);
    // The actor's reply is whole: it goes out before the others' blocks are laid out.
    p.Push();
  }
  // An actor that is its own participant (TELL to oneself, EXAMINE of oneself) has
  // heard its own block already: the participant's message would tell it twice.
  if (participant_ != nullptr && participant_ != actor_ && msg_.Participant().Len() > 0) {
    if (has::Player& p = has::FindPlayer(participant_); p.Found()) msg_.Participant().Deliver(&p);
  }
  // Scratch lists kept by the thread, so that no delivery allocates them afresh.
  // Nothing delivered here runs a command, so no other Messenger shares them meanwhile.
  thread_local std::vector<has::Player*> recipients;
  thread_local std::vector<const has::Thing*> present;
  for (const auto& [where, buffer] : msg_.Observers()) {
    if (buffer->Len() == 0) continue;
    recipients.clear();
    // The command holds this location's lock, so its players stay while they hear.
    present.clear();
    where->AppendPlayers(present);
    for (const has::Thing* t : present) {
      if (t == actor_.get() || t == participant_.get()) continue;
      if (has::Player& p = has::FindPlayer(t); p.Found()) recipients.push_back(&p);
    }
    buffer->DeliverEach(recipients);
  }
  if (channel_ != nullptr && channel_->Len() > 0) {
    recipients.clear();
    for (const has::ThingPtr& t : hearers_) {
      if (t == actor_) continue;
      if (has::Player& p = has::FindPlayer(t); p.Found()) recipients.push_back(&p);
    }
    channel_->DeliverEach(recipients);
  }
  hearers_.clear();
  recipients.clear();
  msg_.Deallocate();
}

State::~State() { message::ReleaseBuffer(std::move(channel_)); }

message::Buffer& State::Channel() {
  if (channel_ == nullptr) channel_ = message::AcquireBuffer();
  return *channel_;
}

void State::AddHearer(has::ThingPtr t) {
  if (t == nullptr || std::find(hearers_.begin(), hearers_.end(), t) != hearers_.end()) return;
  hearers_.push_back(std::move(t));
}

void State::ScriptLine(bool actor, bool participant, bool observers, std::string_view line) {
  // Everything the nested command changes and this one needs back, restored on every
  // way out.
  class Saved {
   public:
    Saved(State& s, bool actor, bool participant, bool observers)
        : s_(s),
          input_(std::move(s.input_)),
          cmd_(std::move(s.cmd_)),
          words_(std::move(s.words_)),
          scripting_(s.scripting_) {
      if (!s.msg_.Allocated()) return;
      actor_ = &s.msg_.Actor();
      participant_ = &s.msg_.Participant();
      actor_silent_ = actor_->Silent(!actor);
      participant_silent_ = participant_->Silent(!participant);
      std::tie(observers_silent_, observers_heard_) = s.msg_.Observers().Silent(!observers);
    }
    ~Saved() {
      if (actor_ != nullptr) actor_->Silent(actor_silent_);
      if (participant_ != nullptr) participant_->Silent(participant_silent_);
      observers_silent_.Silent(true);
      observers_heard_.Silent(false);
      s_.input_ = std::move(input_);
      s_.cmd_ = std::move(cmd_);
      s_.words_ = std::move(words_);
      s_.scripting_ = scripting_;
    }

   private:
    State& s_;
    std::vector<std::string> input_;
    std::string cmd_;
    std::vector<std::string> words_;
    bool scripting_;
    message::Buffer* actor_ = nullptr;
    message::Buffer* participant_ = nullptr;
    bool actor_silent_ = false;
    bool participant_silent_ = false;
    message::Buffers observers_silent_;  // the observers' buffers that were silent
    message::Buffers observers_heard_;   // and those that were not
  } saved(*this, actor, participant, observers);

  Tokenize(line);
  ok_ = false;
  scripting_ = true;
  Dispatch();
}

void State::AsParticipantLine(std::string_view line) {
  if (participant_ == nullptr) return;
  struct Swap {
    State& s;
    void Do() {
      std::swap(s.actor_, s.participant_);
      s.msg_.SwapActorParticipant();
    }
    ~Swap() { Do(); }
  } swap{*this};
  swap.Do();
  ScriptLine(true, true, true, line);
}

}  // namespace veskar::cmd
