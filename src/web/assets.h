// The files of the web pages (the client, the status page and the scripts they load),
// compiled into the program by embed.cmake so that nothing is read from the disk.
//
// Thread safety: the table is built once, on first use, and read-only afterwards.
#pragma once

#include <string_view>
#include <vector>

namespace veskar::web {

// One embedded file.
struct Asset {
  std::string_view path;  // the URL path it is served at, e.g. "/client.js"
  std::string_view type;  // its Content-Type
  std::string_view body;  // its bytes
};

// Every embedded file.
const std::vector<Asset>& Assets();

// The file served at path, or null when there is none.
const Asset* FindAsset(std::string_view path);

}  // namespace veskar::web
