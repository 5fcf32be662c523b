// The step list: what runs, what is undone and in which order, on no disk.
#include "installer/engine/ops/steps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/base/failure.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"

namespace kes {
namespace {

struct Trace {
    std::vector<std::string> events;
};

enum class Fails { no, std_error, other };

struct Spec {
    const char* name;
    Fails fails = Fails::no;
    bool undo = true;
    bool undo_when_failed = false;
    bool best_effort = false;
};

StepList list_of(const std::vector<Spec>& specs, Trace& t) {
    StepList list;
    for (const Spec& sp : specs) {
        Step s;
        s.name = sp.name;
        s.act = [&t, sp] {
            t.events.push_back(std::string("do ") + sp.name);
            if (sp.fails == Fails::std_error) throw std::runtime_error(std::string("failed ") + sp.name);
            if (sp.fails == Fails::other) throw 42;
        };
        if (sp.undo) s.undo = [&t, sp] { t.events.push_back(std::string("undo ") + sp.name); };
        s.undo_when_failed = sp.undo_when_failed;
        s.best_effort = sp.best_effort;
        s.failure_log = "could not: ";
        list.add(std::move(s));
    }
    return list;
}

struct Case {
    const char* title;
    std::vector<Spec> steps;
    std::vector<std::string> events;
    const char* passes_on;  // the failure's text that leaves the list, or null for none
};

TEST(StepList, RunsInOrderAndUndoesWhatWasDoneLastFirst) {
    const Case cases[] = {
        {"all done, nothing undone", {{"a"}, {"b"}, {"c"}}, {"do a", "do b", "do c"}, nullptr},
        {"a failure undoes the steps before it, not itself, and stops the list",
         {{"a"}, {"b"}, {"c", Fails::std_error}, {"d"}},
         {"do a", "do b", "do c", "undo b", "undo a"},
         "failed c"},
        {"a step whose undo is safe on a partial do is undone too",
         {{"a"}, {"b", Fails::std_error, true, true}, {"c"}},
         {"do a", "do b", "undo b", "undo a"},
         "failed b"},
        {"steps without an undo are passed over",
         {{"a"}, {"b", Fails::no, false}, {"c", Fails::std_error}},
         {"do a", "do b", "do c", "undo a"},
         "failed c"},
        {"a best-effort failure neither stops nor rolls back",
         {{"a"}, {"b", Fails::std_error, true, false, true}, {"c"}},
         {"do a", "do b", "do c"},
         nullptr},
        {"a later failure undoes best-effort steps as well",
         {{"a", Fails::no, true, false, true}, {"b", Fails::std_error}},
         {"do a", "do b", "undo a"},
         "failed b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Trace t;
        StepList list = list_of(c.steps, t);
        if (c.passes_on) {
            try {
                list.run();
                ADD_FAILURE() << "no failure passed on";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.passes_on);
            }
        } else {
            EXPECT_NO_THROW(list.run());
        }
        EXPECT_EQ(t.events, c.events);
    }
}

std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string setup_log() {
#ifdef _WIN32
    return log_path();
#else
    return temp_dir() + "/" + LOG_NAME;  // where the native log writes
#endif
}

// The log line of a tolerated failure is the step's text and the failure's.
TEST(StepList, ABestEffortFailureIsLoggedWithItsText) {
    const std::size_t before = read_all(setup_log()).size();
    Trace t;
    StepList list = list_of({{"a"}, {"b", Fails::std_error, true, false, true}}, t);
    list.run();
    const std::string text = read_all(setup_log());
    ASSERT_GE(text.size(), before);
    EXPECT_NE(text.find("] could not: failed b\r\n", before), std::string::npos) << text.substr(before);
}

// A failure that carries a context takes the name of every step it passes,
// the outer first; the best-effort log line writes it after the failure's text.
TEST(StepList, AFailureTakesTheNamesOfTheStepsItPasses) {
    StepList inner;
    inner.add(Step{.name = "move out a.txt", .act = [] {
        ContextError e("denied");
        e.context().call = "MoveFileExW";
        e.context().path = "C:\\p\\a.txt";
        e.context().code = 5;
        throw e;
    }});
    StepList outer;
    outer.add(Step{.name = "swap", .act = [&inner] { inner.run(); }});
    try {
        outer.run();
        FAIL() << "no failure passed on";
    } catch (const ContextError& e) {
        EXPECT_STREQ(e.what(), "denied");
        EXPECT_EQ(e.context().log_suffix(), " [adım: swap/move out a.txt; çağrı: MoveFileExW; yol: C:\\p\\a.txt; kod: 5]");
    }

    const std::size_t before = read_all(setup_log()).size();
    StepList tolerant;
    tolerant.add(Step{.name = "shortcuts", .act = [] { throw ContextError("no link"); }, .best_effort = true,
                      .failure_log = "could not: "});
    tolerant.run();
    EXPECT_NE(read_all(setup_log()).find("] could not: no link [adım: shortcuts]\r\n", before), std::string::npos);
}

// Only std::exception counts as a tolerated failure: anything else is not a
// failure the step knows, so it rolls back even a best-effort step's list.
TEST(StepList, AnythingElseThrownRollsBackAndPassesOnUnchanged) {
    Trace t;
    StepList list = list_of({{"a"}, {"b", Fails::other, true, false, true}}, t);
    EXPECT_THROW(list.run(), int);
    EXPECT_EQ(t.events, (std::vector<std::string>{"do a", "do b", "undo a"}));
}

// An undo that throws does not stop the rollback nor replace the failure.
TEST(StepList, AnUndoThatThrowsIsPassedOver) {
    Trace t;
    StepList list = list_of({{"a"}, {"b"}, {"c", Fails::std_error}}, t);
    StepList wrapped;
    for (Step s : list.steps()) {
        if (s.name == "b") s.undo = [&t] {
            t.events.push_back("undo b fails");
            throw std::runtime_error("undo failed");
        };
        wrapped.add(std::move(s));
    }
    try {
        wrapped.run();
        ADD_FAILURE() << "no failure passed on";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed c");
    }
    EXPECT_EQ(t.events, (std::vector<std::string>{"do a", "do b", "do c", "undo b fails", "undo a"}));
}

}  // namespace
}  // namespace kes
