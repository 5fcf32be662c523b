// A file system in memory for the deletion and rename rules: folders, files,
// file and folder links (which Wine cannot create), read-only and locked
// entries, and a record of what the rules did. Test-only.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/engine/ops/fileops_core.h"

namespace kes::testing {

class MemoryFs final : public fileops::FsPort {
public:
    using EntryKind = fileops::EntryKind;
    struct Node {
        EntryKind kind = EntryKind::file;
        bool readonly = false;
        bool locked = false;       // held open without delete sharing
        std::string target;        // links only
        int id = 0;
    };

    // Paths are plain keys ("C:\\t\\a"); parents are created as folders.
    void add_dir(const std::string& p) { add(p, {EntryKind::dir, false, false, {}}); }
    void add_file(const std::string& p, bool readonly = false, bool locked = false) {
        add(p, {EntryKind::file, readonly, locked, {}});
    }
    void add_link(const std::string& p, const std::string& target, bool to_dir) {
        add(p, {to_dir ? EntryKind::dir_link : EntryKind::file_link, false, false, target});
    }
    Node& node(const std::string& p) { return nodes.at(p); }
    bool has(const std::string& p) const { return nodes.count(p) != 0; }

    EntryKind kind(const std::string& p) override {
        std::lock_guard<std::recursive_mutex> guard(lock_.m);
        auto it = nodes.find(p);
        return it == nodes.end() ? EntryKind::none : it->second.kind;
    }
    bool link_target_exists(const std::string& p) override {
        std::lock_guard<std::recursive_mutex> guard(lock_.m);
        return has(nodes.at(p).target);
    }
    // Openings refer to a node, not to a path: a node renamed while it is
    // open is still the one that was opened, as on a real file system.
    Handle open(const std::string& path, bool /*to_list*/) override {
        std::lock_guard<std::recursive_mutex> guard(lock_.m);
        auto it = nodes.find(through_links(path));
        if (it == nodes.end() || it->second.locked) return 0;  // held without delete sharing
        handles[++last_handle] = it->second.id;
        return last_handle;
    }
    Handle open_in(Handle dir, const std::string& name, bool to_list) override {
        std::lock_guard<std::recursive_mutex> guard(lock_.m);
        std::string p = path_of(dir) + "\\" + name;
        if (before_open) before_open(p);
        return open(p, to_list);
    }
    EntryKind kind_of(Handle h) override {
        std::lock_guard<std::recursive_mutex> guard(lock_.m);
        auto it = nodes.find(path_of(h));
        return it == nodes.end() ? EntryKind::none : it->second.kind;
    }
    bool list(Handle h, std::vector<fileops::DirEntry>& out) override {
        std::lock_guard<std::recursive_mutex> guard(lock_.m);
        const std::string dir = path_of(h);
        if (before_list) before_list(dir);
        const std::string now = path_of(h);  // the opened folder, wherever it is now
        listed.push_back(now);
        auto it = nodes.find(now);
        if (it == nodes.end() || it->second.kind != EntryKind::dir) return false;  // never enters a link
        for (const auto& [path, n] : nodes)
            if (parent(path) == now) out.push_back({path.substr(now.size() + 1), n.kind});
        return true;
    }
    bool remove(Handle h) override {
        std::lock_guard<std::recursive_mutex> guard(lock_.m);
        auto it = nodes.find(path_of(h));
        if (it == nodes.end()) return false;
        if (it->second.readonly) return false;
        if (it->second.kind == EntryKind::dir)
            for (const auto& [path, n] : nodes)
                if (parent(path) == it->first) return false;
        nodes.erase(it);
        return true;
    }
    bool remove_file_in(Handle dir, const std::string& name) override {
        std::lock_guard<std::recursive_mutex> guard(lock_.m);
        std::string p = path_of(dir) + "\\" + name;
        if (before_open) before_open(p);
        auto it = nodes.find(p);
        if (it == nodes.end() || it->second.kind == EntryKind::dir || it->second.readonly || it->second.locked)
            return false;
        one_step_removals.push_back(p);
        nodes.erase(it);
        return true;
    }
    void clear_readonly(Handle h) override {
        std::lock_guard<std::recursive_mutex> guard(lock_.m);
        const std::string p = path_of(h);
        cleared.push_back(p);
        auto it = nodes.find(p);
        if (it != nodes.end()) it->second.readonly = false;
    }
    void close(Handle h) override {
        std::lock_guard<std::recursive_mutex> guard(lock_.m);
        handles.erase(h);
    }

    void rename(const std::string& src, const std::string& dst) override {
        std::lock_guard<std::recursive_mutex> guard(lock_.m);
        ++rename_calls;
        if (!has(src)) throw std::runtime_error("not found: " + src);
        if (has(dst)) throw std::runtime_error("exists: " + dst);
        if (!has(parent(dst))) throw std::runtime_error("no folder: " + dst);
        for (const auto& [path, n] : nodes)
            if ((path == src || path.rfind(src + "\\", 0) == 0) && n.locked)
                throw std::runtime_error("locked: " + path);
        std::map<std::string, Node> moved;
        for (auto it = nodes.begin(); it != nodes.end();) {
            if (it->first == src || it->first.rfind(src + "\\", 0) == 0) {
                moved[dst + it->first.substr(src.size())] = it->second;
                it = nodes.erase(it);
            } else {
                ++it;
            }
        }
        nodes.merge(moved);
    }
    void pause(double seconds) override {
        std::lock_guard<std::recursive_mutex> guard(lock_.m);
        pauses.push_back(seconds);
        if (on_pause) on_pause(static_cast<int>(pauses.size()));
    }

    static std::string parent(const std::string& p) {
        auto pos = p.rfind('\\');
        return pos == std::string::npos ? std::string() : p.substr(0, pos);
    }

    std::map<std::string, Node> nodes;
    std::vector<std::string> listed;
    std::vector<std::string> cleared;
    std::vector<std::string> one_step_removals;
    std::vector<double> pauses;
    int rename_calls = 0;
    std::function<void(int pause_number)> on_pause;
    // Called before an entry is opened relative to its folder, and before an
    // opened folder is listed: where another process may swap things.
    std::function<void(const std::string& path)> before_open;
    std::function<void(const std::string& path)> before_list;
    std::map<Handle, int> handles;  // open handles and the node each refers to

private:
    void add(const std::string& p, Node n) {
        std::string par = parent(p);
        if (!par.empty() && !has(par)) add_dir(par);
        n.id = ++last_id;
        nodes[p] = n;
    }
    // A path as the system reads it: folder links on the way are followed,
    // the last component is taken as it is (a link opened as the link).
    std::string through_links(const std::string& path) const {
        std::string done;
        std::size_t i = 0;
        while (true) {
            std::size_t j = path.find('\\', i);
            std::string comp = path.substr(i, j == std::string::npos ? std::string::npos : j - i);
            done = done.empty() ? comp : done + "\\" + comp;
            if (j == std::string::npos) return done;
            auto it = nodes.find(done);
            if (it != nodes.end() && it->second.kind == EntryKind::dir_link) done = it->second.target;
            i = j + 1;
        }
    }
    std::string path_of(Handle h) const {
        auto hit = handles.find(h);
        if (hit == handles.end()) return {};
        for (const auto& [path, n] : nodes)
            if (n.id == hit->second) return path;
        return {};  // deleted since it was opened
    }
    int last_id = 0;
    Handle last_handle = 0;
    // Every call holds it, so the rules may call from several threads (the
    // hooks above run under it too). A copy gets a lock of its own.
    struct Lock {
        std::recursive_mutex m;
        Lock() = default;
        Lock(const Lock&) {}
        Lock& operator=(const Lock&) { return *this; }
    } lock_;
};

}  // namespace kes::testing
