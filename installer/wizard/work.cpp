/*
 * Runs the install or uninstall on the worker thread and carries its outcome to the window thread.
 * Progress reports and the final event share one queue, so the window sees them in the order they
 * were pushed. The window's timer empties that queue through drain_events until a done or error
 * event turns up.
 */
#include "installer/wizard/work.h"

#include <exception>

#include "installer/command_line/requests.h"
#include "installer/foundation/setup_error.h"

namespace kes {

void run_work(WizardModel& model, const WizardServices& services, EventQueue& events, const std::string& version) {
    Progress report = [&events](double fraction, const std::string& text) {
        WorkEvent e;
        e.kind = WorkEvent::Kind::progress;
        e.fraction = fraction;
        e.text = text;
        events.push(std::move(e));
    };
    WorkEvent final_event;
    try {
        if (model.uninstall_mode()) {
            UninstallResult r =
                services.uninstall(model.opts, model.install_dir(), model.delete_user_data, report);
            final_event.kind = WorkEvent::Kind::done;
            final_event.result = std::move(r);
        } else {
            // Evaluated in this order: the options first (they carry the
            // wizard's choices), the records last, so that their time stamps
            // are the start of the work.
            InstallRequest request = install_request(model.effective_options());
            request.install_dir = model.install_dir();
            request.lang = model.lang;
            request.consent = model.consent_record(version);
            request.map_services = model.map_services_record(version);
            if (model.payload) request.payload = *model.payload;
            InstallResult r = services.install(request, report);
            final_event.kind = WorkEvent::Kind::done;
            final_event.result = std::move(r);
        }
    } catch (...) {
        const Failure failure = report_failure(std::current_exception());
        // Starts from a blank event, so that nothing filled in before the throw travels with the
        // error.
        final_event = WorkEvent{};
        final_event.kind = WorkEvent::Kind::error;
        final_event.text = failure.message;
        final_event.code = failure.code;
    }
    // The window joins this thread once it sees this event, so slow work added after it would
    // freeze the window.
    events.push(std::move(final_event));
}

std::optional<WorkEvent> drain_events(EventQueue& events,
                                      const std::function<void(double, const std::string&)>& progress) {
    // With progress 0.2, progress 0.5 and done waiting, one call reports twice and returns done;
    // without the done it returns nullopt and the next tick polls again.
    while (auto e = events.try_pop()) {
        if (e->kind == WorkEvent::Kind::progress) {
            progress(e->fraction, e->text);
            continue;
        }
        return e;
    }
    return std::nullopt;
}

}  // namespace kes
