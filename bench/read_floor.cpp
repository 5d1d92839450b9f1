// read_floor: the least work a search by read() can do over a folder tree: list every folder,
// and open, read whole (into one reused buffer) and close every file whose name matches the mask,
// looking at no byte. Its time is the floor for the display-only comparison. Names that begin with
// a dot are passed over and links are not followed, as the searches compared with it do.
//
//   read_floor DIR MASK
//
// Linux only (not built elsewhere): it measures the floor of Linux's read path for the Linux
// peers of bench/compare.sh.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Page-aligned: the kernel copies into a misaligned buffer several times more slowly on some
// processors, and the floor is the fastest read the machine allows.
constexpr std::size_t kBufferBytes = 256 * 1024;
char* const buffer = static_cast<char*>(std::aligned_alloc(4096, kBufferBytes));
unsigned long long files = 0;
unsigned long long bytes = 0;

void ReadWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t n;
  while ((n = ::read(fd, buffer, kBufferBytes)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) bytes += static_cast<unsigned long long>(n);
  }
  ::close(fd);
  ++files;
}

void Walk(const std::string& folder, const char* mask) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> subfolders;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = folder + '/' + entry->d_name;
    if (entry->d_type == DT_DIR) {
      subfolders.push_back(path);
    } else if (entry->d_type == DT_REG && ::fnmatch(mask, entry->d_name, 0) == 0) {
      ReadWhole(path);
    }
  }
  ::closedir(dir);
  for (const std::string& sub : subfolders) Walk(sub, mask);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_floor DIR MASK\n");
    return 2;
  }
  Walk(argv[1], argv[2]);
  std::printf("files %llu bytes %llu\n", files, bytes);
  return 0;
}
