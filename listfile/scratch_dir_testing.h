// A scratch directory for tests, removed after each test, with small helpers
// to write, read and list its files.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lorvex::listfile::testing {

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lorvex-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& content, mode_t mode = 0644) {
    std::ofstream(Path(name)) << content;
    ASSERT_EQ(chmod(Path(name).c_str(), mode), 0);
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  struct stat Stat(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(stat(Path(name).c_str(), &st), 0) << name;
    return st;
  }
  mode_t Mode(const std::string& name) const { return Stat(name).st_mode & 07777; }
  // The names in the directory (or in `sub` of it), sorted, but `skip`.
  std::vector<std::string> Entries(const std::string& sub = "",
                                   const std::string& skip = "") const {
    std::vector<std::string> names;
    DIR* d = opendir((sub.empty() ? dir_ : Path(sub)).c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n != skip) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

}  // namespace lorvex::listfile::testing
