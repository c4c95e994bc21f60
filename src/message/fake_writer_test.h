// A writer for the message tests that records every write it is given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veskar::message::fakes {

struct FakeWriter {
  size_t Write(std::string_view data) {
    writes.emplace_back(data);
    return data.size();
  }
  std::vector<std::string> writes;
};

}  // namespace veskar::message::fakes
