#include "attr/health.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "has/thing.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

// The widest padding put in front of the current points.
constexpr size_t kMaxPadding = 20;

int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::atomic<HealthClock> clock_source{&SystemSeconds};

int64_t Now() { return clock_source.load(std::memory_order_relaxed)(); }

// v within the range of int.
int Saturate(int64_t v) {
  return static_cast<int>(
      std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

void SetHealthClockForTesting(HealthClock clock) {
  clock_source.store(clock != nullptr ? clock : &SystemSeconds, std::memory_order_relaxed);
}

Health::Health(int current, int maximum, int regens, std::chrono::seconds frequency)
    : current_(current), maximum_(maximum), regens_(regens), frequency_(frequency.count()) {}

std::unique_ptr<Health> NewHealth(int current, int maximum, int regens,
                                  std::chrono::seconds frequency) {
  return std::make_unique<Health>(current, maximum, regens, frequency);
}

has::AttributePtr Health::Decode(std::string_view data) {
  int64_t current = 0, maximum = 0, regens = 0;
  std::chrono::seconds frequency{0};
  for (const auto& [key, value] : recordjar::decode::PairList(data)) {
    if (key == "CUR" || key == "CURRENT") {
      current = recordjar::decode::Integer(value);
    } else if (key == "MAX" || key == "MAXIMUM") {
      maximum = recordjar::decode::Integer(value);
    } else if (key == "FREQ" || key == "FREQUENCY") {
      frequency =
          std::chrono::duration_cast<std::chrono::seconds>(recordjar::decode::Duration(value));
    } else if (key == "REGENS" || key == "REGENERATES") {
      regens = recordjar::decode::Integer(value);
    } else {
      VLOG("Health.unmarshal unknown attribute: {}: {}", text::Quote(key), text::Quote(value));
    }
  }
  return NewHealth(Saturate(current), Saturate(maximum), Saturate(regens), frequency);
}

void Health::Regenerate() {
  if (!auto_update_ || frequency_ <= 0 || regens_ <= 0) return;
  const int64_t now = Now();
  if (now < update_) return;  // the next period has not come
  if (update_ == 0) {         // the first look since switching on starts the first period
    update_ = now + frequency_;
    return;
  }
  const int64_t diff = now - update_;
  // Stay on the grid of boundaries: the next one is the first after now.
  update_ = now + frequency_ - diff % frequency_;
  if (current_ == maximum_) return;
  // One share for the boundary at update_ and one for each whole period after it.
  // Worked out so that a long absence cannot overflow: enough periods to fill up give
  // the maximum.
  const int64_t periods = diff / frequency_ + 1;
  const int64_t missing = int64_t{maximum_} - current_;
  if (missing <= 0 || periods >= (missing + regens_ - 1) / regens_) {
    current_ = maximum_;
  } else {
    current_ = static_cast<int>(current_ + periods * regens_);
  }
}

void Health::Adjust(int amount) {
  Regenerate();
  int64_t v = int64_t{current_} + amount;
  if (v > maximum_) v = maximum_;
  if (v < 0) v = 0;
  current_ = static_cast<int>(v);
}

void Health::AutoUpdate(bool enable) {
  auto_update_ = enable;
  update_ = 0;
}

void Health::AppendPrompt(std::string& out, has::PromptStyle style) {
  if (style == has::StyleNone || style == has::StyleBrief) return;
  Regenerate();
  if (maximum_ == 0) return;
  if (style == has::StyleShort) {
    out += "H:";
  } else if (style == has::StyleLong) {
    out += "Health: ";
  }
  const int64_t pct = int64_t{current_} * 100 / maximum_;
  if (pct > 75) {
    out += text::kGreen;
  } else if (pct <= 25) {
    out += text::kRed;
  } else {
    out += text::kYellow;
  }
  const fmt::format_int current(current_);
  const fmt::format_int maximum(maximum_);
  if (maximum.size() > current.size()) {
    for (size_t i = std::min(maximum.size() - current.size(), kMaxPadding); i > 0; --i) {
      out += text::kHardSpace;
    }
  }
  out.append(current.data(), current.size());
  out += text::kMagenta;
  if (style == has::StyleLong) {
    out += '/';
    out.append(maximum.data(), maximum.size());
    out += ' ';
  }
}

std::pair<int, int> Health::State() {
  Regenerate();
  return {current_, maximum_};
}

has::AttributePtr Health::Copy() const {
  auto copy = NewHealth(current_, maximum_, regens_, std::chrono::seconds(frequency_));
  // A creature's copy (a respawn, a thing placed from the zone's store) heals as the
  // creature does; a player's heals only once it enters the game.
  has::Thing* parent = Parent();
  if (auto_update_ && parent != nullptr && !has::FindPlayer(parent).Found()) {
    copy->AutoUpdate(true);
  }
  return copy;
}

text::tree::Node* Health::Dump(text::tree::Node* node) const {
  if (has::FindPlayer(Parent()).Found()) {
    return node->Append("{} - current: {}, maximum: {}, regens: {}, frequency: {}, autoUpdate: {}",
                        Header(), current_, maximum_, regens_, frequency_, auto_update_);
  }
  return node->Append(
      "{} - current: {:+}, maximum: {:+}, regens: {:+}, frequency: {:+}, autoUpdate: {}", Header(),
      current_, maximum_, regens_, frequency_, auto_update_);
}

std::pair<std::string, std::string> Health::Marshal() const {
  // A period too long to count in nanoseconds is written as the longest that is.
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000;
  const std::chrono::seconds frequency(std::clamp(frequency_, -kMaxSeconds, kMaxSeconds));
  return {"health", recordjar::encode::PairList({
                        {"current", recordjar::encode::Integer(current_)},
                        {"maximum", recordjar::encode::Integer(maximum_)},
                        {"frequency", recordjar::encode::Duration(frequency)},
                        {"regenerates", recordjar::encode::Integer(regens_)},
                    })};
}

}  // namespace veskar::attr
