#include "server/sound_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

#include "engine/sound_library.h"

namespace tw {

GetHandler sound_file_handler(std::filesystem::path dir) {
  return [dir = std::move(dir)](const ServerRequest& request, ServerReply& reply) {
    // The decoded path: "?v=..." is already gone, and "%2F" is a separator like "/".
    const std::string requested = request.path.substr(std::string_view(kSoundFilesPrefix).size());
    auto path = resolve_sound(dir, requested);
    UniqueFd fd(path.ok() ? ::open(path.value().c_str(), O_RDONLY | O_CLOEXEC) : -1);
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      reply.status = 404;
      reply.set_content("Son introuvable.", "text/plain; charset=utf-8");
      return true;
    }
    // Streamed from the file, so a long piece of music is never held whole; ranges
    // let the audio player seek.
    reply.content_type = sound_mime(path.value());
    reply.file.emplace(std::move(fd), static_cast<std::uint64_t>(st.st_size));
    return true;
  };
}

}  // namespace tw
