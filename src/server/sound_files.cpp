#include "server/sound_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "engine/sound_library.h"

namespace tw {

GetHandler sound_file_handler(std::filesystem::path dir) {
  return [dir = std::move(dir)](const httplib::Request& request, httplib::Response& response) {
    // The decoded path: "?v=..." is already gone, and "%2F" is a separator like "/".
    const std::string requested = request.path.substr(std::string_view(kSoundFilesPrefix).size());
    auto path = resolve_sound(dir, requested);
    const int fd = path.ok() ? ::open(path.value().c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      if (fd >= 0) ::close(fd);
      response.status = 404;
      response.set_content("Son introuvable.", "text/plain; charset=utf-8");
      return true;
    }
    // Streamed from the file, so a long piece of music is never held whole; ranges
    // let the audio player seek.
    auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
      ::close(*f);
      delete f;
    });
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_content_provider(
        static_cast<size_t>(st.st_size), sound_mime(path.value()),
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
          char buf[1 << 16];
          const ssize_t n = ::pread(*file, buf, std::min(length, sizeof buf), static_cast<off_t>(offset));
          return n > 0 && sink.write(buf, static_cast<size_t>(n));
        });
    return true;
  };
}

}  // namespace tw
