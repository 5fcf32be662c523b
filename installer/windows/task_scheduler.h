// The Task Scheduler behind TaskStore: one folder of the current user's
// scheduler on the local computer. Windows build only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "installer/foundation/identity.h"
#include "installer/windows/tasks.h"

namespace kes {

class TaskSchedulerStore final : public TaskStore {
public:
    // Creates the scheduler object and connects it (local computer, current
    // user). COM must be initialised on this thread for the object's life.
    // Throws win::OsError.
    explicit TaskSchedulerStore(std::string folder_name = TASK_FOLDER);
    ~TaskSchedulerStore() override;

    std::optional<std::vector<TaskInfo>> list_tasks() override;
    void delete_task(const std::string& name) override;
    void delete_folder() override;  // the folder "\<folder_name>", from the root

    // One task of the folder by name, read as list_tasks reads each task;
    // nullopt when the folder or the task cannot be opened.
    std::optional<TaskInfo> get_task(const std::string& name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kes
