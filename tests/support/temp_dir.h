// A folder of the test's own under the system's temporary folder. Its name is
// new (random, never a folder an earlier run left behind), and it goes with
// everything in it when the object goes: read-only files, paths beyond 260
// characters, links removed as links and never followed.
//
// Paths are this program's path text (join_path); on the native build a "\"
// in them stands for "/" when the folder's own helpers touch the disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kes::testing {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "kes-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& root() const { return root_; }
    std::string path(std::string_view rel) const;
    std::string operator/(std::string_view rel) const { return path(rel); }
    // Creates root\rel and its parents; returns its path.
    std::string make_dir(std::string_view rel) const;
    // Writes root\rel (replacing it), creating its folder; returns its path.
    std::string write(std::string_view rel, std::string_view bytes) const;
    bool exists(std::string_view rel) const;
    // Names of the entries of root\rel, sorted.
    std::vector<std::string> list(std::string_view rel = {}) const;

private:
    std::string root_;
};

// Removes the tree at `path` as ~TempDir does; true when nothing is left there.
bool remove_tree(const std::string& path);

}  // namespace kes::testing
