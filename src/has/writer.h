// The output side of a connection as the world sees it: a player's writer.
#pragma once

#include <cstddef>
#include <string_view>

namespace veskar::has {

// A sink for a player's output, normally a client's queued writer.
// Thread safety: Write may be called from any thread and never blocks.
class Writer {
 public:
  // Queues data for delivery. Returns the number of bytes accepted: 0 once the
  // connection has ended, when the data is dropped.
  virtual size_t Write(std::string_view data) = 0;

 protected:
  ~Writer() = default;
};

}  // namespace veskar::has
