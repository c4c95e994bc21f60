// The short name swarmer's code uses for Boost.Asio: asio::io_context,
// asio::ip::tcp and so on.
//
// Thread safety: a namespace alias only.
#pragma once

namespace boost::asio {}

namespace asio = boost::asio;
