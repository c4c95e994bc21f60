// COMMANDS: the command words a player may type, in columns.

#include <algorithm>
#include <string>
#include <vector>

#include "cmd/registry.h"
#include "cmd/state.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

class Commands final : public Handler {
 public:
  void Process(State& s) const override {
    std::vector<std::string> words;
    size_t width = 0;
    for (std::string& w : cmd::Words()) {  // already in byte order
      if (w.empty() || w.front() == '#' || w.front() == '$') continue;
      width = std::max(width, w.size());
      words.push_back(std::move(w));
    }
    if (words.empty()) {
      s.SetOk();
      return;
    }
    // The words run down the columns; hard spaces keep every column width + 2 wide.
    size_t columns = std::max<size_t>(1, 80 / (width + 2));
    size_t rows = (words.size() + columns - 1) / columns;
    for (size_t r = 0; r < rows; ++r) {
      std::string row;
      for (size_t c = 0; c < columns; ++c) {
        size_t i = r + rows * c;
        if (i >= words.size()) break;
        row += words[i];
        for (size_t k = words[i].size(); k < width + 2; ++k) row += text::kHardSpace;
      }
      s.Msg().Actor().Send(row);
    }
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Commands, "COMMANDS");

}  // namespace veskar::cmd
