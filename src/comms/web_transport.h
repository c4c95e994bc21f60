// The transport of a player who plays through the web client: the connection's
// client reads and writes an open WebSocket just as it does a TCP socket, so the
// lease, idle deadline, input filter, line limit, output queue and folding are the
// same for both.
//
// Thread safety: as Transport; the stream belongs to the loop that runs its
// io_context, and the client using it must run on that loop.
#pragma once

#include <memory>

#include "comms/transport.h"
#include "web/websocket_stream.h"

namespace veskar::comms {

// A transport over stream, whose opening handshake is complete.
std::unique_ptr<Transport> NewWebTransport(std::shared_ptr<web::WebSocketStream> stream);

}  // namespace veskar::comms
