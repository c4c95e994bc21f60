// Building and drawing debug trees.

#include "text/tree/tree.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace veskar::text::tree {

namespace {

// Three characters of a line prefix.
using Piece = std::array<std::string_view, 3>;

// The line and the rest of text broken to at most width bytes: at the last space within
// the first width bytes (the space is dropped), else at width. A cut never splits a
// UTF-8 character, so the drawing stays valid text.
std::pair<std::string_view, std::string_view> BreakLine(std::string_view text, int64_t width) {
  if (width < 1 || static_cast<uint64_t>(width) >= text.size()) return {text, {}};
  size_t w = static_cast<size_t>(width);
  size_t space = text.substr(0, w).rfind(' ');
  if (space != std::string_view::npos) return {text.substr(0, space), text.substr(space + 1)};
  size_t cut = w;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  if (cut == 0) cut = static_cast<size_t>(std::max(DecodeRune(text).size, 1));
  return {text.substr(0, cut), text.substr(cut)};
}

// The working state of one Render.
class Renderer {
 public:
  Renderer(const Tree& tree, std::string_view style) : tree_(tree) {
    // Missing drawing characters are plain spaces.
    std::string_view chars[5] = {" ", " ", " ", " ", " "};
    for (int k = 0; k < 5 && !style.empty(); ++k) {
      size_t size = static_cast<size_t>(std::max(DecodeRune(style).size, 1));
      chars[k] = style.substr(0, size);
      style.remove_prefix(size);
    }
    auto [vertical, horizontal, join, elbow, space] = chars;
    vertical_ = vertical;
    space_ = space;
    item_ = {join, horizontal, space};
    branch_ = {vertical, space, space};
    end_ = {elbow, horizontal, space};
    void_ = {space, space, space};
    for (int k = 1; k < tree.Offset; ++k) padding_.append(space);
  }

  // Draws the chain that starts at node, with the prefix for node's first line in
  // branches_.
  void Render(const Node* node, std::string* out);

  // The start of every line: Indent spaces, then the connector of the root.
  void Start(bool root_has_next) {
    branches_.assign(static_cast<size_t>(tree_.Indent), space_);
    Append(root_has_next ? item_ : end_);
  }

 private:
  void Append(const Piece& p) { branches_.insert(branches_.end(), p.begin(), p.end()); }
  void Replace(const Piece& p) { std::copy(p.begin(), p.end(), branches_.end() - 3); }
  void Line(std::string* out, std::string_view padding, std::string_view text) {
    for (std::string_view c : branches_) out->append(c);
    out->append(padding);
    out->append(text);
    out->push_back('\n');
  }
  int64_t Room() const {
    return int64_t{tree_.Width} + tree_.Indent - static_cast<int64_t>(branches_.size());
  }

  const Tree& tree_;
  std::string_view vertical_, space_;
  Piece item_, branch_, end_, void_;
  std::string padding_;                     // continuation lines' extra indentation
  std::vector<std::string_view> branches_;  // the current line prefix, one character each
};

}  // namespace

// Renderer::Render needs Node's private fields.
class NodeAccess {
 public:
  static const std::string& Text(const Node* n) { return n->text_; }
  static const Node* BranchOf(const Node* n) { return n->branch_; }
  static const Node* Next(const Node* n) { return n->next_; }
};

namespace {

void Renderer::Render(const Node* node, std::string* out) {
  // Siblings are drawn in a loop and children by recursion, so only the depth of the
  // tree uses the stack.
  for (const Node* n = node; n != nullptr; n = NodeAccess::Next(n)) {
    const Node* next = NodeAccess::Next(n);
    const Node* child = NodeAccess::BranchOf(n);
    const std::string& text = NodeAccess::Text(n);
    if (!text.empty()) {
      auto [line, rest] = BreakLine(text, Room());
      Line(out, {}, line);
      if (!rest.empty()) {
        Replace(next != nullptr ? branch_ : void_);
        // With an offset, the column below the entry's text carries the line down to
        // its children.
        bool children = child != nullptr && NodeAccess::Next(child) != nullptr;
        if (tree_.Offset > 0) branches_.push_back(children ? vertical_ : space_);
        while (!rest.empty()) {
          std::tie(line, rest) = BreakLine(rest, Room() - tree_.Offset);
          Line(out, padding_, line);
        }
        if (tree_.Offset > 0) branches_.pop_back();
      }
    }
    if (child != nullptr) {
      Replace(next != nullptr ? branch_ : void_);
      Append(NodeAccess::Next(child) != nullptr ? item_ : end_);
      Render(child, out);
      branches_.resize(branches_.size() - 3);
    }
    if (next != nullptr) Replace(NodeAccess::Next(next) != nullptr ? item_ : end_);
  }
}

}  // namespace

Node* Node::AppendText(std::string text) {
  if (text.empty()) return this;
  Node* last = tail_ != nullptr ? tail_ : this;
  while (last->next_ != nullptr) last = last->next_;
  Node* n = tree_->NewNode();
  n->text_ = std::move(text);
  last->next_ = n;
  tail_ = n;
  return n;
}

Node* Node::Branch() {
  Node* n = this;
  for (;;) {
    while (n->branch_ != nullptr) n = n->branch_;
    if (n->text_.empty() && n->next_ == nullptr) return n;
    while (n->next_ != nullptr) n = n->next_;
    if (n->branch_ == nullptr) {
      n->branch_ = tree_->NewNode();
      return n->branch_;
    }
    // The last sibling has children already: go down to them rather than drop them.
    n = n->branch_;
  }
}

Node* Tree::Branch() {
  if (root_ == nullptr) {
    root_ = NewNode();
    return root_;
  }
  return root_->Branch();
}

Node* Tree::NewNode() {
  nodes_.push_back(Node(this));
  return &nodes_.back();
}

std::string Tree::Render() {
  if (root_ == nullptr) return {};
  Width = std::max(Width, 0);
  Indent = std::max(Indent, 0);
  Offset = std::max(Offset, 0);
  if (Style.empty()) Style = "|-|`";
  Renderer r(*this, Style);
  r.Start(root_->next_ != nullptr);
  std::string out;
  r.Render(root_, &out);
  return out;
}

}  // namespace veskar::text::tree
