/*
 * Builds a GET handler that looks up the request's decoded path in the asset table and replies
 * with that asset's bytes, MIME type and no-cache; the table is captured by reference, so it must
 * outlive the handler.
 */
#include "server/page_files.h"

#include <string>

namespace tw {

GetHandler page_files(const AssetTable& pages) {
  return [&pages](const ServerRequest& request, ServerReply& reply) {
    const AssetEntry* entry = pages.find(page_key(request.path));
    if (!entry) return false;
    std::optional<std::string> bytes = pages.read(*entry);
    if (!bytes) return false;
    reply.set_header("Cache-Control", "no-cache");
    reply.set_content(std::move(*bytes), std::string(asset_mime(entry->key)));
    return true;
  };
}

}  // namespace tw
