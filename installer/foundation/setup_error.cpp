#include "installer/foundation/setup_error.h"

#include "installer/i18n/i18n.h"

namespace kes {

SetupError package_damaged() {
    return SetupError(tr("Kurulum paketi bozuk ya da eksik. Kurulum dosyasını yeniden indirin."), EXIT_PAYLOAD);
}

}  // namespace kes
