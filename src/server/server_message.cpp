/*
 * Looks up request headers case-insensitively over their ordered list: header returns the first
 * match, and header_count counts every match so that duplicates can be caught. set_header replaces
 * the value of an existing same-named header, ignoring case, and appends only when none exists.
 */
#include "server/server_message.h"

#include <algorithm>
#include <cctype>

#include "engine/text.h"

namespace tw {
std::string ServerRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_ascii(key, name)) return value;
  }
  return {};
}

bool ServerRequest::has_header(std::string_view name) const { return header_count(name) > 0; }

std::size_t ServerRequest::header_count(std::string_view name) const {
  return std::count_if(headers.begin(), headers.end(),
                       [&](const auto& h) { return same_ascii(h.first, name); });
}

void ServerReply::set_header(std::string name, std::string value) {
  for (auto& [key, old] : headers) {
    if (same_ascii(key, name)) {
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
