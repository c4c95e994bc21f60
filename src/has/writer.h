// The output side of a connection as the world sees it: a player's writer, and the
// pieces of a write whose text is partly still to come.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskar::has {

// Output that is not known yet: the text some work under way gives once it ends (the
// reply of a save whose file is still being written).
// Thread safety: every member may be called from any thread.
class Later {
 public:
  // The text once the work has ended; nullopt while it is under way.
  virtual std::optional<std::string> Text() const = 0;
  // Runs f once the text is known, on the thread that ends the work (at once when it
  // is known already).
  virtual void Then(std::function<void()> f) = 0;

 protected:
  ~Later() = default;
};

// A Later whose text follows from a value the work gives once, from any thread:
// Finish records it and runs what waits for it.
template <class T>
class LaterValue : public Later {
 public:
  LaterValue() = default;
  LaterValue(const LaterValue&) = delete;
  LaterValue& operator=(const LaterValue&) = delete;

  // Records the work's value and runs the callbacks. Only the first call counts.
  void Finish(T value) {
    std::vector<std::function<void()>> then;
    {
      std::lock_guard lock(mu_);
      if (value_) return;
      value_ = std::move(value);
      then.swap(then_);
    }
    for (auto& f : then) f();
  }
  // The value once finished; nullopt while the work is under way.
  std::optional<T> Value() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  // Runs f once finished, on the thread that finishes (at once when finished).
  void Then(std::function<void()> f) override {
    {
      std::lock_guard lock(mu_);
      if (!value_) {
        then_.push_back(std::move(f));
        return;
      }
    }
    f();
  }

 protected:
  ~LaterValue() = default;

 private:
  mutable std::mutex mu_;
  std::optional<T> value_;                   // Guarded by mu_.
  std::vector<std::function<void()>> then_;  // Guarded by mu_.
};

// One piece of a write: a text, or (later set, text then empty) the text of later in
// this place, once it is known.
struct Segment {
  std::string_view text;
  std::shared_ptr<Later> later;
};

// Text that one delivery writes alike to many writers: the block a room's others
// see. A writer that lays its output out (a connection folds it to its width) keeps
// the layout here, made by the first such writer and shared by the others, so the
// block is laid out and copied once for all of them instead of once each. Each
// writer then adds only what it alone is written after the block (its prompt).
// Thread safety: it belongs to the one task that delivers it; a layout, once kept, is
// never changed and may outlive it (in the connections' queues).
class SharedText {
 public:
  explicit SharedText(std::string_view text) noexcept : text_(text) {}
  SharedText(const SharedText&) = delete;
  SharedText& operator=(const SharedText&) = delete;

  std::string_view Text() const noexcept { return text_; }
  // The layout kept under key (a writer's own name for how it lays out), or null.
  std::shared_ptr<const std::string> Layout(int key) const {
    for (const Kept& k : kept_) {
      if (k.layout != nullptr && k.key == key) return k.layout;
    }
    return nullptr;
  }
  // Keeps layout under key, in place of the oldest of the two kept.
  void KeepLayout(int key, std::shared_ptr<const std::string> layout) const {
    kept_[1] = std::move(kept_[0]);
    kept_[0] = {key, std::move(layout)};
  }

 private:
  struct Kept {
    int key = 0;
    std::shared_ptr<const std::string> layout;
  };
  std::string_view text_;
  // Two, because a connection lays a block out one of two ways, after the length of
  // what follows it.
  mutable Kept kept_[2];
};

// A sink for a player's output, normally a client's queued writer.
// Thread safety: Write may be called from any thread and never blocks.
class Writer {
 public:
  // Queues data for delivery. Returns the number of bytes accepted: 0 once the
  // connection has ended, when the data is dropped.
  virtual size_t Write(std::string_view data) = 0;

  // Queues segments as one write. A writer that keeps its output in order (a
  // connection's frontend::OrderedOutput) holds the write, and everything written
  // after it, until each Later in it is known, and then passes it on with their
  // texts in place. This default, for a writer that holds nothing back, writes at
  // once, in one write, the texts and what each Later gives now (nothing for one
  // still under way). Returns 0 once the connection has ended (the write is dropped),
  // otherwise the number of bytes accepted.
  virtual size_t WriteSegments(std::span<const Segment> segments) {
    std::string joined;
    for (const Segment& s : segments) {
      if (s.later == nullptr) {
        joined += s.text;
      } else if (std::optional<std::string> text = s.later->Text()) {
        joined += *text;
      }
    }
    return Write(joined);
  }

  // Queues text followed by tail (what this writer alone gets after it) as one write,
  // with the bytes of Write of the two joined; text may keep this writer's layout of
  // it for the next writer (see SharedText). This default, for a writer that lays
  // nothing out, writes them joined. Returns what Write returns.
  virtual size_t WriteShared(const SharedText& text, std::string_view tail) {
    std::string joined;
    joined.reserve(text.Text().size() + tail.size());
    joined.append(text.Text()).append(tail);
    return Write(joined);
  }

  // Sends what has been written so far now, rather than when the writer would (a
  // connection's reader sends all of a line's output in one write once the line is
  // handled). A command calls it once its actor's reply is whole, so that the reply
  // does not wait while what the others see is laid out. Does nothing by default.
  virtual void Push() {}

 protected:
  ~Writer() = default;
};

}  // namespace veskar::has
