#include "server/server_session.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <charconv>

#include "engine/text.h"

namespace tw {
namespace {

// How long a connection whose last reply is sent is still read, and what comes
// dropped, before it is closed: closed with bytes unread, it would be reset, and the
// client could lose that reply.
constexpr auto kLinger = std::chrono::seconds(1);

bool digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// The head's first line, as far as it came.
std::string_view first_line(std::string_view head) { return head.substr(0, head.find("\r\n")); }

// "METHOD target HTTP/d.d" of another version than Beast's 1.0 and 1.1.
bool other_version_line(std::string_view line) {
  const std::size_t first = line.find(' '), last = line.rfind(' ');
  if (first == 0 || first == std::string_view::npos || line.find(' ', first + 1) != last || last == first + 1 ||
      has_control_chars(line))
    return false;
  const std::string_view version = line.substr(last + 1);
  return version.size() == 8 && version.starts_with("HTTP/") && digit(version[5]) && version[6] == '.' &&
         digit(version[7]) && version != "HTTP/1.0" && version != "HTTP/1.1";
}

// A Content-Length of digits only, past 64 bits (which Beast refuses as malformed).
bool length_past_64_bits(std::string_view head) {
  for (std::size_t at = 0; at < head.size();) {
    const std::size_t end = std::min(head.find("\r\n", at), head.size());
    const std::string_view line = head.substr(at, end - at);
    at = end + 2;
    constexpr std::string_view name = "content-length:";
    if (line.size() < name.size() || !same_ascii(line.substr(0, name.size()), name)) continue;
    const std::string_view value = trimmed_blanks(line.substr(name.size()));
    std::uint64_t n = 0;
    if (!value.empty() && std::all_of(value.begin(), value.end(), digit) &&
        std::from_chars(value.data(), value.data() + value.size(), n).ec == std::errc::result_out_of_range)
      return true;
  }
  return false;
}

// The refusal of a head that Beast's parser refused; `head` is what the buffer holds
// of it from where the parser stopped.
Refusal head_refusal(const beast::error_code& ec, std::string_view head) {
  if (ec.category() != http::make_error_code(http::error::bad_method).category()) return Refusal::malformed;
  switch (static_cast<http::error>(ec.value())) {
    case http::error::header_limit:
      return Refusal::head_too_large;
    case http::error::bad_version:
      return other_version_line(first_line(head)) ? Refusal::version : Refusal::malformed;
    case http::error::bad_content_length:
      return length_past_64_bits(head) ? Refusal::too_large : Refusal::bad_framing;
    case http::error::bad_transfer_encoding:
      return Refusal::bad_framing;
    default:
      return Refusal::malformed;
  }
}

ServerRequest request_of(const http::request_parser<http::string_body>& parser) {
  const auto& message = parser.get();
  ServerRequest r;
  r.method = std::string(message.method_string());
  r.target = std::string(message.target());
  r.path = decoded_path(r.target).value_or("");
  r.version = message.version();
  for (const auto& field : message) r.headers.emplace_back(ascii_lower(field.name_string()), std::string(field.value()));
  r.body_length = parser.content_length().value_or(0);
  r.chunked = parser.chunked();
  r.keep_alive = parser.keep_alive();
  return r;
}

}  // namespace

LoopbackServer::Session::Session(LoopbackServer& server, tcp::socket socket, std::size_t listener)
    : server_(server), net_(*server.net_), socket_(std::move(socket)), timer_(net_.io), listener_(listener) {
  place_ = net_.sessions.insert(net_.sessions.end(), this);
  ++net_.open_from[listener_];
  ++net_.open;
}

LoopbackServer::Session::~Session() {
  if (net_.ending) return;
  if (ticket_) server_.budget_.cancel(ticket_);
  if (held_) server_.budget_.give_back(held_);
  leave();
}

void LoopbackServer::Session::leave() {
  if (!std::exchange(listed_, false)) return;
  Network& net = net_;
  net.sessions.erase(place_);
  --net.open_from[listener_];
  std::lock_guard lock(net.ended_mutex);
  if (--net.open == 0) net.ended.notify_all();
}

void LoopbackServer::Session::start() { read_head(); }

void LoopbackServer::Session::read_head() {
  phase_ = Phase::head;
  // A refusal of the next head must not be shaped by this one (a HEAD, a page).
  request_ = ServerRequest{};
  admission_ = Admission{};
  deadline(server_.limits_.head_deadline);
  new_parser();
  parse_head();
}

void LoopbackServer::Session::new_parser() {
  parser_.emplace();
  parser_->header_limit(kMaxHeadBytes);
  // The policy judges the length, from the head (Beast reads no limit as none at all).
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  head_bytes_ = 0;
  folded_ = false;
}

// Hands Beast's parser what came of the head: what the buffer holds (the next of
// pipelined requests may be whole there already), then what the socket brings.
void LoopbackServer::Session::parse_head() {
  while (buffer_.size() > 0) {
    beast::error_code ec;
    const std::size_t used = parser_->put(buffer_.data(), ec);
    const std::string_view seen(static_cast<const char*>(buffer_.data().data()), used);
    // Beast joins a folded line into one value: here that is a head that is none.
    folded_ |= seen.find("\r\n ") != std::string_view::npos || seen.find("\r\n\t") != std::string_view::npos;
    if (ec && ec != http::error::need_more) return on_head_error(ec);
    buffer_.consume(used);
    head_bytes_ += used;
    if (parser_->is_header_done()) return admit_head();
    if (ec) break;
  }
  // Beast counts its limit from where it stopped; the bound is on the whole head.
  if (head_bytes_ + buffer_.size() > kMaxHeadBytes) return refuse(Refusal::head_too_large);
  socket_.async_read_some(buffer_.prepare(16 * 1024), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    if (self->phase_ != Phase::head) return;
    if (ec) return self->end();  // gone, or a head cut short: no reply
    self->buffer_.commit(n);
    self->parse_head();
  });
}

void LoopbackServer::Session::on_head_error(beast::error_code ec) {
  const std::string_view buffered(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  // Empty lines before a request line are none.
  if (ec == http::error::bad_method && head_bytes_ == 0 && buffered.starts_with("\r\n")) {
    buffer_.consume(2);
    new_parser();
    return parse_head();
  }
  refuse(head_refusal(ec, buffered));
}

// The head is in: the request is refused, or waits for room in the budget, or its
// body is read.
void LoopbackServer::Session::admit_head() {
  request_ = request_of(*parser_);
  if (folded_) return refuse(Refusal::malformed);
  admission_ = admit(request_, server_.port_, server_.limits_.max_body);
  if (admission_.refusal) return refuse(*admission_.refusal);
  {
    std::lock_guard lock(server_.mutex_);
    if (server_.stopping_) return refuse(Refusal::busy);
  }
  if (admission_.body_length == 0) return run_route();
  const std::uint64_t charge = body_charge(admission_.body_length);
  phase_ = Phase::budget;
  deadline(server_.limits_.budget_wait);
  std::weak_ptr<Session> weak = weak_from_this();
  BodyBudget& budget = server_.budget_;
  Network& net = net_;
  ticket_ = budget.take(charge, [&budget, &net, weak, charge] {
    asio::post(net.io, [&budget, weak, charge] {
      if (auto s = weak.lock(); s && s->phase_ == Phase::budget) return s->on_granted();
      budget.give_back(charge);
    });
  });
  if (ticket_ == 0) on_granted();
}

void LoopbackServer::Session::on_granted() {
  ticket_ = 0;
  held_ = body_charge(admission_.body_length);
  if (!same_ascii(request_.header("expect"), "100-continue")) return read_body();
  phase_ = Phase::body;
  deadline(server_.limits_.body_deadline);
  asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      if (self->phase_ != Phase::body) return;
                      if (ec) return self->end();
                      self->read_body();
                    });
}

void LoopbackServer::Session::read_body() {
  phase_ = Phase::body;
  parser_->body_limit(admission_.body_length);
  deadline(server_.limits_.body_deadline);
  http::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->on_body(ec);
  });
}

void LoopbackServer::Session::on_body(beast::error_code ec) {
  if (phase_ != Phase::body) return;
  // A body cut short or late: its connection ends, its share of the budget comes back.
  if (ec) return end();
  run_route();
}

void LoopbackServer::Session::run_route() {
  phase_ = Phase::route;
  timer_.cancel();
  ++timer_turn_;
  std::string body = parser_->release().body();
  parser_.reset();
  const std::uint64_t held = std::exchange(held_, 0);
  Status posted = server_.dispatch(shared_from_this(), request_, std::move(body), admission_.engine_call, held);
  if (posted) return;
  server_.release_budget(held);
  reply(error_reply(503, posted.error()), true);
}

void LoopbackServer::Session::reply(ServerReply reply, bool close_after) {
  if (phase_ != Phase::route) return;  // stopped and answered already
  phase_ = Phase::writing;
  close_after_ = close_after || !request_.keep_alive;
  response_.emplace(http_response(request_, std::move(reply), close_after_, request_.version));
  serializer_.emplace(*response_);
  write_some();
}

// The reply goes out a piece at a time: a client that stops taking it is cut off
// once `idle_seconds` pass with nothing taken.
void LoopbackServer::Session::write_some() {
  deadline(std::chrono::seconds(server_.limits_.idle_seconds));
  http::async_write_some(socket_, *serializer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->on_written(ec);
  });
}

void LoopbackServer::Session::on_written(beast::error_code ec) {
  if (phase_ != Phase::writing) return;
  if (ec) return end();
  if (!serializer_->is_done()) return write_some();
  serializer_.reset();
  response_.reset();
  if (close_after_) return close_after_reply();
  read_head();
}

// Refused before its body is read: the connection ends with the reply, and nothing
// sent after the head is ever read as a request.
void LoopbackServer::Session::refuse(Refusal refusal) {
  phase_ = Phase::route;
  reply(server_.refusal_reply(request_, refusal), true);
}

void LoopbackServer::Session::close_after_reply() {
  phase_ = Phase::closing;
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  bool stopping;
  {
    std::lock_guard lock(server_.mutex_);
    stopping = server_.stopping_;
  }
  if (stopping) return end();
  buffer_.clear();
  deadline(kLinger);
  drain();
}

void LoopbackServer::Session::drain() {
  buffer_.consume(buffer_.size());
  socket_.async_read_some(buffer_.prepare(64 * 1024), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (self->phase_ != Phase::closing) return;
    if (ec) return self->end();
    self->drain();
  });
}

void LoopbackServer::Session::end() {
  if (phase_ == Phase::ended) return;
  // A route under way keeps the session until it posts its reply, which goes nowhere.
  phase_ = Phase::ended;
  timer_.cancel();
  ++timer_turn_;
  // A demand granted meanwhile is given back where its grant arrives.
  if (ticket_) server_.budget_.cancel(std::exchange(ticket_, 0));
  if (held_) server_.budget_.give_back(std::exchange(held_, 0));
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  leave();
}

void LoopbackServer::Session::stop() {
  if (phase_ == Phase::route) return reply(server_.refusal_reply(request_, Refusal::busy), true);
  if (phase_ == Phase::budget) {
    if (server_.budget_.cancel(ticket_)) ticket_ = 0;
    return refuse(Refusal::busy);
  }
  if (phase_ != Phase::writing) end();
}

void LoopbackServer::Session::deadline(Clock::duration after) {
  const std::uint64_t turn = ++timer_turn_;
  timer_.expires_after(after);
  timer_.async_wait([self = shared_from_this(), turn](beast::error_code ec) {
    if (!ec && turn == self->timer_turn_) self->on_deadline();
  });
}

// A head, a body or a reply that is late ends its connection; a body that waited
// too long for room in the budget is turned away.
void LoopbackServer::Session::on_deadline() {
  if (phase_ != Phase::budget) return end();
  if (!server_.budget_.cancel(ticket_)) return;  // granted: on its way
  ticket_ = 0;
  refuse(Refusal::busy);
}

}  // namespace tw
