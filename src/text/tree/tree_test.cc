#include "text/tree/tree.h"

#include <string>

#include <gtest/gtest.h>

namespace veskar::text::tree {
namespace {

TEST(Tree, DrawsNestedEntries) {
  Tree t;
  t.Indent = 2;
  t.Width = 40;
  t.Style = "│─├└";  // no fifth character: a plain space
  Node* a = t.Branch()->Append("A");
  Node* children = a->Branch();
  children->Append("B");
  children->Append("C");
  EXPECT_EQ(t.Render(), "  └─ A\n     ├─ B\n     └─ C\n");
  // Rendering again gives the same drawing.
  EXPECT_EQ(t.Render(), "  └─ A\n     ├─ B\n     └─ C\n");
}

// A non-last entry carries the vertical line past its children; the last one gets the
// elbow and spaces below it.
TEST(Tree, ConnectorsOfSiblings) {
  Tree t;
  Node* root = t.Branch();
  root->Append("A")->Branch()->Append("X");
  root->Append("B")->Branch()->Append("Y");
  EXPECT_EQ(t.Render(), "|- A\n|  `- X\n`- B\n   `- Y\n");
}

TEST(Tree, AppendOfEmptyTextAddsNothing) {
  Tree t;
  Node* root = t.Branch();
  EXPECT_EQ(root->Append("{}", ""), root);
  Node* a = root->Append("{} {}", "A", 1);
  EXPECT_EQ(a->Append(""), a);
  EXPECT_EQ(t.Render(), "`- A 1\n");
}

TEST(Tree, EmptyTreeDrawsNothing) {
  Tree t;
  EXPECT_EQ(t.Render(), "");
}

TEST(Tree, LongEntriesWrap) {
  Tree t;
  t.Width = 10;  // 7 bytes of text after "`- "
  Node* root = t.Branch();
  root->Append("alpha beta gamma");
  root->Append("abcdefghij");
  EXPECT_EQ(t.Render(),
            "|- alpha\n"
            "|  beta\n"
            "|  gamma\n"
            "`- abcdefg\n"
            "   hij\n");
}

// With an offset, continuation lines start Offset columns to the right of the entry's
// text; the column of the text carries the line down to the entry's children.
TEST(Tree, OffsetContinuationLines) {
  Tree t;
  t.Width = 30;
  t.Offset = 13;
  t.Style = "│─├└";
  Node* root = t.Branch();
  root->Append("first part of a long entry text")->Branch()->Append("child");
  root->Append("another long entry with no kids");
  EXPECT_EQ(t.Render(),
            "├─ first part of a long entry\n"
            "│  │            text\n"
            "│  └─ child\n"
            "└─ another long entry with no\n"
            "                kids\n");
}

// Missing drawing characters are spaces; the space character also indents.
TEST(Tree, ShortAndHardSpaceStyles) {
  Tree t;
  t.Style = "+";
  Node* root = t.Branch();
  root->Append("A")->Branch()->Append("X");
  root->Append("B");
  EXPECT_EQ(t.Render(), "   A\n+     X\n   B\n");

  Tree h;
  h.Indent = 1;
  h.Style = "|-|`\u2420";
  h.Branch()->Append("A");
  EXPECT_EQ(h.Render(), "\u2420`-\u2420A\n");
}

TEST(Tree, NegativeSettingsBecomeZero) {
  Tree t;
  t.Width = -1;
  t.Indent = -3;
  t.Offset = -2;
  t.Branch()->Append("some text that would otherwise wrap");
  EXPECT_EQ(t.Render(), "`- some text that would otherwise wrap\n");
  EXPECT_EQ(t.Width, 0);
  EXPECT_EQ(t.Indent, 0);
  EXPECT_EQ(t.Offset, 0);
  EXPECT_EQ(t.Style, "|-|`");
}

TEST(Tree, BranchReusesEmptyPlaceholder) {
  Tree t;
  Node* root = t.Branch();
  EXPECT_EQ(t.Branch(), root);
  Node* a = root->Append("A");
  Node* p = a->Branch();
  EXPECT_EQ(a->Branch(), p);
  // Once the root has entries, the tree's branch goes below the last of them.
  EXPECT_EQ(t.Branch(), p);
}

// Asking again for the branch of an entry whose children have children of their own
// keeps them all.
TEST(Tree, BranchAgainKeepsGrandchildren) {
  Tree t;
  Node* a = t.Branch()->Append("A");
  a->Branch()->Append("B")->Branch()->Append("C");
  a->Branch()->Append("D");
  EXPECT_EQ(t.Render(), "`- A\n   `- B\n      `- C\n         `- D\n");
}

// A cut never splits a UTF-8 character.
TEST(Tree, CutKeepsCharactersWhole) {
  Tree t;
  t.Width = 6;  // 3 bytes of text: one "é" and half of the next
  t.Branch()->Append("ééé");
  EXPECT_EQ(t.Render(), "`- é\n   é\n   é\n");
}

TEST(Tree, ManySiblings) {
  Tree t;
  Node* p = t.Branch()->Append("list")->Branch();
  for (int i = 0; i < 100000; ++i) p->Append("{}", i);
  std::string out = t.Render();
  EXPECT_EQ(out.substr(out.size() - 12), "   `- 99999\n");
}

}  // namespace
}  // namespace veskar::text::tree
