/*
 * Picks the scheduled tasks that start a program from the folder being uninstalled and deletes
 * them through a TaskStore. A failed deletion is logged and the loop goes on, while a failure in
 * listing or judging ends the run with what was deleted so far. The folder goes last, and only if
 * no task remains in it.
 */
#include "installer/windows/tasks.h"

#include <exception>

#include "installer/foundation/log.h"

namespace kes {

bool task_runs_from(const TaskInfo& task, const std::string& install_dir, const PathInside& inside) {
    if (!task.exec_paths) return false;  // what we cannot read we do not delete
    for (const auto& raw : *task.exec_paths) {
        const auto first = raw.find_first_not_of('"');
        if (first == std::string::npos) continue;  // empty, or quotes only
        const auto last = raw.find_last_not_of('"');
        // With "C:\K" in quotes, first is 1 and last is 4, so the 4 characters between the quotes
        // are compared.
        if (inside(raw.substr(first, last - first + 1), install_dir)) return true;
    }
    return false;
}

std::vector<std::string> remove_scheduled_tasks(const std::string& install_dir, TaskStore& store,
                                                const PathInside& inside) {
    // Declared outside the try block so that names already collected survive a later exception.
    std::vector<std::string> deleted;
    try {
        // The whole list first: deleting while enumerating could skip tasks.
        auto tasks = store.list_tasks();
        if (!tasks) return deleted;  // no folder: nothing of ours was ever scheduled
        // Counts tasks kept on purpose and tasks that failed to go. An empty list leaves it at 0,
        // so an already empty folder is deleted too.
        int remaining = 0;
        for (const auto& task : *tasks) {
            if (!task_runs_from(task, install_dir, inside)) {
                ++remaining;
                continue;
            }
            try {
                store.delete_task(task.name);
                deleted.push_back(task.name);
            } catch (const std::exception& e) {
                log("görev silinemedi " + task.name + ": " + e.what());
                ++remaining;
            }
        }
        if (remaining == 0) {
            try {
                store.delete_folder();
            } catch (const std::exception& e) {
                log(std::string("görev klasörü silinemedi: ") + e.what());
            }
        }
    } catch (const std::exception& e) {
        log(std::string("zamanlanmış görevler atlandı: ") + e.what());
    } catch (...) {
        log("zamanlanmış görevler atlandı: bilinmeyen hata");
    }
    return deleted;
}

}  // namespace kes
