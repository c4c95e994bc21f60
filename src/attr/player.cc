#include "attr/player.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "attr/vetoes.h"
#include "has/thing.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

// The value of the field named name in any case, or null.
const std::string* Field(const recordjar::Record& record, std::string_view name) {
  if (auto it = record.find(std::string(name)); it != record.end()) return &it->second;
  for (const auto& [k, v] : record) {
    if (text::ToUpper(k) == name) return &v;
  }
  return nullptr;
}

}  // namespace

// --- Account ---

recordjar::Record Account::Marshal() const {
  recordjar::Record r = {
      {"account", recordjar::encode::String(account)},
      {"password", recordjar::encode::String(password)},
      {"salt", recordjar::encode::String(salt)},
      {"created", recordjar::encode::DateTime(created)},
  };
  // Only a player who switched the channel off has the field, so files of players
  // who never did stay as they were.
  if (!chat) r["chat"] = recordjar::encode::Boolean(false);
  return r;
}

Account Account::Unmarshal(const recordjar::Record& record) {
  Account a;
  auto text = [&record](std::string_view name) {
    const std::string* v = Field(record, name);
    return v ? recordjar::decode::String(*v) : std::string();
  };
  a.account = text("ACCOUNT");
  a.password = text("PASSWORD");
  a.salt = text("SALT");
  if (const std::string* created = Field(record, "CREATED")) {
    a.created = recordjar::decode::DateTime(*created);
  } else {
    a.created = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  }
  if (const std::string* chat = Field(record, "CHAT")) {
    a.chat = recordjar::decode::Boolean(recordjar::decode::String(*chat));
  }
  return a;
}

// --- Player ---

Player::Player(std::weak_ptr<has::Writer> writer, Account account)
    : writer_(std::move(writer)), chat_(account.chat), account_(std::move(account)) {}

std::unique_ptr<Player> NewPlayer(std::weak_ptr<has::Writer> writer, Account account) {
  return std::make_unique<Player>(std::move(writer), std::move(account));
}

has::AttributePtr Player::Decode(std::string_view) { return nullptr; }

has::PromptStyle Player::SetPromptStyle(has::PromptStyle style) {
  std::unique_lock lock(mu_);
  return std::exchange(style_, style);
}

has::PromptStyle Player::Style() const {
  std::shared_lock lock(mu_);
  return style_;
}

std::shared_ptr<has::Writer> Player::LockWriter(has::PromptStyle* style) const {
  std::shared_lock lock(mu_);
  if (style != nullptr) *style = style_;
  return writer_.lock();
}

template <class Hand>
size_t Player::WithPrompt(std::string_view data, Hand hand) {
  has::PromptStyle style;
  std::shared_ptr<has::Writer> writer = LockWriter(&style);
  // Holding the writer for the call keeps the client alive while it queues the data.
  if (writer == nullptr) return 0;
  // Each thread keeps one string for joining the data and the prompt, so delivering
  // a line to a room allocates nothing here. A nested write (none is expected) finds
  // it taken and uses a fresh one.
  thread_local std::string scratch;
  std::string out = std::move(scratch);
  out.assign(data);
  AppendPrompt(out, style);
  const size_t n = hand(*writer, std::string_view(out));
  if (out.capacity() <= kScratchKept) scratch = std::move(out);
  return n;
}

size_t Player::Write(std::string_view data) {
  return WithPrompt(data, [](has::Writer& w, std::string_view out) { return w.Write(out); });
}

size_t Player::WriteShared(const has::SharedText& text) {
  // The prompt alone is this player's ending of the shared block.
  return WithPrompt(
      {}, [&](has::Writer& w, std::string_view prompt) { return w.WriteShared(text, prompt); });
}

size_t Player::WriteSegments(std::span<const has::Segment> segments) {
  return WithPrompt({}, [&](has::Writer& w, std::string_view prompt) {
    // Rare (a block with a save's reply still to come), so it may allocate.
    std::vector<has::Segment> all(segments.begin(), segments.end());
    all.push_back({prompt, nullptr});
    return w.WriteSegments(all);
  });
}

void Player::Push() {
  if (std::shared_ptr<has::Writer> writer = LockWriter()) writer->Push();
}

recordjar::Record Player::MarshalAccount() const {
  Account a = account_;
  a.chat = Chat();
  return a.Marshal();
}

bool Player::Chat() const {
  std::shared_lock lock(mu_);
  return chat_;
}

bool Player::SetChat(bool on) {
  std::unique_lock lock(mu_);
  return std::exchange(chat_, on);
}

std::string Player::Prompt() const { return BuildPrompt(Style()); }

std::string Player::BuildPrompt(has::PromptStyle style) const {
  std::string prompt;
  AppendPrompt(prompt, style);
  return prompt;
}

void Player::AppendPrompt(std::string& out, has::PromptStyle style) const {
  out.append(text::kMagenta);
  // Health gives nothing to the brief prompt (or none): the prompt of most players,
  // laid out for every line they hear, then reads no other object.
  if (style != has::StyleBrief && style != has::StyleNone) {
    has::FindHealth(Parent()).AppendPrompt(out, style);
  }
  if (style != has::StyleNone) out.push_back('>');
}

has::VetoPtr Player::Check(const has::ThingPtr&, has::Commands cmds) const {
  for (const std::string& cmd : cmds) {
    if (cmd == "JUNK") {
      return NewVeto("JUNK", text::TitleFirst(has::FindName(Parent()).TheName("Someone")) +
                                 " does not want to be junked!");
    }
    if (cmd == "PUTIN") {
      return NewVeto("PUTIN", "You can't put anything into " +
                                  has::FindName(Parent()).TheName("Someone") + "!");
    }
  }
  return nullptr;
}

has::AttributePtr Player::Copy() const {
  std::shared_lock lock(mu_);
  auto p = NewPlayer(writer_);
  p->style_ = style_;
  return p;
}

text::tree::Node* Player::Dump(text::tree::Node* node) const {
  return node->Append("{}", Header());
}

void Player::Free() {
  {
    std::unique_lock lock(mu_);
    writer_.reset();
  }
  attr::Attribute::Free();
}

std::pair<std::string, std::string> Player::Marshal() const { return {}; }

}  // namespace veskar::attr
