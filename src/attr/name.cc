#include "attr/name.h"

#include <array>

#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

// The indefinite articles and their definite forms. Only these exact spellings are
// replaced: "A" becomes "The", and mixed forms such as "aN" are left alone.
struct Article {
  std::string_view indefinite;
  std::string_view definite;
};
constexpr std::array<Article, 8> kArticles = {{
    {"a", "the"},
    {"A", "The"},
    {"an", "the"},
    {"An", "The"},
    {"AN", "THE"},
    {"some", "the"},
    {"Some", "The"},
    {"SOME", "THE"},
}};

}  // namespace

std::string DefiniteArticle(std::string_view text) {
  if (text.empty()) return std::string(text);
  char first = text.front();
  if (first != 'A' && first != 'S' && first != 'a' && first != 's') return std::string(text);
  for (const Article& a : kArticles) {
    size_t n = a.indefinite.size();
    if (text.size() > n && text[n] == ' ' && text.substr(0, n) == a.indefinite) {
      std::string out(a.definite);
      out.append(text.substr(n));
      return out;
    }
  }
  return std::string(text);
}

NameAttr::NameAttr(std::string name) : name_(std::move(name)) {}

std::unique_ptr<NameAttr> NewName(std::string name) {
  return std::make_unique<NameAttr>(std::move(name));
}

has::AttributePtr NameAttr::Decode(std::string_view data) {
  return NewName(recordjar::decode::String(data));
}

std::string NameAttr::Name(std::string_view preset) const {
  return name_.empty() ? std::string(preset) : name_;
}

std::string NameAttr::TheName(std::string_view preset) const {
  return DefiniteArticle(name_.empty() ? preset : std::string_view(name_));
}

has::AttributePtr NameAttr::Copy() const { return NewName(name_); }

text::tree::Node* NameAttr::Dump(text::tree::Node* node) const {
  return node->Append("{} - {}", Header(), text::Quote(name_));
}

std::pair<std::string, std::string> NameAttr::Marshal() const {
  return {"name", recordjar::encode::String(name_)};
}

}  // namespace veskar::attr
