// Debug trees: a hierarchy drawn as indented text with connecting lines, long entries
// wrapping onto continuation lines.
//
// Thread safety: a tree belongs to the one thread that builds and renders it.
#pragma once

#include <deque>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace veskar::text::tree {

class Tree;

// One entry of a tree. Nodes are made and owned by their Tree.
class Node {
 public:
  // Formats the text; when it is empty nothing is added and this node is returned,
  // otherwise a new node is linked after the last sibling of this node's chain.
  template <class... Args>
  Node* Append(fmt::format_string<Args...> format, Args&&... args) {
    return AppendText(fmt::format(format, std::forward<Args>(args)...));
  }
  Node* AppendText(std::string text);
  // The node to which this node's children are appended: below the deepest first
  // child, an empty placeholder with no sibling is reused, otherwise a new placeholder
  // is made the first child of the last sibling in that chain.
  Node* Branch();

 private:
  friend class Tree;
  friend class NodeAccess;  // the renderer reads the links
  explicit Node(Tree* tree) : tree_(tree) {}
  Tree* tree_;              // owner, which makes new nodes
  std::string text_;        // empty for a placeholder that draws nothing
  Node* branch_ = nullptr;  // first child
  Node* next_ = nullptr;    // next sibling
  Node* tail_ = nullptr;    // a node of this chain to look for its end from, or null
};

class Tree {
 public:
  int Width = 0;      // width for entry text beyond the indentation
  int Indent = 0;     // spaces before every line
  int Offset = 0;     // extra indentation of continuation lines
  std::string Style;  // vertical, horizontal, join, elbow, space; empty for ASCII

  Tree() = default;
  // Nodes point to their tree, so a tree stays where it was made.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // The root (made on first use), or the node to append the root's children to.
  Node* Branch();
  // The drawing, one line per entry line, each ending in LF; empty without a root.
  // Negative settings become 0 and an empty Style the ASCII one.
  std::string Render();

 private:
  friend class Node;
  Node* NewNode();          // a new empty node owned by this tree
  std::deque<Node> nodes_;  // owns every node; a deque keeps their addresses stable
  Node* root_ = nullptr;
};

}  // namespace veskar::text::tree
