/*
 * Turns the exception that ended a run into a Failure, with a translated message for the user and
 * a Turkish line for the log. The two factories build SetupErrors for callers to throw;
 * describe_failure later tells them from other exceptions by type, and report_failure also logs
 * the result.
 */
#include "installer/foundation/setup_error.h"

#include <typeinfo>

#include "installer/foundation/log.h"
#include "installer/i18n/i18n.h"

namespace kes {

SetupError package_damaged() {
    return SetupError(tr("Kurulum paketi bozuk ya da eksik. Kurulum dosyasını yeniden indirin."), EXIT_PAYLOAD);
}

SetupError temp_folder_unusable(const std::string& folder) {
    return SetupError(tr("Geçici klasör kullanılamıyor: {path}\nTEMP ve TMP ortam değişkenlerinin var olan ve "
                         "yazılabilen bir klasörü gösterdiğinden emin olup yeniden deneyin.",
                         {{"path", folder}}),
                      EXIT_ERROR);
}

Failure describe_failure(const std::exception_ptr& failure) {
    Failure f;
    try {
        // Rethrowing a null exception_ptr is undefined, so an empty one skips the handlers and
        // ends at the "?" message below, as a thrown int does.
        if (failure) std::rethrow_exception(failure);
    } catch (const SetupError& e) {
        f.code = e.code;
        f.expected = true;
        f.message = e.what();
        f.detail = e.what() + e.context().log_suffix();
        f.log_line = "hata (" + std::to_string(e.code) + "): " + f.detail;
        return f;
    } catch (const std::exception& e) {
        // This handler must stay after the SetupError one, which it would otherwise shadow; code
        // and expected keep their defaults here.
        f.message = tr("Beklenmeyen hata: {detail}", {{"detail", e.what()}});
        f.detail = e.what() + context_of(e).log_suffix();
        f.log_line = std::string("beklenmeyen hata:\n") + typeid(e).name() + ": " + f.detail;
        return f;
    } catch (...) {
    }
    f.message = tr("Beklenmeyen hata: {detail}", {{"detail", "?"}});
    f.detail = "bilinmeyen istisna";
    f.log_line = "beklenmeyen hata:\n" + f.detail;
    return f;
}

Failure report_failure(const std::exception_ptr& failure) {
    Failure f = describe_failure(failure);
    log(f.log_line);
    return f;
}

}  // namespace kes
