#pragma once
// What the server's files share inside: a connection and a request as the server
// follows them, and the replies it builds. Not for callers of the server.
#include <microhttpd.h>

#include <optional>
#include <string>

#include "engine/json.h"
#include "server/loopback_server.h"

namespace tw {

// One TCP connection, from accept to close (libmicrohttpd's socket context).
struct LoopbackServer::Link {
  enum Phase { head, body, waiting, busy };
  int fd = -1;
  MHD_Daemon* daemon = nullptr;  // the address it came in on
  Phase phase = head;
  Clock::time_point opened;
  Clock::time_point deadline;
  bool shut = false;
  ExchangePtr current;  // the request being read or answered
};

// One request, from its first line to the end of its reply (libmicrohttpd's request
// context holds a pointer to a shared_ptr to it).
struct LoopbackServer::Exchange {
  enum State { fresh, waiting, reading, running, answered };
  MHD_Connection* connection = nullptr;
  Link* link = nullptr;
  ServerRequest request;
  State state = fresh;
  bool engine = false;
  std::uint64_t length = 0;
  std::uint64_t charge = 0;  // budget bytes for the body: its text, then its parsed value
  std::string body;
  std::uint64_t held = 0;  // budget bytes taken for the body, given back once
  BodyBudget::Ticket ticket = 0;
  bool cancelled = false;  // the connection ended or the server stops: no reply wanted
  std::optional<ServerReply> reply;
  bool close_after = false;
};

ServerReply json_reply(int status, const Json& value);
ServerReply error_reply(int status, const std::string& text);
// Hands the reply to libmicrohttpd: a file with its Range answered, or the body.
bool queue_reply(MHD_Connection* connection, const ServerRequest& request, ServerReply reply,
                 bool close_after);

}  // namespace tw
