// Asio is compiled once for the tool, here, instead of in every file that includes it.
#include <asio/impl/src.hpp>
