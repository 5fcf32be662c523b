#include "installer/foundation/setup_error.h"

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

}  // namespace kes
