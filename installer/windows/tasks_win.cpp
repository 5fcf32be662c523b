// The Task Scheduler's COM interfaces (ITaskService and friends).
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>

#include "installer/base/utf.h"
#include "installer/base/handle_win.h"
#include "installer/engine/core/validate.h"
#include "installer/foundation/log.h"
#include "installer/windows/com_error_win.h"
#include "installer/windows/task_scheduler.h"

namespace kes {

using win::check_hr;
using win::com_ptr;
using win::unique_bstr;

namespace {

// A task's executable action paths; nullopt when the definition, its action
// list or one of its actions cannot be read.
std::optional<std::vector<std::string>> exec_paths(IRegisteredTask* task) {
    // Both interface pointers are checked for null as well as the result code, because each is
    // dereferenced right after its call.
    com_ptr<ITaskDefinition> def;
    if (FAILED(task->get_Definition(def.put())) || !def) return std::nullopt;
    com_ptr<IActionCollection> actions;
    if (FAILED(def->get_Actions(actions.put())) || !actions) return std::nullopt;
    LONG count = 0;
    if (FAILED(actions->get_Count(&count))) return std::nullopt;
    // One unreadable action discards the paths gathered so far, since a shortened list would look
    // like a complete one. A task with no program actions gives an empty list, which is a
    // different answer from nullopt.
    std::vector<std::string> paths;
    for (LONG i = 1; i <= count; ++i) {  // the collection counts from 1
        com_ptr<IAction> action;
        if (FAILED(actions->get_Item(i, action.put())) || !action) return std::nullopt;
        TASK_ACTION_TYPE type{};
        if (FAILED(action->get_Type(&type))) return std::nullopt;
        if (type != TASK_ACTION_EXEC) continue;  // e-mail, message, COM handler: no program
        auto exec = action.query<IExecAction>();
        if (!exec) return std::nullopt;
        unique_bstr path;
        if (FAILED(exec->get_Path(path.put()))) return std::nullopt;
        // A null BSTR stands for an empty string in COM, so it becomes "" and keeps its place in
        // the list.
        paths.push_back(path.get() ? narrow(path.get()) : std::string());
    }
    return paths;
}

// A name that cannot be read throws through check_hr, while an unreadable definition only leaves
// exec_paths as nullopt, so a single odd task does not end the listing.
TaskInfo read_task(IRegisteredTask* task) {
    TaskInfo info;
    unique_bstr name;
    check_hr(task->get_Name(name.put()), "IRegisteredTask::get_Name");
    info.name = name.get() ? narrow(name.get()) : std::string();
    info.exec_paths = exec_paths(task);
    return info;
}

}  // namespace

struct TaskSchedulerStore::Impl {
    com_ptr<ITaskService> service;
    // Kept without a leading backslash: own_folder() adds one to form the full path, and
    // delete_folder() needs the bare name relative to the root.
    std::string folder_name;

    // Any failure of GetFolder, not just a missing folder, gives an empty pointer; the callers
    // decide whether that means nullopt or an exception.
    com_ptr<ITaskFolder> folder(const std::string& path) {
        com_ptr<ITaskFolder> out;
        unique_bstr p(widen(path).c_str());
        if (FAILED(service->GetFolder(p.get(), out.put()))) out.reset();
        return out;
    }
    com_ptr<ITaskFolder> own_folder() { return folder("\\" + folder_name); }
};

// COM must already be initialised on the calling thread and must outlast the store, which holds
// the service interface until it is destroyed. A failed creation or connection throws, so a
// constructed store is a connected one.
TaskSchedulerStore::TaskSchedulerStore(std::string folder_name) : impl_(std::make_unique<Impl>()) {
    impl_->folder_name = std::move(folder_name);
    check_hr(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskService),
                                impl_->service.put_void()),
             "CoCreateInstance(TaskScheduler)");
    VARIANT none;
    ::VariantInit(&none);  // VT_EMPTY: local computer, current user
    check_hr(impl_->service->Connect(none, none, none, none), "ITaskService::Connect");
}

TaskSchedulerStore::~TaskSchedulerStore() = default;

// Gives nullopt when the folder cannot be opened and an empty vector when it holds no tasks.
// Failures after that throw, so a partial list is not returned.
std::optional<std::vector<TaskInfo>> TaskSchedulerStore::list_tasks() {
    auto folder = impl_->own_folder();
    if (!folder) return std::nullopt;
    com_ptr<IRegisteredTaskCollection> tasks;
    // Without TASK_ENUM_HIDDEN hidden tasks would be left out, and a folder still holding one
    // would look empty.
    check_hr(folder->GetTasks(TASK_ENUM_HIDDEN, tasks.put()), "ITaskFolder::GetTasks");
    LONG count = 0;
    check_hr(tasks->get_Count(&count), "IRegisteredTaskCollection::get_Count");
    std::vector<TaskInfo> out;
    for (LONG i = 1; i <= count; ++i) {
        VARIANT index;
        ::VariantInit(&index);
        // The index travels as a VARIANT holding a 32-bit integer and, as with the actions, runs
        // from 1 to count. It owns no memory, so no VariantClear is needed.
        index.vt = VT_I4;
        index.lVal = i;
        com_ptr<IRegisteredTask> task;
        check_hr(tasks->get_Item(index, task.put()), "IRegisteredTaskCollection::get_Item");
        out.push_back(read_task(task.get()));
    }
    return out;
}

// A failed lookup gives nullopt whatever its cause; only a task that was found but whose name
// cannot be read throws.
std::optional<TaskInfo> TaskSchedulerStore::get_task(const std::string& name) {
    auto folder = impl_->own_folder();
    if (!folder) return std::nullopt;
    com_ptr<IRegisteredTask> task;
    unique_bstr n(widen(name).c_str());
    if (FAILED(folder->GetTask(n.get(), task.put())) || !task) return std::nullopt;
    return read_task(task.get());
}

void TaskSchedulerStore::delete_task(const std::string& name) {
    auto folder = impl_->own_folder();
    // Unlike the reading methods, a deletion treats a folder that cannot be opened as an error.
    if (!folder) throw win::OsError(ERROR_PATH_NOT_FOUND, "ITaskService::GetFolder", impl_->folder_name);
    unique_bstr n(widen(name).c_str());
    check_hr(folder->DeleteTask(n.get(), 0), "ITaskFolder::DeleteTask", name);
}

// A folder is deleted through its parent, here the root. Its tasks have to be deleted first,
// because the scheduler refuses to delete a folder that still holds some.
void TaskSchedulerStore::delete_folder() {
    auto root = impl_->folder("\\");
    if (!root) throw win::OsError(ERROR_PATH_NOT_FOUND, "ITaskService::GetFolder", "\\");
    unique_bstr n(widen(impl_->folder_name).c_str());
    check_hr(root->DeleteFolder(n.get(), 0), "ITaskFolder::DeleteFolder", impl_->folder_name);
}

std::vector<std::string> remove_scheduled_tasks(const std::string& install_dir, const std::string& folder_name) {
    try {
        win::com_scope com(COINIT_MULTITHREADED);  // free-threaded; no apartment window
        // Declared after the COM scope, so it is destroyed first and releases its interfaces while
        // COM is still initialised.
        TaskSchedulerStore store(folder_name);
        // The overload taking a store and a path test does the choosing and deleting; this one
        // supplies the real scheduler and same_or_inside.
        return remove_scheduled_tasks(install_dir, store,
                                      [](const std::string& child, const std::string& parent) {
                                          return same_or_inside(child, parent);
                                      });
    } catch (const std::exception& e) {
        // COM or the scheduler not there, or the connection refused.
        log(std::string("zamanlanmış görevler atlandı: ") + e.what());
    } catch (...) {
        log("zamanlanmış görevler atlandı: bilinmeyen hata");
    }
    return {};
}

std::vector<std::string> remove_scheduled_tasks(const std::string& install_dir) {
    return remove_scheduled_tasks(install_dir, TASK_FOLDER);
}

}  // namespace kes
