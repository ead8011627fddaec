// The floor of the display: the least work any program does that reads a
// list file with libyaml and writes YAML again.
//
//   lorvex_floor [-parse] PATH...
//
// Each PATH (a file, or a directory whose entries that are not directories
// are taken, root.yaml first, the rest in byte order) is read whole into
// memory, every event of it is parsed with yaml_parser_parse and, unless
// -parse is given, emitted again with yaml_emitter_emit into an output
// handler that counts the bytes and drops them. The emitter is set up like
// the tool's writer: indentation 2, line width 80, Unicode output.
// Prints nothing on success; exits with status 1 and a message on an error.

#include <dirent.h>
#include <sys/stat.h>
#include <yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

size_t g_emitted = 0;

int DiscardHandler(void* /*data*/, unsigned char* /*buffer*/, size_t size) {
  g_emitted += size;
  return 1;
}

bool ReadFile(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  std::fclose(f);
  return true;
}

bool Process(const std::string& path, bool emit) {
  std::string bytes;
  if (!ReadFile(path, &bytes)) {
    std::fprintf(stderr, "floor: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  yaml_parser_t parser;
  yaml_emitter_t emitter;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(bytes.data()),
                               bytes.size());
  if (emit) {
    yaml_emitter_initialize(&emitter);
    yaml_emitter_set_output(&emitter, DiscardHandler, nullptr);
    yaml_emitter_set_indent(&emitter, 2);
    yaml_emitter_set_width(&emitter, 80);
    yaml_emitter_set_unicode(&emitter, 1);
  }
  bool ok = true;
  for (;;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      std::fprintf(stderr, "floor: %s: line %zu: %s\n", path.c_str(), parser.problem_mark.line + 1,
                   parser.problem ? parser.problem : "error");
      ok = false;
      break;
    }
    const bool end = event.type == YAML_STREAM_END_EVENT;
    if (emit) {
      // yaml_emitter_emit takes ownership of the event, also on failure.
      if (!yaml_emitter_emit(&emitter, &event)) {
        std::fprintf(stderr, "floor: %s: emit: %s\n", path.c_str(),
                     emitter.problem ? emitter.problem : "error");
        ok = false;
        break;
      }
    } else {
      yaml_event_delete(&event);
    }
    if (end) break;
  }
  if (emit) yaml_emitter_delete(&emitter);
  yaml_parser_delete(&parser);
  return ok;
}

// The entries of a directory that are not directories, root.yaml first.
bool ListDir(const std::string& dname, std::vector<std::string>* out) {
  DIR* d = opendir(dname.c_str());
  if (d == nullptr) return false;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dname + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    if ((a == "root.yaml") != (b == "root.yaml")) return a == "root.yaml";
    return a < b;
  });
  for (const auto& n : names) out->push_back(dname + "/" + n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool emit = true;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-parse") {
      emit = false;
      continue;
    }
    struct stat st;
    if (stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (!ListDir(a, &paths)) {
        std::fprintf(stderr, "floor: cannot list %s\n", a.c_str());
        return 1;
      }
    } else {
      paths.push_back(a);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: lorvex_floor [-parse] PATH...\n");
    return 1;
  }
  for (const auto& p : paths) {
    if (!Process(p, emit)) return 1;
  }
  return 0;
}
