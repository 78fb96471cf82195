#include "server/server_message.h"

#include <algorithm>
#include <cctype>

namespace tw {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string ServerRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return {};
}

bool ServerRequest::has_header(std::string_view name) const { return header_count(name) > 0; }

std::size_t ServerRequest::header_count(std::string_view name) const {
  return std::count_if(headers.begin(), headers.end(),
                       [&](const auto& h) { return same_name(h.first, name); });
}

void ServerReply::set_header(std::string name, std::string value) {
  for (auto& [key, old] : headers) {
    if (same_name(key, name)) {
      old = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

void ServerReply::set_content(std::string content, std::string type) {
  body = std::move(content);
  content_type = std::move(type);
}

}  // namespace tw
