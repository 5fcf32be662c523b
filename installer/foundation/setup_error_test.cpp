#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "installer/foundation/setup_error.h"
#include "installer/i18n/i18n.h"
#include "tests/support/log_capture.h"

#ifdef _WIN32
#include <windows.h>

#include "installer/base/error_win.h"
#endif

namespace kes {
namespace {

template <typename E>
std::exception_ptr thrown(E e) {
    try {
        throw e;
    } catch (...) {
        return std::current_exception();
    }
}

// A failure that carries where it happened, as a failed system call does.
ContextError at_call(const char* text, const char* call, const char* path, std::int64_t code) {
    ContextError e(text);
    e.context().call = call;
    e.context().path = path;
    e.context().code = code;
    return e;
}

SetupError with_cause(const std::string& message, int code, const std::exception& cause, const char* step) {
    SetupError e(message, code, cause);
    add_step(e, step);
    return e;
}

class FailureTest : public ::testing::Test {
protected:
    void SetUp() override { set_language("tr"); }
    void TearDown() override { set_language(before_); }

private:
    const std::string before_ = get_language();
};

// Every kind of failure that can end a run comes to one exit code, one message
// and one log line: a SetupError as it was written for the user, anything else
// as unexpected, with its type in the log and what it said in the message.
TEST_F(FailureTest, EveryKindOfFailureComesToACodeAMessageAndALogLine) {
    const std::string runtime = typeid(std::runtime_error).name();
    const std::string context = typeid(ContextError).name();
    struct Case {
        const char* kind;
        std::exception_ptr failure;
        int code;
        bool expected;
        std::string message, log_line, detail;
    };
    const Case cases[] = {
        {"a SetupError", thrown(SetupError("Kurulum paketi bozuk.", EXIT_PAYLOAD)), EXIT_PAYLOAD, true,
         "Kurulum paketi bozuk.", "hata (4): Kurulum paketi bozuk.", "Kurulum paketi bozuk."},
        {"a SetupError with the context of its cause",
         thrown(with_cause("Eski sürüm değiştirilemedi.", EXIT_RUNNING,
                           at_call("Access is denied.", "MoveFileExW", "C:\\a -> C:\\b", 5), "swap/move out a")),
         EXIT_RUNNING, true, "Eski sürüm değiştirilemedi.",
         "hata (3): Eski sürüm değiştirilemedi. [adım: swap/move out a; çağrı: MoveFileExW; yol: C:\\a -> C:\\b; "
         "kod: 5]",
         "Eski sürüm değiştirilemedi. [adım: swap/move out a; çağrı: MoveFileExW; yol: C:\\a -> C:\\b; kod: 5]"},
        {"a failure with a context of its own", thrown(at_call("Access is denied.", "CreateFileW", "C:\\x", 5)),
         EXIT_ERROR, false, "Beklenmeyen hata: Access is denied.",
         "beklenmeyen hata:\n" + context + ": Access is denied. [çağrı: CreateFileW; yol: C:\\x; kod: 5]",
         "Access is denied. [çağrı: CreateFileW; yol: C:\\x; kod: 5]"},
        {"another std::exception", thrown(std::runtime_error("disk full")), EXIT_ERROR, false,
         "Beklenmeyen hata: disk full", "beklenmeyen hata:\n" + runtime + ": disk full", "disk full"},
        {"no std::exception", thrown(42), EXIT_ERROR, false, "Beklenmeyen hata: ?",
         "beklenmeyen hata:\nbilinmeyen istisna", "bilinmeyen istisna"},
        {"nothing at all", std::exception_ptr(), EXIT_ERROR, false, "Beklenmeyen hata: ?",
         "beklenmeyen hata:\nbilinmeyen istisna", "bilinmeyen istisna"},
    };
    for (const Case& c : cases) {
        const Failure f = describe_failure(c.failure);
        EXPECT_EQ(f.code, c.code) << c.kind;
        EXPECT_EQ(f.expected, c.expected) << c.kind;
        EXPECT_EQ(f.message, c.message) << c.kind;
        EXPECT_EQ(f.log_line, c.log_line) << c.kind;
        EXPECT_EQ(f.detail, c.detail) << c.kind;
    }
}

#ifdef _WIN32
// A failed system call: its text for the user, the call, the path and the code for the log.
TEST_F(FailureTest, AFailedSystemCallIsUnexpectedAndNamesItsCall) {
    const win::OsError error(ERROR_ACCESS_DENIED, "MoveFileExW", "C:\\a");
    const Failure f = describe_failure(thrown(error));
    EXPECT_EQ(f.code, EXIT_ERROR);
    EXPECT_FALSE(f.expected);
    EXPECT_EQ(f.message, "Beklenmeyen hata: " + std::string(error.what()));
    EXPECT_EQ(f.detail, std::string(error.what()) + " [çağrı: MoveFileExW; yol: C:\\a; kod: 5]");
    EXPECT_EQ(f.log_line, "beklenmeyen hata:\n" + std::string(typeid(error).name()) + ": " + f.detail);
}
#endif

// The message is in the setup's language; the log line stays Turkish.
TEST_F(FailureTest, TheMessageIsTranslatedTheLogLineIsNot) {
    set_language("de");
    const Failure f = describe_failure(thrown(std::runtime_error("disk full")));
    EXPECT_EQ(f.message, "Unerwarteter Fehler: disk full");
    EXPECT_EQ(f.log_line.rfind("beklenmeyen hata:\n", 0), 0u) << f.log_line;
}

TEST_F(FailureTest, ReportWritesTheLogLineOnce) {
    testing::LogCapture log;
    const Failure f = report_failure(thrown(SetupError("Bilinmeyen bağımsız değişken: --x", EXIT_BAD_ARGS)));
    EXPECT_EQ(f.code, EXIT_BAD_ARGS);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"hata (2): Bilinmeyen bağımsız değişken: --x"});
}

}  // namespace
}  // namespace kes
