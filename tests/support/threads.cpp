/*
 * Runs one quiltab case under different worker counts and compares what each run leaves. A first
 * run without the knob gives the reference outcome; each forced count then starts from a fresh
 * fixture and must match it in status, both streams and file bytes.
 */
#include "support/threads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <sstream>

#include "support/dbf_builder.h"

const std::vector<unsigned> KNOB_THREADS = {1, 2, 3, 8};

std::string tested_program() {
    const char* other = std::getenv("QUILTAB_TEST_PROGRAM");
    return other && *other ? std::string(other) : std::string(QUILTAB_BIN);
}

ThreadOutcome run_on_threads(const std::filesystem::path& dir, const ThreadCase& c, unsigned threads) {
    // Leftovers go before prepare, so an earlier run's output cannot pass for this one's, and
    // prepare may write a listed file itself.
    for (const std::string& f : c.files) std::filesystem::remove(dir / f);
    if (c.prepare) c.prepare();
    ThreadOutcome o;
    // For 0 the value is empty, which makes run_program_env unset the variable, even one inherited
    // from the caller.
    const std::vector<std::pair<std::string, std::string>> env = {
        {"QUILTAB_THREADS", threads ? std::to_string(threads) : std::string()}};
    std::string program = c.program.empty() ? tested_program() : c.program;
    std::vector<std::string> args = c.args;
    // QUILTAB_TEST_WRAPPER: a checker the program runs under (CI runs
    // helgrind so), its words before the program's path.
    if (const char* wrapper = std::getenv("QUILTAB_TEST_WRAPPER"); wrapper && *wrapper) {
        std::istringstream words(wrapper);
        std::vector<std::string> prefix{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        // Inserted back to front: for the wrapper "/usr/bin/valgrind -q" and the argument t.dbf,
        // the list becomes -q, program, t.dbf, and valgrind is what gets executed.
        args.insert(args.begin(), program);
        args.insert(args.begin(), prefix.begin() + 1, prefix.end());
        program = prefix.front();
    }
    o.result = run_program_env(program, args, dir, env);
    for (const std::string& f : c.files)
        o.files.push_back(std::filesystem::exists(dir / f) ? read_file(dir / f) : std::string("<missing>"));
    return o;
}

void expect_same_on_threads(const std::filesystem::path& dir, const ThreadCase& c) {
    const ThreadOutcome one = run_on_threads(dir, c, 0);
    for (unsigned threads : KNOB_THREADS) {
        SCOPED_TRACE(c.name + ", QUILTAB_THREADS=" + std::to_string(threads));
        const ThreadOutcome many = run_on_threads(dir, c, threads);
        EXPECT_EQ(many.result.status, one.result.status);
        EXPECT_EQ(many.result.out, one.result.out);
        EXPECT_EQ(many.result.err, one.result.err);
        // Both outcomes list files in the order of c.files, so one index serves all three.
        for (size_t i = 0; i < c.files.size(); ++i)
            EXPECT_TRUE(many.files[i] == one.files[i]) << c.files[i] << " differs";
    }
}
