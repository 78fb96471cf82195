#include "server/sound_files.h"

#include <unistd.h>

#include <memory>

#include "engine/sound_library.h"

namespace tw {

GetHandler sound_file_handler(std::filesystem::path dir) {
  return [dir = std::move(dir)](const httplib::Request& request, httplib::Response& response) {
    // The decoded path: "?v=..." is already gone, and "%2F" is a separator like "/".
    const std::string requested = request.path.substr(std::string_view(kSoundFilesPrefix).size());
    auto sound = open_sound(dir, requested);
    if (!sound.ok()) {
      response.status = 404;
      response.set_content("Son introuvable.", "text/plain; charset=utf-8");
      return true;
    }
    // Streamed from the file, so a long piece of music is never held whole; ranges
    // let the audio player seek.
    auto file = std::make_shared<SoundFile>(std::move(sound).value());
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_content_provider(
        static_cast<size_t>(file->size), sound_mime(file->name),
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
          char buf[1 << 16];
          const ssize_t n = ::pread(file->fd.get(), buf, std::min(length, sizeof buf), static_cast<off_t>(offset));
          return n > 0 && sink.write(buf, static_cast<size_t>(n));
        });
    return true;
  };
}

}  // namespace tw
