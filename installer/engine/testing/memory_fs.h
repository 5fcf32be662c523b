// A file system in memory for the deletion and rename rules: folders, files,
// file and folder links (which Wine cannot create), read-only and locked
// entries, and a record of what the rules did. Test-only.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/engine/fileops_core.h"

namespace kes::testing {

// Keeps the tree as one flat map from full path to node: children are found by comparing each
// key's parent, a subtree by its path prefix. Tests build the tree with the add calls, change
// nodes through node(), and read the recorded calls afterwards. Keys are compared exactly, so
// letter case matters here, unlike in usual Windows paths.
class MemoryFs final : public fileops::FsPort {
public:
    using EntryKind = fileops::EntryKind;
    struct Node {
        EntryKind kind = EntryKind::file;
        bool readonly = false;
        bool locked = false;       // held open without delete sharing
        std::string target;        // links only
    };

    // Paths are plain keys ("C:\\t\\a"); parents are created as folders.
    void add_dir(const std::string& p) { add(p, {EntryKind::dir, false, false, {}}); }
    void add_file(const std::string& p, bool readonly = false, bool locked = false) {
        add(p, {EntryKind::file, readonly, locked, {}});
    }
    // The target is stored as plain text and is not created, so a dangling link is made by naming
    // a path that was never added.
    void add_link(const std::string& p, const std::string& target, bool to_dir) {
        add(p, {to_dir ? EntryKind::dir_link : EntryKind::file_link, false, false, target});
    }
    Node& node(const std::string& p) { return nodes.at(p); }
    bool has(const std::string& p) const { return nodes.count(p) != 0; }

    EntryKind kind(const std::string& p) override {
        auto it = nodes.find(p);
        return it == nodes.end() ? EntryKind::none : it->second.kind;
    }
    // at() throws std::out_of_range for an unknown path, so the link itself must exist.
    bool link_target_exists(const std::string& p) override { return has(nodes.at(p).target); }
    bool list(const std::string& dir, std::vector<fileops::DirEntry>& out) override {
        // Recorded before the check, so a refused attempt to list a link or a missing folder shows
        // up too.
        listed.push_back(dir);
        auto it = nodes.find(dir);
        if (it == nodes.end() || it->second.kind != EntryKind::dir) return false;  // never enters a link
        // Direct children only: for C:\t the key C:\t\a gives the name "a", while C:\t\a\b has the
        // parent C:\t\a and is passed over.
        for (const auto& [path, n] : nodes)
            if (parent(path) == dir) out.push_back({path.substr(dir.size() + 1), n.kind});
        return true;
    }
    bool delete_file(const std::string& p) override {
        auto it = nodes.find(p);
        // File links are deleted like files; folder links are refused here and go through
        // remove_dir.
        if (it == nodes.end() || it->second.kind == EntryKind::dir || it->second.kind == EntryKind::dir_link)
            return false;
        if (it->second.readonly || it->second.locked) return false;
        nodes.erase(it);
        return true;
    }
    bool remove_dir(const std::string& p) override {
        auto it = nodes.find(p);
        if (it == nodes.end() || (it->second.kind != EntryKind::dir && it->second.kind != EntryKind::dir_link))
            return false;
        if (it->second.readonly || it->second.locked) return false;
        // Only a real folder must be empty. A folder link is removed by itself, and its target
        // keeps its content.
        if (it->second.kind == EntryKind::dir)
            for (const auto& [path, n] : nodes)
                if (parent(path) == p) return false;
        nodes.erase(it);
        return true;
    }
    void clear_readonly(const std::string& p) override {
        cleared.push_back(p);
        auto it = nodes.find(p);
        if (it != nodes.end()) it->second.readonly = false;
    }
    void rename(const std::string& src, const std::string& dst) override {
        // Counted before the checks, so failed tries are included.
        ++rename_calls;
        if (!has(src)) throw std::runtime_error("not found: " + src);
        if (has(dst)) throw std::runtime_error("exists: " + dst);
        if (!has(parent(dst))) throw std::runtime_error("no folder: " + dst);
        // One locked entry anywhere below src blocks the rename. This runs before any change, so a
        // throw leaves the tree as it was. The added backslash keeps C:\t\ab out of a rename of
        // C:\t\a.
        for (const auto& [path, n] : nodes)
            if ((path == src || path.rfind(src + "\\", 0) == 0) && n.locked)
                throw std::runtime_error("locked: " + path);
        // Moved entries are collected apart, so the loop over nodes cannot meet the new keys.
        std::map<std::string, Node> moved;
        for (auto it = nodes.begin(); it != nodes.end();) {
            if (it->first == src || it->first.rfind(src + "\\", 0) == 0) {
                // Renaming C:\t\a to C:\t\b turns C:\t\a\x into C:\t\b\x; src itself has an empty
                // rest and becomes dst.
                moved[dst + it->first.substr(src.size())] = it->second;
                it = nodes.erase(it);
            } else {
                ++it;
            }
        }
        nodes.merge(moved);
    }
    void pause(double seconds) override {
        pauses.push_back(seconds);
        // No time passes; the hook gets the pause's number, counted from 1, and can for instance
        // unlock a node before the next try.
        if (on_pause) on_pause(static_cast<int>(pauses.size()));
    }

    static std::string parent(const std::string& p) {
        auto pos = p.rfind('\\');
        return pos == std::string::npos ? std::string() : p.substr(0, pos);
    }

    std::map<std::string, Node> nodes;
    std::vector<std::string> listed;
    std::vector<std::string> cleared;
    std::vector<double> pauses;
    int rename_calls = 0;
    std::function<void(int pause_number)> on_pause;

private:
    void add(const std::string& p, Node n) {
        std::string par = parent(p);
        // Recursion creates missing parents from the top down and ends at a path without a
        // backslash, such as "C:", whose parent is empty.
        if (!par.empty() && !has(par)) add_dir(par);
        // Adding a path again replaces its node, flags included, but leaves the entries below it
        // in place.
        nodes[p] = n;
    }
};

}  // namespace kes::testing
