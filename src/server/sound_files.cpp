#include "server/sound_files.h"

#include <string_view>

#include "engine/sound_library.h"

namespace tw {

GetHandler sound_file_handler(std::filesystem::path dir) {
  return [dir = std::move(dir)](const ServerRequest& request, ServerReply& reply) {
    // The decoded path: "?v=..." is already gone, and "%2F" is a separator like "/".
    const std::string requested = request.path.substr(std::string_view(kSoundFilesPrefix).size());
    auto sound = open_sound(dir, requested);
    if (!sound.ok()) {
      reply.status = 404;
      reply.set_content("Son introuvable.", "text/plain; charset=utf-8");
      return true;
    }
    // Streamed from the file, so a long piece of music is never held whole; ranges
    // let the audio player seek.
    reply.content_type = sound_mime(sound.value().name);
    reply.file.emplace(std::move(sound.value().file.fd), sound.value().file.size);
    return true;
  };
}

}  // namespace tw
