// The step list: what runs, what is undone and in which order, what is logged
// and what passes on, on no disk.
#include "installer/engine/ops/steps.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "installer/base/failure.h"
#include "tests/support/log_capture.h"

namespace kes {
namespace {

using Lines = std::vector<std::string>;

// The acts and undos of one list write here in the order they run. list_of captures it by
// reference, so it has to outlive the list.
struct Trace {
    Lines events;
};

// What a step's act or undo throws.
enum class Fails { no, std_error, with_context, other };

// The case table fills this by position, so the order of the fields matters: {"b",
// Fails::std_error, true, true} is a step with an undo that is also undone when its own act fails.
// Reordering the fields would silently change what the cases mean.
struct Spec {
    const char* name;
    Fails fails = Fails::no;
    bool undo = true;
    bool undo_when_failed = false;
    bool best_effort = false;
    Fails undo_fails = Fails::no;
};

// Shared by acts and undos; Fails::no returns normally, so a caller can end with this call
// unconditionally.
void fail(Fails how, const std::string& text) {
    switch (how) {
    case Fails::no: return;
    case Fails::std_error: throw std::runtime_error(text);
    // Path is left unset, so the expected log suffix has a call and a code but no path part.
    case Fails::with_context: {
        ContextError e(text);
        e.context().call = "MoveFileExW";
        e.context().code = 5;
        throw e;
    }
    // An int is no std::exception, so it reaches the catch (...) branches of run and undo_begun,
    // where there is no text or context to log.
    case Fails::other: throw 42;
    }
}

StepList list_of(const std::vector<Spec>& specs, Trace& t) {
    StepList list;
    for (const Spec& sp : specs) {
        Step s;
        s.name = sp.name;
        // sp is copied into the closure because the step runs after this loop has ended; only the
        // trace is shared.
        s.act = [&t, sp] {
            // Recorded before the possible throw, so a failing act still shows as "do b" in the
            // events.
            t.events.push_back(std::string("do ") + sp.name);
            fail(sp.fails, std::string("failed ") + sp.name);
        };
        // Without this assignment undo stays an empty std::function, which undo_begun skips.
        if (sp.undo) s.undo = [&t, sp] {
            t.events.push_back(std::string("undo ") + sp.name);
            fail(sp.undo_fails, std::string("undo failed ") + sp.name);
        };
        s.undo_when_failed = sp.undo_when_failed;
        s.best_effort = sp.best_effort;
        // Set on every step, though run reads it only for best-effort ones; a line logged for an
        // ordinary step would show up in the comparison.
        s.failure_log = "could not: ";
        list.add(std::move(s));
    }
    return list;
}

// What leaves the list: nothing (""), a std::exception's text, or "int".
std::string run_list(StepList& list) {
    try {
        list.run();
        return "";
    } catch (const std::exception& e) {
        return e.what();
    } catch (int) {
        return "int";
    }
}

TEST(StepList, RunsInOrderUndoesWhatWasDoneLastFirstAndLogsWhatItTolerates) {
    struct Case {
        const char* title;
        std::vector<Spec> steps;
        Lines events;
        std::string passes_on;  // "" for nothing
        Lines logged;           // the log's messages
    };
    // In the second case c fails at index 2 and is not included, so undo_begun counts down from 2
    // and undoes index 1 (b), then 0 (a). In the third, b fails at index 1 with undo_when_failed,
    // so the count starts at 2 and b itself comes first. A failed undo's log line names the step
    // before the text, not as "adım" in the suffix, because only run adds the step to a context.
    const Case cases[] = {
        {"all done, nothing undone", {{"a"}, {"b"}, {"c"}}, {"do a", "do b", "do c"}, "", {}},
        {"a failure undoes the steps before it, not itself, and stops the list",
         {{"a"}, {"b"}, {"c", Fails::std_error}, {"d"}},
         {"do a", "do b", "do c", "undo b", "undo a"},
         "failed c",
         {}},
        {"a step whose undo is safe on a partial do is undone too",
         {{"a"}, {"b", Fails::std_error, true, true}, {"c"}},
         {"do a", "do b", "undo b", "undo a"},
         "failed b",
         {}},
        {"steps without an undo are passed over",
         {{"a"}, {"b", Fails::no, false}, {"c", Fails::std_error}},
         {"do a", "do b", "do c", "undo a"},
         "failed c",
         {}},
        {"a best-effort failure is logged with its text and neither stops nor rolls back",
         {{"a"}, {"b", Fails::std_error, true, false, true}, {"c"}},
         {"do a", "do b", "do c"},
         "",
         {"could not: failed b"}},
        {"a best-effort failure that carries a context is logged with it, the step's name first",
         {{"a"}, {"b", Fails::with_context, true, false, true}},
         {"do a", "do b"},
         "",
         {"could not: failed b [adım: b; çağrı: MoveFileExW; kod: 5]"}},
        {"anything else a best-effort step throws is tolerated too, as an unknown failure",
         {{"a"}, {"b", Fails::other, true, false, true}, {"c"}},
         {"do a", "do b", "do c"},
         "",
         {"could not: bilinmeyen istisna"}},
        {"anything else thrown by another step rolls back and passes on unchanged",
         {{"a"}, {"b", Fails::other}},
         {"do a", "do b", "undo a"},
         "int",
         {}},
        {"a later failure undoes best-effort steps as well",
         {{"a", Fails::no, true, false, true}, {"b", Fails::std_error}},
         {"do a", "do b", "undo a"},
         "failed b",
         {}},
        {"an undo that fails is logged with its step and the rollback goes on; the first failure passes on",
         {{"a"}, {.name = "b", .undo_fails = Fails::std_error}, {"c"}, {"d", Fails::std_error}},
         {"do a", "do b", "do c", "do d", "undo c", "undo b", "undo a"},
         "failed d",
         {"geri alınamadı: b: undo failed b"}},
        {"every failed undo is logged, with its context, and so is one that throws anything else",
         {{.name = "a", .undo_fails = Fails::other},
          {.name = "b", .undo_fails = Fails::with_context},
          {"c", Fails::with_context}},
         {"do a", "do b", "do c", "undo b", "undo a"},
         "failed c",
         {"geri alınamadı: b: undo failed b [çağrı: MoveFileExW; kod: 5]", "geri alınamadı: a: bilinmeyen istisna"}},
        {"a failed step's own undo that fails is logged too",
         {{"a"}, {.name = "b", .fails = Fails::std_error, .undo_when_failed = true, .undo_fails = Fails::std_error}},
         {"do a", "do b", "undo b", "undo a"},
         "failed b",
         {"geri alınamadı: b: undo failed b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        testing::LogCapture log;
        // Declared before the list, whose closures refer to it.
        Trace t;
        StepList list = list_of(c.steps, t);
        // The list runs here, so this check has to come before those on the events and the log.
        EXPECT_EQ(run_list(list), c.passes_on);
        EXPECT_EQ(t.events, c.events);
        EXPECT_EQ(log.messages(), c.logged);
    }
}

// A failure that carries a context takes the name of every step it passes,
// the outer first; the best-effort log line writes it after the failure's text.
TEST(StepList, AFailureTakesTheNamesOfTheStepsItPasses) {
    StepList inner;
    // This step has no undo, so the inner rollback does nothing and the failure goes straight on
    // to the outer list.
    inner.add(Step{.name = "move out a.txt", .act = [] {
        ContextError e("denied");
        e.context().call = "MoveFileExW";
        e.context().path = "C:\\p\\a.txt";
        e.context().code = 5;
        throw e;
    }});
    StepList outer;
    // The inner run adds its step name and rethrows the same object; the outer run then puts
    // "swap" in front, giving "swap/move out a.txt".
    outer.add(Step{.name = "swap", .act = [&inner] { inner.run(); }});
    try {
        outer.run();
        // Ends the test here, so the best-effort half below does not run.
        FAIL() << "no failure passed on";
    } catch (const ContextError& e) {
        // The names go into the context only; the failure's own text stays as thrown.
        EXPECT_STREQ(e.what(), "denied");
        EXPECT_EQ(e.context().log_suffix(), " [adım: swap/move out a.txt; çağrı: MoveFileExW; yol: C:\\p\\a.txt; kod: 5]");
    }

    testing::LogCapture log;
    StepList tolerant;
    tolerant.add(Step{.name = "shortcuts", .act = [] { throw ContextError("no link"); }, .best_effort = true,
                      .failure_log = "could not: "});
    tolerant.run();
    // The throw set no call, path or code, so the suffix holds just the step name that run added.
    EXPECT_EQ(log.messages(), Lines{"could not: no link [adım: shortcuts]"});
}

}  // namespace
}  // namespace kes
