// Small attribute kinds for the framework's own tests, registered under field names
// of their own so they never replace a real kind in the shared test binary.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/attribute.h"
#include "attr/internal/registry.h"
#include "has/thing.h"
#include "recordjar/decode/decode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr::testing {

// A name (field FAKENAME).
class FakeName final : public Implements<FakeName, has::Name> {
 public:
  explicit FakeName(std::string name) : name_(std::move(name)) {}
  static has::AttributePtr Decode(std::string_view data) {
    return std::make_unique<FakeName>(recordjar::decode::String(data));
  }
  std::string Name(std::string_view preset) const override {
    return name_.empty() ? std::string(preset) : name_;
  }
  std::string TheName(std::string_view preset) const override { return Name(preset); }
  has::AttributePtr Copy() const override { return std::make_unique<FakeName>(name_); }
  text::tree::Node* Dump(text::tree::Node* node) const override {
    return node->Append("{} - {}", Header(), text::Quote(name_));
  }
  std::pair<std::string, std::string> Marshal() const override { return {"fakename", name_}; }
  std::string TypeName() const override { return "*attr.Name"; }

 private:
  std::string name_;
};

// A description (field FAKEDESC).
class FakeDescription final : public Implements<FakeDescription, has::Description> {
 public:
  explicit FakeDescription(std::string text) : text_(std::move(text)) {}
  static has::AttributePtr Decode(std::string_view data) {
    return std::make_unique<FakeDescription>(recordjar::decode::Bytes(data));
  }
  std::string Description() const override { return text_; }
  has::AttributePtr Copy() const override { return std::make_unique<FakeDescription>(text_); }
  text::tree::Node* Dump(text::tree::Node* node) const override {
    return node->Append("{} - {}", Header(), text::Quote(text_));
  }
  std::pair<std::string, std::string> Marshal() const override { return {"fakedesc", text_}; }

 private:
  std::string text_;
};

// Writing, which also offers the description capability.
class FakeWriting final : public Implements<FakeWriting, has::Writing, has::Description> {
 public:
  explicit FakeWriting(std::string text) : text_(std::move(text)) {}
  static has::AttributePtr Decode(std::string_view data) {
    return std::make_unique<FakeWriting>(std::string(data));
  }
  std::string Writing() const override { return text_; }
  std::string Description() const override { return "It has something written on it."; }
  has::AttributePtr Copy() const override { return std::make_unique<FakeWriting>(text_); }
  text::tree::Node* Dump(text::tree::Node* node) const override {
    return node->Append("{} - {}", Header(), text::Quote(text_));
  }
  std::pair<std::string, std::string> Marshal() const override { return {"fakewriting", text_}; }

 private:
  std::string text_;
};

// Aliases, upper-case words.
class FakeAlias final : public Implements<FakeAlias, has::Alias> {
 public:
  explicit FakeAlias(std::vector<std::string> aliases) : aliases_(std::move(aliases)) {}
  static has::AttributePtr Decode(std::string_view data) {
    return std::make_unique<FakeAlias>(recordjar::decode::KeywordList(data));
  }
  std::vector<std::string> Aliases() const override { return aliases_; }
  bool HasAlias(std::string_view alias) const override {
    for (const auto& a : aliases_) {
      if (a == alias) return true;
    }
    return false;
  }
  bool HasQualifier(std::string_view) const override { return false; }
  bool HasQualifierForAlias(std::string_view, std::string_view) const override { return false; }
  std::vector<std::string> Qualifiers() const override { return {}; }
  has::AttributePtr Copy() const override { return std::make_unique<FakeAlias>(aliases_); }
  text::tree::Node* Dump(text::tree::Node* node) const override {
    return node->Append("{}", Header());
  }
  std::pair<std::string, std::string> Marshal() const override { return {}; }

 private:
  std::vector<std::string> aliases_;
};

class FakeNarrative final : public Implements<FakeNarrative, has::Narrative> {
 public:
  static has::AttributePtr Decode(std::string_view) { return std::make_unique<FakeNarrative>(); }
  void ImplementsNarrative() const override {}
  has::AttributePtr Copy() const override { return std::make_unique<FakeNarrative>(); }
  text::tree::Node* Dump(text::tree::Node* node) const override {
    return node->Append("{}", Header());
  }
  std::pair<std::string, std::string> Marshal() const override { return {"narrative", ""}; }
};

class FakePlayer final : public Implements<FakePlayer, has::Player> {
 public:
  static has::AttributePtr Decode(std::string_view) { return nullptr; }
  has::PromptStyle SetPromptStyle(has::PromptStyle s) override { return std::exchange(style_, s); }
  size_t Write(std::string_view data) override { return data.size(); }
  size_t WriteSegments(std::span<const has::Segment>) override { return 0; }
  has::AttributePtr Copy() const override { return std::make_unique<FakePlayer>(); }
  text::tree::Node* Dump(text::tree::Node* node) const override {
    return node->Append("{}", Header());
  }
  std::pair<std::string, std::string> Marshal() const override { return {}; }

 private:
  has::PromptStyle style_ = has::StyleBrief;
};

// A reset that is unique unless spawnable.
class FakeReset final : public Implements<FakeReset, has::Reset> {
 public:
  explicit FakeReset(bool spawn) : spawn_(spawn) {}
  static has::AttributePtr Decode(std::string_view) { return std::make_unique<FakeReset>(false); }
  void Abort() override {}
  bool IsSpawned() const override { return false; }
  void Reset() override {}
  void Resume() override {}
  has::ThingPtr Spawn() override { return nullptr; }
  bool Spawnable() const override { return spawn_; }
  void Spawned() override {}
  void Suspend() override {}
  bool Unique() const override { return !spawn_; }
  bool Wait() const override { return false; }
  has::AttributePtr Copy() const override { return std::make_unique<FakeReset>(spawn_); }
  text::tree::Node* Dump(text::tree::Node* node) const override {
    return node->Append("{}", Header());
  }
  std::pair<std::string, std::string> Marshal() const override { return {}; }

 private:
  bool spawn_;
};

// Records each run of its load hook in *calls, with its label.
class FakeHook final : public Implements<FakeHook, has::Holding, has::LoadHook> {
 public:
  FakeHook(std::string label, std::vector<std::string>* calls)
      : label_(std::move(label)), calls_(calls) {}
  static has::AttributePtr Decode(std::string_view) { return nullptr; }
  std::vector<std::string> Held() const override { return {}; }
  void RunLoadHook() override { calls_->push_back(label_); }
  has::AttributePtr Copy() const override { return std::make_unique<FakeHook>(label_, calls_); }
  text::tree::Node* Dump(text::tree::Node* node) const override {
    return node->Append("{}", Header());
  }
  std::pair<std::string, std::string> Marshal() const override { return {}; }

 private:
  std::string label_;
  std::vector<std::string>* calls_;
};

// An attribute whose dump fails.
class FakeBroken final : public Implements<FakeBroken, has::OnReset> {
 public:
  static has::AttributePtr Decode(std::string_view) { return nullptr; }
  std::string ResetText() const override { return {}; }
  has::AttributePtr Copy() const override { return std::make_unique<FakeBroken>(); }
  text::tree::Node* Dump(text::tree::Node*) const override { throw std::runtime_error("boom"); }
  std::pair<std::string, std::string> Marshal() const override { return {}; }
};

// Registers the fakes' field names (once).
inline void RegisterFakes() {
  internal::Register<FakeName>({"FAKENAME"});
  internal::Register<FakeDescription>({"FAKEDESC"});
  internal::Register<FakeWriting>({"FAKEWRITING"});
}

inline std::unique_ptr<FakeName> Named(std::string name) {
  return std::make_unique<FakeName>(std::move(name));
}

}  // namespace veskar::attr::testing
