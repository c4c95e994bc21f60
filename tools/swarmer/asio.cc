// Asio is compiled once for the tool, here, instead of in every file that includes it.
#include <boost/asio/impl/src.hpp>
