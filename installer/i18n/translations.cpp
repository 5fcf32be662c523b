// The setup's translation table: the msgids (Turkish source texts) with
// their texts in the other languages, in the order of LANGUAGES
// (config/languages.h): English, German, French, Spanish, Arabic.
//
// A msgid must match byte for byte what the code passes to _(), so never
// retype one: copy it. tools/check_translations.py checks that every msgid the
// code uses has a row here and every row is used; i18n_test.cpp that every row
// is complete. Every translation keeps the placeholders ({name}, {path}, ...)
// and the line breaks of its msgid. French uses no-break spaces (\u00A0) before : ; ? !
// and inside « ».
#include <array>
#include <string_view>

#include "installer/i18n/i18n.h"

namespace kes {

namespace {

// One row as it is written in the source. The members are views of string literals, which live as
// long as the program, so the array below can be constexpr and needs no start-up code.
// translation_table() turns the rows into the searchable form. A row does not name its languages:
// the position of a text alone decides which language it belongs to, so swapping two lines of a
// row swaps their languages without any compiler error.
struct Entry {
    // Serves as the search key and, when the setup runs in Turkish, as the text shown. Correcting
    // a Turkish text therefore changes the key, and the callers that pass the old text would no
    // longer find the row; row and callers have to change together.
    std::string_view msgid;  // the first language's text (Turkish)
    // LANGUAGES has six entries, so there are five texts, and texts[0] belongs to LANGUAGES[1].
    // The size follows the list by itself, but the rows do not: after a language is added, a row
    // with five texts still compiles and its last text is empty. A language inserted in the middle
    // also shifts the texts after it to the wrong codes, so each row needs the new text in the
    // same place. Too many texts in a row is a compile error.
    std::array<std::string_view, LANGUAGES.size() - 1> texts;  // the other languages, in their order
};

// clang-format off
constexpr Entry ENTRIES[] = {
    // 1
    {"{name} Kurulumu", {
     "{name} Setup",
     "{name}-Setup",
     "Installation de {name}",
     "Instalación de {name}",
     "تثبيت {name}"}},
    // 2
    {"{name} Kaldırma", {
     "Uninstall {name}",
     "{name} deinstallieren",
     "Désinstallation de {name}",
     "Desinstalar {name}",
     "إزالة {name}"}},
    // 3
    {"İleri", {
     "Next",
     "Weiter",
     "Suivant",
     "Siguiente",
     "التالي"}},
    // 4
    {"Geri", {
     "Back",
     "Zurück",
     "Précédent",
     "Atrás",
     "السابق"}},
    // 5
    {"İptal", {
     "Cancel",
     "Abbrechen",
     "Annuler",
     "Cancelar",
     "إلغاء"}},
    // 6
    {"Kur", {
     "Install",
     "Installieren",
     "Installer",
     "Instalar",
     "تثبيت"}},
    // 7
    {"Kaldır", {
     "Uninstall",
     "Deinstallieren",
     "Désinstaller",
     "Desinstalar",
     "إزالة"}},
    // 8
    {"Bitir", {
     "Finish",
     "Fertigstellen",
     "Terminer",
     "Finalizar",
     "إنهاء"}},
    // 9
    {"Kapat", {
     "Close",
     "Schließen",
     "Fermer",
     "Cerrar",
     "إغلاق"}},
    // 10
    {"Gözat…", {
     "Browse…",
     "Durchsuchen…",
     "Parcourir…",
     "Examinar…",
     "استعراض…"}},
    // 11
    {"{name} kurulumuna hoş geldiniz", {
     "Welcome to the {name} setup",
     "Willkommen beim Setup von {name}",
     "Bienvenue dans l’installation de {name}",
     "Bienvenido a la instalación de {name}",
     "مرحبًا بك في معالج تثبيت {name}"}},
    // 12
    {"Bu sihirbaz {name} {version} sürümünü bilgisayarınıza kurar. Kurulum yalnız sizin kullanıcı hesabınıza yapılır; yönetici izni gerekmez.", {
     "This wizard installs {name} {version} on your computer. It is installed for your user account only; no administrator permission is needed.",
     "Dieser Assistent installiert {name} {version} auf Ihrem Computer. Die Installation erfolgt nur für Ihr Benutzerkonto; Administratorrechte sind nicht erforderlich.",
     "Cet assistant installe {name} {version} sur votre ordinateur. L’installation concerne uniquement votre compte d’utilisateur\u00A0; aucune autorisation d’administrateur n’est nécessaire.",
     "Este asistente instalará {name} {version} en su equipo. La instalación se realiza solo para su cuenta de usuario; no se necesitan permisos de administrador.",
     "يقوم هذا المعالج بتثبيت {name} {version} على جهاز الكمبيوتر. يتم التثبيت لحساب المستخدم الخاص بك فقط، ولا يلزم إذن المسؤول."}},
    // 13
    {"Dil", {
     "Language",
     "Sprache",
     "Langue",
     "Idioma",
     "اللغة"}},
    // 14
    {"Seçtiğiniz dil programın arayüz dili olarak da ayarlanır (sonradan Ayarlar'dan değiştirilebilir).", {
     "The language you choose also becomes the program's interface language (you can change it later in Settings).",
     "Die gewählte Sprache wird auch als Oberflächensprache des Programms eingestellt (Sie können sie später in den Einstellungen ändern).",
     "La langue choisie devient aussi la langue de l’interface du programme (vous pourrez la modifier plus tard dans les Paramètres).",
     "El idioma que elija también será el idioma de la interfaz del programa (puede cambiarlo más adelante en Configuración).",
     "ستصبح اللغة التي تختارها أيضًا لغة واجهة البرنامج (يمكنك تغييرها لاحقًا من الإعدادات)."}},
    // 15
    {"Sözleşmeler", {
     "Terms and policies",
     "Vereinbarungen und Richtlinien",
     "Conditions et politiques",
     "Términos y políticas",
     "الشروط والسياسات"}},
    // 16
    {"Lisans Sözleşmesi", {
     "License Agreement",
     "Lizenzvertrag",
     "Contrat de licence",
     "Contrato de licencia",
     "اتفاقية الترخيص"}},
    // 17
    {"Kabul Edilebilir Kullanım", {
     "Acceptable Use",
     "Zulässige Nutzung",
     "Utilisation acceptable",
     "Uso aceptable",
     "الاستخدام المقبول"}},
    // 18
    {"Gizlilik Bildirimi", {
     "Privacy Notice",
     "Datenschutzhinweis",
     "Avis de confidentialité",
     "Aviso de privacidad",
     "إشعار الخصوصية"}},
    // 19
    {"Lisans Sözleşmesi'ni ve Kabul Edilebilir Kullanım Politikası'nı okudum, kabul ediyorum.", {
     "I have read and accept the License Agreement and the Acceptable Use Policy.",
     "Ich habe den Lizenzvertrag und die Richtlinie zur zulässigen Nutzung gelesen und akzeptiere sie.",
     "J’ai lu et j’accepte le Contrat de licence et la Politique d’utilisation acceptable.",
     "He leído y acepto el Contrato de licencia y la Política de uso aceptable.",
     "لقد قرأت اتفاقية الترخيص وسياسة الاستخدام المقبول، وأوافق عليهما."}},
    // 20
    {"Firmalarla iletişime geçmeden önce gerekli izin veya hukuki dayanağın bulunmasından ve ilgili mevzuata (İYS/ETK, KVKK ve yurt dışında yerel kurallar) uymaktan yalnızca benim sorumlu olduğumu kabul ediyorum.", {
     "I accept that I alone am responsible for having the required permission or legal basis before contacting businesses, and for complying with the applicable rules (İYS/ETK and KVKK in Türkiye, local rules elsewhere).",
     "Ich erkenne an, dass allein ich dafür verantwortlich bin, vor der Kontaktaufnahme mit Unternehmen über die erforderliche Einwilligung oder Rechtsgrundlage zu verfügen und die geltenden Vorschriften einzuhalten (İYS/ETK und KVKK in der Türkei, andernorts die örtlichen Vorschriften).",
     "Je reconnais être seul responsable de disposer de l’autorisation ou de la base juridique requise avant de contacter des entreprises, ainsi que du respect de la réglementation applicable (İYS/ETK et KVKK en Turquie, règles locales ailleurs).",
     "Acepto que soy el único responsable de contar con el permiso o la base jurídica necesarios antes de contactar con empresas, y de cumplir la normativa aplicable (İYS/ETK y KVKK en Turquía; normas locales en otros países).",
     "أُقرّ بأنني وحدي المسؤول عن الحصول على الإذن اللازم أو الأساس القانوني المطلوب قبل التواصل مع الشركات، وعن الالتزام بالأنظمة المعمول بها (İYS/ETK و KVKK في تركيا، والقواعد المحلية في البلدان الأخرى)."}},
    // 21
    {"Kişisel verilerinizin nasıl işlendiği Gizlilik Bildirimi'nde anlatılır (bilgilendirmedir, onay istenmez).", {
     "How your personal data is processed is explained in the Privacy Notice (for your information; no consent is requested).",
     "Wie Ihre personenbezogenen Daten verarbeitet werden, erfahren Sie im Datenschutzhinweis (zu Ihrer Information; eine Einwilligung wird nicht eingeholt).",
     "L’Avis de confidentialité explique comment vos données personnelles sont traitées (à titre d’information\u00A0; aucun consentement n’est demandé).",
     "El Aviso de privacidad explica cómo se tratan sus datos personales (a título informativo; no se solicita su consentimiento).",
     "يوضّح إشعار الخصوصية كيفية معالجة بياناتك الشخصية (للعلم فقط؛ لا تُطلب موافقتك)."}},
    // 22
    {"Google, Bing ve Yandex haritalarını da kaynak olarak kullan", {
     "Also use Google, Bing and Yandex maps as sources",
     "Auch Karten von Google, Bing und Yandex als Quellen verwenden",
     "Utiliser aussi les cartes Google, Bing et Yandex comme sources",
     "Usar también los mapas de Google, Bing y Yandex como fuentes",
     "استخدام خرائط Google و Bing و Yandex كمصادر أيضًا"}},
    // 23
    {"Bu servislerin verileri kendi kullanım koşullarına tabidir.", {
     "Data from these services is subject to their own terms of use.",
     "Die Daten dieser Dienste unterliegen deren eigenen Nutzungsbedingungen.",
     "Les données de ces services sont soumises à leurs propres conditions d’utilisation.",
     "Los datos de estos servicios están sujetos a sus propias condiciones de uso.",
     "تخضع بيانات هذه الخدمات لشروط الاستخدام الخاصة بها."}},
    // 24
    {"Devam etmek için iki beyanı da onaylamalısınız.", {
     "Please confirm both statements to continue.",
     "Bitte bestätigen Sie beide Erklärungen, um fortzufahren.",
     "Veuillez confirmer les deux déclarations pour continuer.",
     "Confirme ambas declaraciones para continuar.",
     "يُرجى تأكيد الإقرارين كليهما للمتابعة."}},
    // 25
    {"Sözleşme metinleri kurulum paketinde bulunamadı. Kurulum dosyasını yeniden indirin.", {
     "The agreement texts were not found in the setup package. Download the setup file again.",
     "Die Vertragstexte wurden im Installationspaket nicht gefunden. Laden Sie die Setup-Datei erneut herunter.",
     "Les textes des contrats sont introuvables dans le package d’installation. Téléchargez à nouveau le fichier d’installation.",
     "No se encontraron los textos de los acuerdos en el paquete de instalación. Vuelva a descargar el archivo de instalación.",
     "تعذّر العثور على نصوص الاتفاقيات في حزمة التثبيت. يُرجى تنزيل ملف التثبيت مرة أخرى."}},
    // 26
    {"Tarayıcıda aç", {
     "Open in browser",
     "Im Browser öffnen",
     "Ouvrir dans le navigateur",
     "Abrir en el navegador",
     "فتح في المتصفح"}},
    // 27
    {"Metni tarayıcıda aç", {
     "Open the text in your browser",
     "Text im Browser öffnen",
     "Ouvrir le texte dans votre navigateur",
     "Abrir el texto en el navegador",
     "فتح النص في المتصفح"}},
    // 28
    {"Bu metni doğru görüntülemek için tarayıcınızda açın.", {
     "To display this text correctly, open it in your browser.",
     "Öffnen Sie diesen Text im Browser, damit er korrekt angezeigt wird.",
     "Pour afficher correctement ce texte, ouvrez-le dans votre navigateur.",
     "Para ver este texto correctamente, ábralo en el navegador.",
     "لعرض هذا النص بشكل صحيح، افتحه في المتصفح."}},
    // 29
    {"Metin açılamadı. Web sitesinde okuyabilirsiniz:\n{url}", {
     "The text could not be opened. You can read it on the website:\n{url}",
     "Der Text konnte nicht geöffnet werden. Sie können ihn auf der Website lesen:\n{url}",
     "Impossible d’ouvrir le texte. Vous pouvez le consulter sur le site web\u00A0:\n{url}",
     "No se pudo abrir el texto. Puede leerlo en el sitio web:\n{url}",
     "تعذّر فتح النص. يمكنك قراءته على الموقع الإلكتروني:\n{url}"}},
    // 30
    {"Kurulum klasörü", {
     "Installation folder",
     "Installationsordner",
     "Dossier d’installation",
     "Carpeta de instalación",
     "مجلد التثبيت"}},
    // 31
    {"Program aşağıdaki klasöre kurulacak. Verileriniz (firmalar, ayarlar) ayrı bir klasörde tutulur ve güncellemelerde korunur.", {
     "The program will be installed in the folder below. Your data (companies, settings) is kept in a separate folder and is preserved across updates.",
     "Das Programm wird in den folgenden Ordner installiert. Ihre Daten (Firmen, Einstellungen) werden in einem separaten Ordner gespeichert und bleiben bei Updates erhalten.",
     "Le programme sera installé dans le dossier ci-dessous. Vos données (entreprises, paramètres) sont conservées dans un dossier distinct et préservées lors des mises à jour.",
     "El programa se instalará en la carpeta siguiente. Sus datos (empresas, configuración) se guardan en una carpeta aparte y se conservan al actualizar.",
     "سيتم تثبيت البرنامج في المجلد أدناه. تُحفظ بياناتك (الشركات والإعدادات) في مجلد منفصل، ولا تتأثر بالتحديثات."}},
    // 32
    {"Masaüstü kısayolu oluştur", {
     "Create a desktop shortcut",
     "Desktopverknüpfung erstellen",
     "Créer un raccourci sur le Bureau",
     "Crear un acceso directo en el escritorio",
     "إنشاء اختصار على سطح المكتب"}},
    // 33
    {"Gereken alan: {need} · Boş alan: {free}", {
     "Space required: {need} · Free space: {free}",
     "Benötigter Speicherplatz: {need} · Freier Speicherplatz: {free}",
     "Espace requis\u00A0: {need} · Espace disponible\u00A0: {free}",
     "Espacio necesario: {need} · Espacio disponible: {free}",
     "المساحة المطلوبة: {need} · المساحة المتاحة: {free}"}},
    // 34
    {"Kurulum klasörünü seçin", {
     "Choose the installation folder",
     "Installationsordner auswählen",
     "Choisissez le dossier d’installation",
     "Elija la carpeta de instalación",
     "اختر مجلد التثبيت"}},
    // 35
    {"Bir kurulum klasörü seçin.", {
     "Choose an installation folder.",
     "Wählen Sie einen Installationsordner aus.",
     "Choisissez un dossier d’installation.",
     "Elija una carpeta de instalación.",
     "يُرجى اختيار مجلد للتثبيت."}},
    // 36
    {"Klasör yolu tam (mutlak) bir yol olmalıdır.", {
     "The folder must be a full (absolute) path.",
     "Der Ordner muss als vollständiger (absoluter) Pfad angegeben werden.",
     "Le dossier doit être indiqué par un chemin complet (absolu).",
     "La carpeta debe indicarse con una ruta completa (absoluta).",
     "يجب أن يكون مسار المجلد مسارًا كاملًا (مطلقًا)."}},
    // 37
    {"Bu klasör kullanılamaz: bir sürücünün kökü ya da sistem klasörü.", {
     "This folder cannot be used: it is a drive root or a system folder.",
     "Dieser Ordner kann nicht verwendet werden: Es handelt sich um das Stammverzeichnis eines Laufwerks oder um einen Systemordner.",
     "Ce dossier ne peut pas être utilisé\u00A0: il s’agit de la racine d’un lecteur ou d’un dossier système.",
     "No se puede usar esta carpeta: es la raíz de una unidad o una carpeta del sistema.",
     "لا يمكن استخدام هذا المجلد: فهو جذر محرك أقراص أو مجلد نظام."}},
    // 38
    {"Bu klasör boş değil ve bir {name} kurulumu değil. Başka bir klasör seçin.", {
     "This folder is not empty and is not a {name} installation. Choose another folder.",
     "Dieser Ordner ist nicht leer und enthält keine {name}-Installation. Wählen Sie einen anderen Ordner.",
     "Ce dossier n’est pas vide et ne contient pas d’installation de {name}. Choisissez un autre dossier.",
     "Esta carpeta no está vacía y no contiene una instalación de {name}. Elija otra carpeta.",
     "هذا المجلد ليس فارغًا ولا يحتوي على تثبيت لـ {name}. اختر مجلدًا آخر."}},
    // 39
    {"Program, kullanıcı verilerinin tutulduğu klasöre kurulamaz. Başka bir klasör seçin.", {
     "The program cannot be installed into the folder that holds your user data. Choose another folder.",
     "Das Programm kann nicht in den Ordner installiert werden, in dem Ihre Benutzerdaten gespeichert sind. Wählen Sie einen anderen Ordner.",
     "Le programme ne peut pas être installé dans le dossier qui contient vos données utilisateur. Choisissez un autre dossier.",
     "El programa no se puede instalar en la carpeta que contiene sus datos de usuario. Elija otra carpeta.",
     "لا يمكن تثبيت البرنامج في المجلد الذي يحتوي على بيانات المستخدم الخاصة بك. اختر مجلدًا آخر."}},
    // 40
    {"Bu klasöre yazılamıyor. Yönetici izni gerektirmeyen bir klasör seçin.", {
     "This folder is not writable. Choose a folder that does not need administrator permission.",
     "In diesen Ordner kann nicht geschrieben werden. Wählen Sie einen Ordner, für den keine Administratorrechte erforderlich sind.",
     "Impossible d’écrire dans ce dossier. Choisissez un dossier qui ne nécessite pas d’autorisation d’administrateur.",
     "No se puede escribir en esta carpeta. Elija una carpeta que no requiera permisos de administrador.",
     "لا يمكن الكتابة في هذا المجلد. اختر مجلدًا لا يتطلب إذن المسؤول."}},
    // 41
    {"Yeterli boş alan yok (gereken {need}, boş {free}).", {
     "Not enough free space (required {need}, free {free}).",
     "Nicht genügend freier Speicherplatz (benötigt: {need}, frei: {free}).",
     "Espace disque insuffisant (requis\u00A0: {need}, disponible\u00A0: {free}).",
     "No hay suficiente espacio libre (necesario: {need}, disponible: {free}).",
     "لا توجد مساحة خالية كافية (المطلوب: {need}، المتاح: {free})."}},
    {"Bu klasörün yolu çok uzun ({length} karakter). Programın dosyaları içinde {limit} karakteri aşan "
     "yollara düşer ve Windows programları bunları açamaz. En çok {room} karakterlik bir klasör seçin.", {
     "This folder’s path is too long ({length} characters). The program’s files in it would have paths of more "
     "than {limit} characters, which Windows programs cannot open. Choose a folder of at most {room} characters.",
     "Der Pfad dieses Ordners ist zu lang ({length} Zeichen). Die Dateien des Programms hätten darin Pfade mit mehr "
     "als {limit} Zeichen, die Windows-Programme nicht öffnen können. Wählen Sie einen Ordner mit höchstens {room} Zeichen.",
     "Le chemin de ce dossier est trop long ({length}\u00A0caractères). Les fichiers du programme y auraient des "
     "chemins de plus de {limit}\u00A0caractères, que les programmes Windows ne peuvent pas ouvrir. Choisissez un "
     "dossier d’au plus {room}\u00A0caractères.",
     "La ruta de esta carpeta es demasiado larga ({length} caracteres). Los archivos del programa tendrían en ella "
     "rutas de más de {limit} caracteres, que los programas de Windows no pueden abrir. Elija una carpeta de {room} "
     "caracteres como máximo.",
     "مسار هذا المجلد طويل جدًا ({length} حرفًا). ستكون لملفات البرنامج فيه مسارات أطول من {limit} حرفًا، ولا تستطيع "
     "برامج Windows فتحها. اختر مجلدًا لا يتجاوز {room} حرفًا."}},
    {"Klasör:", {
     "Folder:",
     "Ordner:",
     "Dossier\u00A0:",
     "Carpeta:",
     "المجلد:"}},
    {"{name} başlatılamadı. Ayrıntılar günlük dosyasında: {path}", {
     "{name} could not be started. Details are in the log file: {path}",
     "{name} konnte nicht gestartet werden. Details stehen in der Protokolldatei: {path}",
     "Impossible de lancer {name}. Les détails figurent dans le fichier journal\u00A0: {path}",
     "No se pudo iniciar {name}. Los detalles están en el archivo de registro: {path}",
     "تعذّر تشغيل {name}. التفاصيل في ملف السجل: {path}"}},
    {"Kurulum beklenmedik bir hatayla durdu. Ayrıntılar günlük dosyasında: {path}", {
     "Setup failed with an unexpected error. Details are in the log file: {path}",
     "Das Setup ist mit einem unerwarteten Fehler abgebrochen. Details stehen in der Protokolldatei: {path}",
     "L’installation a échoué à cause d’une erreur inattendue. Les détails figurent dans le fichier journal\u00A0: {path}",
     "La instalación falló por un error inesperado. Los detalles están en el archivo de registro: {path}",
     "فشل الإعداد بسبب خطأ غير متوقع. التفاصيل في ملف السجل: {path}"}},
    {"Kaldırmadan çıkılsın mı? Hiçbir şey değiştirilmedi.", {
     "Exit the uninstall? Nothing has been changed.",
     "Deinstallation beenden? Es wurde nichts geändert.",
     "Quitter la désinstallation\u00A0? Rien n’a été modifié.",
     "¿Salir de la desinstalación? No se ha cambiado nada.",
     "هل تريد الخروج من الإزالة؟ لم يتغيّر شيء."}},
    // 42
    {"{name} şu anda çalışıyor. Devam etmek için programı kapatın, sonra “Yeniden dene”ye basın.", {
     "{name} is currently running. Close the program, then press “Retry” to continue.",
     "{name} wird gerade ausgeführt. Schließen Sie das Programm und klicken Sie dann auf „Wiederholen“, um fortzufahren.",
     "{name} est en cours d’exécution. Fermez le programme, puis cliquez sur «\u00A0Réessayer\u00A0» pour continuer.",
     "{name} se está ejecutando. Cierre el programa y, a continuación, haga clic en «Reintentar» para continuar.",
     "يعمل {name} حاليًا. أغلق البرنامج، ثم انقر على «إعادة المحاولة» للمتابعة."}},
    // 43
    {"{name} çalışıyor; kurulum yapılamadı. Programı kapatıp yeniden deneyin.", {
     "{name} is running; setup could not continue. Close the program and try again.",
     "{name} wird ausgeführt; die Installation konnte nicht fortgesetzt werden. Schließen Sie das Programm und versuchen Sie es erneut.",
     "{name} est en cours d’exécution\u00A0; l’installation n’a pas pu se poursuivre. Fermez le programme et réessayez.",
     "{name} se está ejecutando; la instalación no pudo continuar. Cierre el programa e inténtelo de nuevo.",
     "يعمل {name} حاليًا؛ تعذّرت متابعة التثبيت. أغلق البرنامج ثم حاول مرة أخرى."}},
    // 44
    {"Kuruluyor…", {
     "Installing…",
     "Wird installiert…",
     "Installation en cours…",
     "Instalando…",
     "جارٍ التثبيت…"}},
    // 45
    {"Kaldırılıyor…", {
     "Uninstalling…",
     "Wird deinstalliert…",
     "Désinstallation en cours…",
     "Desinstalando…",
     "جارٍ الإزالة…"}},
    // 46
    {"Kurulum paketi doğrulanıyor…", {
     "Verifying the setup package…",
     "Installationspaket wird überprüft…",
     "Vérification du package d’installation…",
     "Comprobando el paquete de instalación…",
     "جارٍ التحقق من حزمة التثبيت…"}},
    // 47
    {"Dosyalar çıkarılıyor… ({done}/{total})", {
     "Extracting files… ({done}/{total})",
     "Dateien werden entpackt… ({done}/{total})",
     "Extraction des fichiers… ({done}/{total})",
     "Extrayendo archivos… ({done}/{total})",
     "جارٍ استخراج الملفات… ({done}/{total})"}},
    // 48
    {"Dosyalar yerine yerleştiriliyor…", {
     "Moving files into place…",
     "Dateien werden an ihren Zielort verschoben…",
     "Mise en place des fichiers…",
     "Colocando los archivos en su ubicación…",
     "جارٍ نقل الملفات إلى مواضعها…"}},
    // 49
    {"Kısayollar oluşturuluyor…", {
     "Creating shortcuts…",
     "Verknüpfungen werden erstellt…",
     "Création des raccourcis…",
     "Creando los accesos directos…",
     "جارٍ إنشاء الاختصارات…"}},
    // 50
    {"Kaldırma kaydı yazılıyor…", {
     "Registering the uninstaller…",
     "Deinstallationsprogramm wird registriert…",
     "Enregistrement du programme de désinstallation…",
     "Registrando el desinstalador…",
     "جارٍ تسجيل برنامج الإزالة…"}},
    // 51
    {"Kısayollar kaldırılıyor…", {
     "Removing shortcuts…",
     "Verknüpfungen werden entfernt…",
     "Suppression des raccourcis…",
     "Quitando los accesos directos…",
     "جارٍ إزالة الاختصارات…"}},
    // 52
    {"Zamanlanmış taramalar kaldırılıyor…", {
     "Removing scheduled searches…",
     "Geplante Suchvorgänge werden entfernt…",
     "Suppression des recherches planifiées…",
     "Quitando las búsquedas programadas…",
     "جارٍ إزالة عمليات البحث المجدولة…"}},
    // 53
    {"Program dosyaları siliniyor…", {
     "Deleting program files…",
     "Programmdateien werden gelöscht…",
     "Suppression des fichiers du programme…",
     "Eliminando los archivos del programa…",
     "جارٍ حذف ملفات البرنامج…"}},
    // 54
    {"Kullanıcı verileri siliniyor…", {
     "Deleting user data…",
     "Benutzerdaten werden gelöscht…",
     "Suppression des données utilisateur…",
     "Eliminando los datos de usuario…",
     "جارٍ حذف بيانات المستخدم…"}},
    // 55
    {"Tamamlandı.", {
     "Done.",
     "Fertig.",
     "Terminé.",
     "Completado.",
     "اكتمل."}},
    // 56
    {"Kurulum tamamlandı", {
     "Setup complete",
     "Installation abgeschlossen",
     "Installation terminée",
     "Instalación completada",
     "اكتمل التثبيت"}},
    // 57
    {"{name} {version} kuruldu. Programı Başlat menüsünden açabilirsiniz.", {
     "{name} {version} has been installed. You can open it from the Start menu.",
     "{name} {version} wurde installiert. Sie können das Programm über das Startmenü öffnen.",
     "{name} {version} a été installé. Vous pouvez l’ouvrir depuis le menu Démarrer.",
     "{name} {version} se ha instalado. Puede abrirlo desde el menú Inicio.",
     "تم تثبيت {name} {version}. يمكنك فتحه من قائمة «ابدأ»."}},
    // 58
    {"Şimdi başlat", {
     "Launch now",
     "Jetzt starten",
     "Lancer maintenant",
     "Iniciar ahora",
     "التشغيل الآن"}},
    // 59
    {"Kurulum başarısız", {
     "Setup failed",
     "Installation fehlgeschlagen",
     "Échec de l’installation",
     "Error en la instalación",
     "فشل التثبيت"}},
    // 60
    {"Kurulumdan çıkılsın mı?", {
     "Exit setup?",
     "Setup beenden?",
     "Quitter l’installation\u00A0?",
     "¿Desea salir de la instalación?",
     "هل تريد الخروج من التثبيت؟"}},
    // 61
    {"Kurulum paketi bozuk ya da eksik. Kurulum dosyasını yeniden indirin.", {
     "The setup package is damaged or incomplete. Download the setup file again.",
     "Das Installationspaket ist beschädigt oder unvollständig. Laden Sie die Setup-Datei erneut herunter.",
     "Le package d’installation est endommagé ou incomplet. Téléchargez à nouveau le fichier d’installation.",
     "El paquete de instalación está dañado o incompleto. Vuelva a descargar el archivo de instalación.",
     "حزمة التثبيت تالفة أو غير مكتملة. يُرجى تنزيل ملف التثبيت مرة أخرى."}},
    // 62
    {"Eski sürümün dosyaları değiştirilemedi. {name} ya da klasördeki bir dosya açık olabilir; kapatıp yeniden deneyin. ({detail})", {
     "The previous version's files could not be replaced. {name} or a file in the folder may be open; close it and try again. ({detail})",
     "Die Dateien der vorherigen Version konnten nicht ersetzt werden. Möglicherweise ist {name} oder eine Datei im Ordner geöffnet; schließen Sie sie und versuchen Sie es erneut. ({detail})",
     "Impossible de remplacer les fichiers de la version précédente. {name} ou un fichier du dossier est peut-être ouvert\u00A0; fermez-le et réessayez. ({detail})",
     "No se pudieron reemplazar los archivos de la versión anterior. Es posible que {name} o algún archivo de la carpeta esté abierto; ciérrelo e inténtelo de nuevo. ({detail})",
     "تعذّر استبدال ملفات الإصدار السابق. ربما يكون {name} أو أحد الملفات في المجلد مفتوحًا؛ أغلقه ثم حاول مرة أخرى. ({detail})"}},
    // 63
    {"Beklenmeyen hata: {detail}", {
     "Unexpected error: {detail}",
     "Unerwarteter Fehler: {detail}",
     "Erreur inattendue\u00A0: {detail}",
     "Error inesperado: {detail}",
     "خطأ غير متوقع: {detail}"}},
    // 64
    {"Ayrıntılar günlük dosyasında: {path}", {
     "Details are in the log file: {path}",
     "Details finden Sie in der Protokolldatei: {path}",
     "Les détails figurent dans le fichier journal\u00A0: {path}",
     "Encontrará los detalles en el archivo de registro: {path}",
     "تجد التفاصيل في ملف السجل: {path}"}},
    // 65
    {"{name} bu bilgisayardan kaldırılacak.", {
     "{name} will be removed from this computer.",
     "{name} wird von diesem Computer entfernt.",
     "{name} va être désinstallé de cet ordinateur.",
     "{name} se quitará de este equipo.",
     "ستتم إزالة {name} من هذا الكمبيوتر."}},
    // 66
    {"Program klasörü: {path}", {
     "Program folder: {path}",
     "Programmordner: {path}",
     "Dossier du programme\u00A0: {path}",
     "Carpeta del programa: {path}",
     "مجلد البرنامج: {path}"}},
    // 67
    {"Kullanıcı verilerimi de sil (firmalar, teklifler, ayarlar, yedekler)", {
     "Also delete my user data (companies, quotes, settings, backups)",
     "Auch meine Benutzerdaten löschen (Firmen, Angebote, Einstellungen, Sicherungen)",
     "Supprimer aussi mes données utilisateur (entreprises, devis, paramètres, sauvegardes)",
     "Eliminar también mis datos de usuario (empresas, presupuestos, configuración, copias de seguridad)",
     "حذف بيانات المستخدم الخاصة بي أيضًا (الشركات وعروض الأسعار والإعدادات والنسخ الاحتياطية)"}},
    // 68
    {"İşaretlemezseniz verileriniz korunur: {path}", {
     "If left unchecked, your data is kept: {path}",
     "Wenn Sie diese Option nicht aktivieren, bleiben Ihre Daten erhalten: {path}",
     "Si cette case n’est pas cochée, vos données sont conservées\u00A0: {path}",
     "Si no marca esta casilla, sus datos se conservarán: {path}",
     "إذا تركت هذا الخيار دون تحديد، فسيتم الاحتفاظ ببياناتك: {path}"}},
    // 69
    {"Bütün firmalarınız, teklifleriniz ve ayarlarınız KALICI olarak silinecek. Emin misiniz?", {
     "All your companies, quotes and settings will be PERMANENTLY deleted. Are you sure?",
     "Alle Ihre Firmen, Angebote und Einstellungen werden ENDGÜLTIG gelöscht. Sind Sie sicher?",
     "Toutes vos entreprises, tous vos devis et tous vos paramètres seront DÉFINITIVEMENT supprimés. Voulez-vous vraiment continuer\u00A0?",
     "Todas sus empresas, presupuestos y configuración se eliminarán de forma PERMANENTE. ¿Seguro que desea continuar?",
     "سيتم حذف جميع شركاتك وعروض أسعارك وإعداداتك نهائيًا ولا يمكن استعادتها. هل أنت متأكد؟"}},
    // 70
    {"{name} kaldırıldı", {
     "{name} has been removed",
     "{name} wurde entfernt",
     "{name} a été désinstallé",
     "{name} se ha desinstalado",
     "تمت إزالة {name}"}},
    // 71
    {"Kullanıcı verileriniz korundu: {path}", {
     "Your user data was kept: {path}",
     "Ihre Benutzerdaten wurden beibehalten: {path}",
     "Vos données utilisateur ont été conservées\u00A0: {path}",
     "Se han conservado sus datos de usuario: {path}",
     "تم الاحتفاظ ببيانات المستخدم الخاصة بك: {path}"}},
    // 72
    {"Kullanıcı verileriniz silindi.", {
     "Your user data was deleted.",
     "Ihre Benutzerdaten wurden gelöscht.",
     "Vos données utilisateur ont été supprimées.",
     "Se han eliminado sus datos de usuario.",
     "تم حذف بيانات المستخدم الخاصة بك."}},
    // 73
    {"Bazı dosyalar silinemedi (kullanımda olabilir): {path}", {
     "Some files could not be deleted (they may be in use): {path}",
     "Einige Dateien konnten nicht gelöscht werden (möglicherweise werden sie noch verwendet): {path}",
     "Certains fichiers n’ont pas pu être supprimés (ils sont peut-être en cours d’utilisation)\u00A0: {path}",
     "No se pudieron eliminar algunos archivos (puede que estén en uso): {path}",
     "تعذّر حذف بعض الملفات (ربما تكون قيد الاستخدام): {path}"}},
    // 74
    {"Kaldırma başarısız", {
     "Uninstall failed",
     "Deinstallation fehlgeschlagen",
     "Échec de la désinstallation",
     "Error en la desinstalación",
     "فشلت الإزالة"}},
    // 75
    {"Bu bilgisayarda kurulu bir {name} bulunamadı.", {
     "No installation of {name} was found on this computer.",
     "Auf diesem Computer wurde keine {name}-Installation gefunden.",
     "Aucune installation de {name} n’a été trouvée sur cet ordinateur.",
     "No se encontró ninguna instalación de {name} en este equipo.",
     "لم يتم العثور على تثبيت لـ {name} على هذا الكمبيوتر."}},
    {"Kurulu bir {name} bulunamadı: {path}", {
     "No {name} installation was found: {path}",
     "Es wurde keine {name}-Installation gefunden: {path}",
     "Aucune installation de {name} n’a été trouvée\u00A0: {path}",
     "No se encontró ninguna instalación de {name}: {path}",
     "لم يتم العثور على تثبيت لـ {name}: {path}"}},
    // 76
    {"{name} çalışıyor; kaldırılamadı. Programı kapatıp yeniden deneyin.", {
     "{name} is running; it could not be removed. Close the program and try again.",
     "{name} wird ausgeführt und konnte nicht entfernt werden. Schließen Sie das Programm und versuchen Sie es erneut.",
     "{name} est en cours d’exécution\u00A0; la désinstallation n’a pas pu être effectuée. Fermez le programme et réessayez.",
     "{name} se está ejecutando; no se pudo desinstalar. Cierre el programa e inténtelo de nuevo.",
     "يعمل {name} حاليًا؛ تعذّرت إزالته. أغلق البرنامج ثم حاول مرة أخرى."}},
    // 77
    {"Geçici kurulum klasörü bu kuruluma ait görünmüyor: {path}. Klasörü başka bir yere taşıyın ya da silin, sonra yeniden deneyin.", {
     "The temporary setup folder does not appear to belong to this setup: {path}. Move the folder elsewhere or delete it, then try again.",
     "Der temporäre Setup-Ordner scheint nicht zu diesem Setup zu gehören: {path}. Verschieben oder löschen Sie den Ordner und versuchen Sie es dann erneut.",
     "Le dossier d’installation temporaire ne semble pas appartenir à cette installation\u00A0: {path}. Déplacez ou supprimez ce dossier, puis réessayez.",
     "La carpeta temporal de instalación no parece pertenecer a esta instalación: {path}. Mueva la carpeta a otra ubicación o elimínela y vuelva a intentarlo.",
     "يبدو أن مجلد التثبيت المؤقت لا يخص عملية التثبيت هذه: {path}. انقل المجلد إلى مكان آخر أو احذفه، ثم حاول مرة أخرى."}},
    // 78
    {"Kurulum klasörü hazırlanamadı: {detail}", {
     "The installation folder could not be prepared: {detail}",
     "Der Installationsordner konnte nicht vorbereitet werden: {detail}",
     "Impossible de préparer le dossier d’installation\u00A0: {detail}",
     "No se pudo preparar la carpeta de instalación: {detail}",
     "تعذّر تجهيز مجلد التثبيت: {detail}"}},
    // 79
    {"Önceki kurulum kaldırılıyor…", {
     "Removing the previous installation…",
     "Vorherige Installation wird entfernt…",
     "Suppression de l’installation précédente…",
     "Quitando la instalación anterior…",
     "جارٍ إزالة التثبيت السابق…"}},
    // 80
    {"Bilinmeyen bağımsız değişken: {args}", {
     "Unknown argument: {args}",
     "Unbekanntes Argument: {args}",
     "Argument inconnu\u00A0: {args}",
     "Argumento desconocido: {args}",
     "وسيطة غير معروفة: {args}"}},
    // 81
    {"{name} şu anda başka bir klasörde kurulu:\n{path}\n\nKurulumdan sonra o klasördeki eski program dosyaları kaldırılsın mı? (Verileriniz etkilenmez.)", {
     "{name} is currently installed in a different folder:\n{path}\n\nRemove the old program files in that folder after the installation? (Your data is not affected.)",
     "{name} ist derzeit in einem anderen Ordner installiert:\n{path}\n\nSollen die alten Programmdateien in diesem Ordner nach der Installation entfernt werden? (Ihre Daten sind davon nicht betroffen.)",
     "{name} est actuellement installé dans un autre dossier\u00A0:\n{path}\n\nSupprimer les anciens fichiers du programme de ce dossier après l’installation\u00A0? (Vos données ne sont pas concernées.)",
     "{name} está instalado actualmente en otra carpeta:\n{path}\n\n¿Desea quitar los archivos antiguos del programa de esa carpeta después de la instalación? (Sus datos no se verán afectados).",
     "البرنامج {name} مثبّت حاليًا في مجلد آخر:\n{path}\n\nهل تريد إزالة ملفات البرنامج القديمة من ذلك المجلد بعد التثبيت؟ (لن تتأثر بياناتك.)"}},
    // 82
    {"Program klasöründe size ait dosyalar bulundu; bunlara dokunulmadı: {path}", {
     "Files of your own were found in the program folder; they were left untouched: {path}",
     "Im Programmordner wurden eigene Dateien von Ihnen gefunden; sie wurden nicht verändert: {path}",
     "Des fichiers vous appartenant ont été trouvés dans le dossier du programme\u00A0; ils n’ont pas été modifiés\u00A0: {path}",
     "Se encontraron archivos propios en la carpeta del programa; no se han modificado: {path}",
     "عُثر على ملفات خاصة بك في مجلد البرنامج، ولم يتم المساس بها: {path}"}},
    // 83
    {"Klasör adları nokta ya da boşlukla bitemez. Başka bir klasör seçin.", {
     "Folder names cannot end with a dot or a blank. Choose another folder.",
     "Ordnernamen dürfen nicht auf einen Punkt oder ein Leerzeichen enden. Wählen Sie einen anderen Ordner.",
     "Les noms de dossier ne peuvent pas se terminer par un point ou une espace. Choisissez un autre dossier.",
     "Los nombres de carpeta no pueden terminar en punto ni en espacio. Elija otra carpeta.",
     "لا يمكن أن تنتهي أسماء المجلدات بنقطة أو مسافة. اختر مجلدًا آخر."}},
    // A delta setup whose base is not what is installed (the full setup still works).
    {"Bu güncelleme yalnızca {name} {base} sürümünün değiştirilmemiş bir kurulumuna uygulanabilir; bu bilgisayarda kurulu olan: {installed}. Bunun yerine {version} sürümünün tam kurulum dosyasını kullanın.", {
     "This update applies only to an unchanged installation of {name} {base}; installed on this computer: {installed}. Use the full setup of version {version} instead.",
     "Dieses Update lässt sich nur auf eine unveränderte Installation von {name} {base} anwenden; auf diesem Computer installiert: {installed}. Verwenden Sie stattdessen das vollständige Setup der Version {version}.",
     "Cette mise à jour ne s’applique qu’à une installation non modifiée de {name} {base}\u00A0; installé sur cet ordinateur\u00A0: {installed}. Utilisez plutôt le programme d’installation complet de la version {version}.",
     "Esta actualización solo se aplica a una instalación sin cambios de {name} {base}; instalado en este equipo: {installed}. Use en su lugar el instalador completo de la versión {version}.",
     "لا ينطبق هذا التحديث إلا على تثبيت غير معدَّل من {name} {base}؛ المثبَّت على هذا الكمبيوتر: {installed}. استخدم بدلاً من ذلك برنامج الإعداد الكامل للإصدار {version}."}},
    {"hiçbir sürüm", {
     "no version",
     "keine Version",
     "aucune version",
     "ninguna versión",
     "لا يوجد أي إصدار"}},
    {"{version}, dosyaları farklı", {
     "{version}, with different files",
     "{version}, mit abweichenden Dateien",
     "{version}, avec des fichiers différents",
     "{version}, con archivos distintos",
     "{version}، بملفات مختلفة"}},
    {"Dosyalar hazırlanıyor… ({done}/{total})", {
     "Preparing files… ({done}/{total})",
     "Dateien werden vorbereitet… ({done}/{total})",
     "Préparation des fichiers… ({done}/{total})",
     "Preparando archivos… ({done}/{total})",
     "جارٍ تجهيز الملفات… ({done}/{total})"}},
    // A temporary folder that cannot be used (the package is fine).
    {"Geçici klasör kullanılamıyor: {path}\nTEMP ve TMP ortam değişkenlerinin var olan ve yazılabilen bir klasörü gösterdiğinden emin olup yeniden deneyin.", {
     "The temporary folder cannot be used: {path}\nMake sure the TEMP and TMP environment variables name an existing folder that you can write to, then try again.",
     "Der temporäre Ordner kann nicht verwendet werden: {path}\nStellen Sie sicher, dass die Umgebungsvariablen TEMP und TMP auf einen vorhandenen Ordner verweisen, in den Sie schreiben können, und versuchen Sie es erneut.",
     "Le dossier temporaire est inutilisable\u00A0: {path}\nVérifiez que les variables d’environnement TEMP et TMP désignent un dossier existant dans lequel vous pouvez écrire, puis réessayez.",
     "No se puede usar la carpeta temporal: {path}\nCompruebe que las variables de entorno TEMP y TMP indican una carpeta existente en la que pueda escribir y vuelva a intentarlo.",
     "لا يمكن استخدام المجلد المؤقت: {path}\nتأكد من أن متغيري البيئة TEMP وTMP يشيران إلى مجلد موجود يمكنك الكتابة فيه، ثم أعد المحاولة."}},
    // Names Windows cannot create.
    {"Windows bu klasör adına izin vermiyor: adda < > : \" | ? * ya da bir denetim karakteri var veya ad CON, NUL gibi bir aygıt adı. Başka bir klasör seçin.", {
     "Windows does not allow this folder name: it contains < > : \" | ? * or a control character, or it is a device name such as CON or NUL. Choose another folder.",
     "Windows erlaubt diesen Ordnernamen nicht: Er enthält < > : \" | ? * oder ein Steuerzeichen, oder er ist ein Gerätename wie CON oder NUL. Wählen Sie einen anderen Ordner.",
     "Windows n’autorise pas ce nom de dossier\u00A0: il contient <\u00A0>\u00A0:\u00A0\"\u00A0|\u00A0?\u00A0* ou un caractère de contrôle, ou c’est un nom de périphérique comme CON ou NUL. Choisissez un autre dossier.",
     "Windows no permite este nombre de carpeta: contiene < > : \" | ? * o un carácter de control, o es un nombre de dispositivo como CON o NUL. Elija otra carpeta.",
     "لا يسمح Windows باسم المجلد هذا: فهو يحتوي على < > : \" | ? * أو على محرف تحكم، أو هو اسم جهاز مثل CON أو NUL. اختر مجلدًا آخر."}},
    // The wizard's own additions: the update welcome, the buttons of its
    // questions and the usage window.
    {"{name} güncellemesine hoş geldiniz", {
     "Welcome to the {name} update",
     "Willkommen beim Update von {name}",
     "Bienvenue dans la mise à jour de {name}",
     "Bienvenido a la actualización de {name}",
     "مرحبًا بك في تحديث {name}"}},
    {"Bu sihirbaz bilgisayarınızdaki {name} {installed} sürümünü {version} sürümüne günceller. Verileriniz ve ayarlarınız korunur; yönetici izni gerekmez.", {
     "This wizard updates {name} {installed} on your computer to version {version}. Your data and settings are kept; no administrator permission is needed.",
     "Dieser Assistent aktualisiert {name} {installed} auf Ihrem Computer auf Version {version}. Ihre Daten und Einstellungen bleiben erhalten; Administratorrechte sind nicht nötig.",
     "Cet assistant met à jour {name} {installed} sur votre ordinateur vers la version {version}. Vos données et vos réglages sont conservés\u00A0; aucune autorisation d’administrateur n’est nécessaire.",
     "Este asistente actualiza {name} {installed} en su equipo a la versión {version}. Sus datos y su configuración se conservan; no se necesita permiso de administrador.",
     "يحدّث هذا المعالج {name} {installed} على جهازك إلى الإصدار {version}. تبقى بياناتك وإعداداتك محفوظة، ولا حاجة إلى إذن المسؤول."}},
    {"{name} {version} bu bilgisayarda zaten kurulu. Bu sihirbaz program dosyalarını yeniden kurar; verileriniz ve ayarlarınız korunur.", {
     "{name} {version} is already installed on this computer. This wizard installs its program files again; your data and settings are kept.",
     "{name} {version} ist auf diesem Computer bereits installiert. Dieser Assistent installiert die Programmdateien erneut; Ihre Daten und Einstellungen bleiben erhalten.",
     "{name} {version} est déjà installé sur cet ordinateur. Cet assistant réinstalle les fichiers du programme\u00A0; vos données et vos réglages sont conservés.",
     "{name} {version} ya está instalado en este equipo. Este asistente vuelve a instalar los archivos del programa; sus datos y su configuración se conservan.",
     "الإصدار {version} من {name} مثبّت بالفعل على هذا الجهاز. يعيد هذا المعالج تثبيت ملفات البرنامج، وتبقى بياناتك وإعداداتك محفوظة."}},
    // A delta setup in the wizard: its refusal on the welcome page, its one
    // folder, and the finish page of an update.
    {"{name} güncellemesi uygulanamıyor", {
     "The {name} update cannot be applied",
     "Das Update von {name} kann nicht angewendet werden",
     "La mise à jour de {name} ne peut pas être appliquée",
     "No se puede aplicar la actualización de {name}",
     "لا يمكن تطبيق تحديث {name}"}},
    {"Bu güncelleme yalnızca aşağıdaki klasördeki kuruluma uygulanabilir; klasör değiştirilemez. Verileriniz (firmalar, ayarlar) ayrı bir klasörde tutulur ve korunur.", {
     "This update applies only to the installation in the folder below; the folder cannot be changed. Your data (companies, settings) is kept in a separate folder and is preserved.",
     "Dieses Update lässt sich nur auf die Installation im folgenden Ordner anwenden; der Ordner kann nicht geändert werden. Ihre Daten (Firmen, Einstellungen) werden in einem separaten Ordner gespeichert und bleiben erhalten.",
     "Cette mise à jour ne s’applique qu’à l’installation du dossier ci-dessous\u00A0; le dossier ne peut pas être modifié. Vos données (entreprises, paramètres) sont conservées dans un dossier distinct et préservées.",
     "Esta actualización solo se aplica a la instalación de la carpeta siguiente; la carpeta no se puede cambiar. Sus datos (empresas, configuración) se guardan en una carpeta aparte y se conservan.",
     "لا ينطبق هذا التحديث إلا على التثبيت الموجود في المجلد أدناه، ولا يمكن تغيير المجلد. تُحفظ بياناتك (الشركات والإعدادات) في مجلد منفصل وتبقى محفوظة."}},
    {"Güncelleme tamamlandı", {
     "Update complete",
     "Update abgeschlossen",
     "Mise à jour terminée",
     "Actualización completada",
     "اكتمل التحديث"}},
    {"{name}, {version} sürümüne güncellendi. Programı Başlat menüsünden açabilirsiniz.", {
     "{name} has been updated to version {version}. You can open it from the Start menu.",
     "{name} wurde auf Version {version} aktualisiert. Sie können das Programm über das Startmenü öffnen.",
     "{name} a été mis à jour vers la version {version}. Vous pouvez l’ouvrir depuis le menu Démarrer.",
     "{name} se ha actualizado a la versión {version}. Puede abrirlo desde el menú Inicio.",
     "تم تحديث {name} إلى الإصدار {version}. يمكنك فتحه من قائمة «ابدأ»."}},
    {"Evet", {
     "Yes",
     "Ja",
     "Oui",
     "Sí",
     "نعم"}},
    {"Hayır", {
     "No",
     "Nein",
     "Non",
     "No",
     "لا"}},
    {"Yeniden dene", {
     "Retry",
     "Wiederholen",
     "Réessayer",
     "Reintentar",
     "إعادة المحاولة"}},
    {"Tamam", {
     "OK",
     "OK",
     "OK",
     "Aceptar",
     "موافق"}},
    {"Kullanım: {program} [seçenekler]", {
     "Usage: {program} [options]",
     "Verwendung: {program} [Optionen]",
     "Utilisation\u00A0: {program} [options]",
     "Uso: {program} [opciones]",
     "الاستخدام: {program} [خيارات]"}},
    {"Pencere açmadan çalışır; sonuç çıkış kodunda ve günlük dosyasındadır.", {
     "No window; the outcome is the exit code and the log.",
     "Ohne Fenster; das Ergebnis steht im Exit-Code und im Protokoll.",
     "Sans fenêtre\u00A0; le résultat est le code de sortie et le journal.",
     "Sin ventana; el resultado es el código de salida y el registro.",
     "بدون نافذة؛ النتيجة في رمز الخروج وملف السجل."}},
    {"Kurulum klasörü; kaldırırken kaldırılacak kurulum.", {
     "Installation folder; when uninstalling, the installation to remove.",
     "Installationsordner; beim Deinstallieren die zu entfernende Installation.",
     "Dossier d’installation\u00A0; pour une désinstallation, l’installation à supprimer.",
     "Carpeta de instalación; al desinstalar, la instalación que se quitará.",
     "مجلد التثبيت؛ وعند الإزالة، التثبيت المراد إزالته."}},
    {"Dil: {codes}.", {
     "Language: {codes}.",
     "Sprache: {codes}.",
     "Langue\u00A0: {codes}.",
     "Idioma: {codes}.",
     "اللغة: {codes}."}},
    // Between the items of a list ({codes} above).
    {", ", {
     ", ",
     ", ",
     ", ",
     ", ",
     "، "}},
    {"Sessiz kurulum: sözleşmelerin kabulünü kaydeder.", {
     "Quiet install: record acceptance of the agreements.",
     "Stille Installation: die Zustimmung zu den Vereinbarungen festhalten.",
     "Installation silencieuse\u00A0: enregistre l’acceptation des contrats.",
     "Instalación silenciosa: registra la aceptación de los acuerdos.",
     "التثبيت الصامت: تسجيل قبول الاتفاقيات."}},
    {"Sessiz kurulum: isteğe bağlı harita servislerini açar.", {
     "Quiet install: switch on the optional map services.",
     "Stille Installation: die optionalen Kartendienste einschalten.",
     "Installation silencieuse\u00A0: active les services cartographiques facultatifs.",
     "Instalación silenciosa: activa los servicios de mapas opcionales.",
     "التثبيت الصامت: تفعيل خدمات الخرائط الاختيارية."}},
    {"Masaüstü kısayolu oluşturulmaz.", {
     "No desktop shortcut.",
     "Keine Desktopverknüpfung.",
     "Pas de raccourci sur le bureau.",
     "Sin acceso directo en el escritorio.",
     "بدون اختصار على سطح المكتب."}},
    {"“Şimdi başlat” işaretsiz başlar.", {
     "“Launch now” starts cleared.",
     "„Jetzt starten“ ist anfangs nicht angehakt.",
     "«\u00A0Lancer maintenant\u00A0» est décoché au départ.",
     "«Iniciar ahora» empieza sin marcar.",
     "يبدأ خيار «التشغيل الآن» دون تحديد."}},
    {"Kısayollar ne oluşturulur ne silinir.", {
     "Neither create nor remove shortcuts.",
     "Verknüpfungen weder anlegen noch entfernen.",
     "Ne crée ni ne supprime de raccourcis.",
     "No crea ni quita accesos directos.",
     "لا يُنشئ الاختصارات ولا يزيلها."}},
    {"Kayıt defterine yazılmaz, oradan silinmez.", {
     "Neither write nor delete registry values.",
     "Keine Registrierungswerte schreiben oder löschen.",
     "N’écrit ni ne supprime de valeurs dans le registre.",
     "No escribe ni elimina valores del registro.",
     "لا يكتب قيمًا في السجل ولا يحذفها."}},
    {"Kaldırma: zamanlanmış görevlere dokunulmaz.", {
     "Uninstall: leave the scheduled tasks.",
     "Deinstallation: geplante Aufgaben bleiben bestehen.",
     "Désinstallation\u00A0: laisse les tâches planifiées.",
     "Desinstalación: deja las tareas programadas.",
     "الإزالة: تبقى المهام المجدولة دون تغيير."}},
    {"Başka bir klasördeki önceki kurulum kalır.", {
     "Keep an installation registered in another folder.",
     "Eine in einem anderen Ordner registrierte Installation behalten.",
     "Conserve une installation enregistrée dans un autre dossier.",
     "Conserva una instalación registrada en otra carpeta.",
     "الإبقاء على تثبيت مسجَّل في مجلد آخر."}},
    {"Programı kaldırır.", {
     "Uninstall the program.",
     "Das Programm deinstallieren.",
     "Désinstalle le programme.",
     "Desinstala el programa.",
     "إزالة البرنامج."}},
    {"Sessiz kaldırma: kullanıcı verilerini de siler.", {
     "Quiet uninstall: delete the user data as well.",
     "Stille Deinstallation: auch die Benutzerdaten löschen.",
     "Désinstallation silencieuse\u00A0: supprime aussi les données utilisateur.",
     "Desinstalación silenciosa: elimina también los datos de usuario.",
     "الإزالة الصامتة: حذف بيانات المستخدم أيضًا."}},
    {"Bu açıklamayı gösterir.", {
     "Show this help.",
     "Diese Hilfe anzeigen.",
     "Affiche cette aide.",
     "Muestra esta ayuda.",
     "عرض هذه المساعدة."}},
    {"İlerlemeyi küçük bir pencerede gösterir, hiçbir şey sormaz; sonuç sessiz kurulumdaki gibidir.", {
     "Show progress in a small window and ask nothing; otherwise as quiet.",
     "Zeigt den Fortschritt in einem kleinen Fenster und fragt nichts; sonst wie ohne Fenster.",
     "Affiche la progression dans une petite fenêtre sans rien demander\u00A0; sinon comme sans fenêtre.",
     "Muestra el progreso en una ventana pequeña sin preguntar nada; por lo demás, como sin ventana.",
     "يعرض التقدم في نافذة صغيرة دون أي سؤال؛ وفيما عدا ذلك كالتشغيل بلا نافذة."}},
    {"Günlük satırları bu dosyaya da eklenir.", {
     "Append the log lines to this file as well.",
     "Hängt die Protokollzeilen auch an diese Datei an.",
     "Ajoute aussi les lignes du journal à ce fichier.",
     "Añade también las líneas del registro a este archivo.",
     "تُضاف أسطر السجل إلى هذا الملف أيضًا."}},
    {"Kaldırıcı geçici klasöre kopyalanıp başlatılamadı; hiçbir şey değiştirilmedi.", {
     "The uninstaller could not be copied to the temporary folder and started; nothing was changed.",
     "Das Deinstallationsprogramm konnte nicht in den temporären Ordner kopiert und gestartet werden; es wurde nichts geändert.",
     "Le programme de désinstallation n’a pas pu être copié dans le dossier temporaire et démarré\u00A0; rien n’a été modifié.",
     "No se pudo copiar el desinstalador en la carpeta temporal ni iniciarlo; no se ha cambiado nada.",
     "تعذّر نسخ برنامج إزالة التثبيت إلى المجلد المؤقت وتشغيله؛ لم يتغيّر شيء."}},
    {"Bu klasördeki başka bir kurulum ya da kaldırma işleminin bitmesi bekleniyor…", {
     "Waiting for another setup or uninstall in this folder to finish…",
     "Warten, bis eine andere Installation oder Deinstallation in diesem Ordner beendet ist…",
     "Attente de la fin d’une autre installation ou désinstallation dans ce dossier…",
     "Esperando a que termine otra instalación o desinstalación en esta carpeta…",
     "في انتظار انتهاء عملية تثبيت أو إزالة أخرى في هذا المجلد…"}},
    {"Bu klasörde başka bir kurulum ya da kaldırma işlemi sürüyor; hiçbir şey değiştirilmedi. Biraz sonra yeniden deneyin.", {
     "Another setup or uninstall is working on this folder; nothing was changed. Try again in a moment.",
     "In diesem Ordner läuft eine andere Installation oder Deinstallation; es wurde nichts geändert. Versuchen Sie es gleich noch einmal.",
     "Une autre installation ou désinstallation est en cours dans ce dossier\u00A0; rien n’a été modifié. Réessayez dans un instant.",
     "Hay otra instalación o desinstalación en curso en esta carpeta; no se ha cambiado nada. Vuelva a intentarlo en un momento.",
     "تجري عملية تثبيت أو إزالة أخرى في هذا المجلد؛ لم يتغيّر شيء. حاول مرة أخرى بعد قليل."}},
};
// How each language writes a size: the decimal separator, and the units B,
// KB, MB and GB with the space before them (a no-break one, so that a number
// never ends a line without its unit).
struct SizeRow {
    // The bare code as used in LANGUAGES. It is compared as it stands, without normalising, so it
    // has to be in lower case and without a region.
    std::string_view lang;
    // Held by value in the row. size_words_of gives out a pointer to this member, which stays
    // valid because the rows have static storage.
    SizeWords words;
};
constexpr SizeRow SIZE_ROWS[] = {
    {"tr", {",", {"\u00A0B", "\u00A0KB", "\u00A0MB", "\u00A0GB"}}},
    {"en", {".", {"\u00A0B", "\u00A0KB", "\u00A0MB", "\u00A0GB"}}},
    {"de", {",", {"\u00A0B", "\u00A0KB", "\u00A0MB", "\u00A0GB"}}},
    {"fr", {",", {"\u00A0o", "\u00A0Ko", "\u00A0Mo", "\u00A0Go"}}},
    {"es", {",", {"\u00A0B", "\u00A0KB", "\u00A0MB", "\u00A0GB"}}},
    {"ar", {".", {"\u00A0بايت", "\u00A0كيلوبايت", "\u00A0ميغابايت", "\u00A0غيغابايت"}}},
};
// clang-format on

}  // namespace

// Finds the size words of one language, or a null pointer if there is no row for it. The match is
// exact: "de" is found, while "de-DE", "DE" and the empty text are not, so a locale name has to go
// through normalize first. The pointer leads into the constant rows and not into the argument, so
// it stays valid after the caller's string is gone, and the caller must not free it.
const SizeWords* size_words_of(std::string_view lang) {
    // The reference matters: the address of a member of r is returned. With a copy for the loop
    // variable that address would belong to a local object that is gone once the function returns.
    // A plain search is enough for six rows.
    for (const SizeRow& r : SIZE_ROWS)
        if (r.lang == lang) return &r.words;
    // Leaves the choice of a substitute to the caller. size_words() below takes the default
    // language; another caller can tell that the language is unknown.
    return nullptr;
}

// The size words for the language in force at the time of the call. The result is a reference to a
// constant row and does not follow a later set_language, so code that shows sizes after a change
// of language has to call this again and not keep the reference.
const SizeWords& size_words() {
    // The current code is needed just for the search. The pointer found does not depend on it, so
    // it does not matter whether get_language hands out a temporary.
    const SizeWords* w = size_words_of(get_language());
    // The second search is made only if the first found nothing, and its result is used without a
    // test for null. The row for DEFAULT_LANG, which is "en", must therefore stay in SIZE_ROWS; if
    // the default changes, the new one needs a row first.
    return w ? *w : *size_words_of(DEFAULT_LANG);
}

// Gives the table in two steps: the msgid leads to a row, and the language code leads to the text
// in it, so "İleri" and then "de" gives "Weiter". There is no "tr" text in a row; a caller has to
// use the msgid itself for Turkish. All callers share one constant table that is not changed after
// it is built, so references to its texts stay valid until the static objects are destroyed at
// exit.
const TranslationTable& translation_table() {
    // A static inside the function is built at the first call. A caller that runs during the
    // static initialisation of another source file therefore gets a complete table, where a table
    // at namespace scope might not have been built yet. Since C++11 the language also makes a
    // second thread wait until the first has finished building. The lambda is called on the spot,
    // which allows the table to be filled step by step and still be const.
    static const TranslationTable table = [] {
        TranslationTable t;
        for (const Entry& e : ENTRIES) {
            // Creates the row at the first use of the msgid and finds it again at a later one. If
            // a msgid stood twice in ENTRIES, both would therefore share one row. The reference
            // saves a search for each of the five texts.
            auto& row = t[std::string(e.msgid)];
            // The index is shifted by one because LANGUAGES[0] is Turkish, which is the key and
            // not a text: i = 0 is stored under "en" and i = 4 under "ar". emplace does not
            // replace an existing entry, so for a repeated msgid the texts of the first row win
            // and those of the second are dropped without a message. Empty texts are stored too,
            // so a gap in a row looks like a text and not like a missing language.
            for (std::size_t i = 0; i < e.texts.size(); ++i)
                row.emplace(std::string(LANGUAGES[i + 1].code), std::string(e.texts[i]));
        }
        return t;
    }();
    return table;
}

}  // namespace kes
