// Removal of the application's scheduled tasks that would start a program
// from an uninstalled folder. The decision works on a TaskStore, so it is
// tested with a stand-in; the Task Scheduler behind it is the Windows build's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kes {

struct TaskInfo {
    std::string name;
    // The executable paths of the task's actions, as stored (actions of other
    // kinds have none). nullopt when the definition or its actions could not be read.
    std::optional<std::vector<std::string>> exec_paths;
};

// One Task Scheduler folder. Failures are thrown as exceptions whose what()
// is the system's error text.
class TaskStore {
public:
    virtual ~TaskStore() = default;
    // Every task directly in the folder, hidden ones included; nullopt when the
    // folder cannot be opened (typically: it does not exist).
    virtual std::optional<std::vector<TaskInfo>> list_tasks() = 0;
    virtual void delete_task(const std::string& name) = 0;
    virtual void delete_folder() = 0;
};

// True when `child` is `parent` or lies inside it.
using PathInside = std::function<bool(const std::string& child, const std::string& parent)>;

// True when one of the task's executable paths, without the double quotes at
// its ends, is not empty and lies in `install_dir`.
bool task_runs_from(const TaskInfo& task, const std::string& install_dir, const PathInside& inside);

// Deletes the tasks that run from `install_dir`, then the folder when no task
// is left in it. Never throws: every failure leaves one log line. Returns the
// names of the deleted tasks in the order they were deleted.
std::vector<std::string> remove_scheduled_tasks(const std::string& install_dir, TaskStore& store,
                                                const PathInside& inside);

// The same on the Task Scheduler's folder "\<folder_name>" (the application's
// own by default), with paths compared as the file system resolves them.
// Windows build only.
std::vector<std::string> remove_scheduled_tasks(const std::string& install_dir);
std::vector<std::string> remove_scheduled_tasks(const std::string& install_dir, const std::string& folder_name);

}  // namespace kes
