// A writer for the message tests that records every write it is given, and a text
// still to come whose value the test sets.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "has/writer.h"

namespace veskar::message::fakes {

// A has::Later that gives text (none: still under way).
class FakeLater final : public has::Later {
 public:
  explicit FakeLater(std::optional<std::string> text) : text_(std::move(text)) {}
  std::optional<std::string> Text() const override { return text_; }
  void Then(std::function<void()> f) override {
    if (text_) f();
  }

 private:
  std::optional<std::string> text_;
};

struct FakeWriter {
  size_t Write(std::string_view data) {
    writes.emplace_back(data);
    return data.size();
  }
  // Records the write in writes, each Later as its text (or "<later>" while it has
  // none), and its segments in segments, each Later as "<later>".
  size_t WriteSegments(std::span<const has::Segment> pieces) {
    std::string joined;
    std::vector<std::string>& mine = segments.emplace_back();
    for (const has::Segment& s : pieces) {
      std::optional<std::string> text = s.later ? s.later->Text() : std::string(s.text);
      joined += text ? *text : "<later>";
      mine.push_back(s.later ? "<later>" : std::string(s.text));
    }
    writes.push_back(joined);
    return joined.size();
  }
  std::vector<std::string> writes;
  std::vector<std::vector<std::string>> segments;
};

}  // namespace veskar::message::fakes
