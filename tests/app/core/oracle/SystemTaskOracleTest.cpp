// Programs run by SystemTask and the login shell's environment, compared with
// what python3's subprocess module gets from the same runs.
#include "app/core/SystemTask.h"

#include "app/AppTestSupport.h"
#include "core/base/Temporary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using qd::testing::ScratchFolder;
using zkc::String;

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Runs a python3 script with its arguments; fails the test when python3 fails.
void runPython(const ScratchFolder &scratch, const std::string &script, const std::string &arguments)
{
    writeFile(scratch / "oracle.py", script);
    auto [output, status] = qd::testing::runCommand("python3 '" + (scratch / "oracle.py") + "' " + arguments);
    ASSERT_EQ(status, 0) << output;
}

// Each case's arguments, one per line of <n>.args (NUL-free), run by python3:
// <n>.status gets the exit status (128 + signal for a signal) and <n>.out the
// output decoded as UTF-8, else Latin-1, written as UTF-8.
const char *const kRunScript = R"PY(
import subprocess, sys, os
folder = sys.argv[1]
n = 0
while os.path.exists(os.path.join(folder, f"{n}.args")):
    with open(os.path.join(folder, f"{n}.args"), "rb") as f:
        spec = f.read().split(b"\x1f")
    merge = spec[0] == b"1"
    argv = [a.decode("utf-8") for a in spec[1:]]
    p = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT if merge else subprocess.DEVNULL)
    status = p.returncode if p.returncode >= 0 else 128 - p.returncode
    try:
        text = p.stdout.decode("utf-8")
    except UnicodeDecodeError:
        text = p.stdout.decode("latin-1")
    with open(os.path.join(folder, f"{n}.status"), "w") as f:
        f.write(str(status))
    with open(os.path.join(folder, f"{n}.out"), "wb") as f:
        f.write(text.encode("utf-8", "surrogatepass"))
    n += 1
)PY";

TEST(SystemTaskOracle, OutputAndStatusMatchPythonSubprocess)
{
    QD_REQUIRE_PROGRAM("python3");
    struct Case {
        bool merge;
        std::vector<std::string> argv;
    };
    const std::vector<Case> cases = {
        {false, {"/bin/sh", "-c", "printf 'a\\nb'; exit 7"}},
        {true, {"/bin/sh", "-c", "echo out; echo err >&2; echo out2"}},
        {false, {"/bin/sh", "-c", "echo out; echo err >&2; echo out2"}},
        {false, {"/bin/sh", "-c", "echo before; kill -TERM $$"}},
        {false, {"/bin/sh", "-c", "exit 255"}},
        {false, {"/usr/bin/seq", "1", "200000"}},
        {false, {"/usr/bin/printf", "\\377\\376 not utf-8 \\303\\251"}},
        {false, {"/usr/bin/printf", "caf\\303\\251 \\360\\237\\230\\200 \\000 nul"}},
        {false, {"/bin/cat"}},
        {true, {"/bin/ls", "/nonexistent-folder-for-ls"}},
    };
    ScratchFolder scratch;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string spec = cases[i].merge ? "1" : "0";
        for (const auto &argument : cases[i].argv) {
            spec += "\x1f" + argument;
        }
        writeFile(scratch / (std::to_string(i) + ".args"), spec);
    }
    runPython(scratch, kRunScript, "'" + scratch.path() + "'");

    for (size_t i = 0; i < cases.size(); ++i) {
        qd::SystemTask task;
        task.executablePath = String(cases[i].argv[0]);
        for (size_t a = 1; a < cases[i].argv.size(); ++a) {
            task.arguments.push_back(String(cases[i].argv[a]));
        }
        task.logStdError = cases[i].merge;
        task.execute();
        std::string status = readFile(scratch / (std::to_string(i) + ".status"));
        std::string expected = readFile(scratch / (std::to_string(i) + ".out"));
        ASSERT_FALSE(status.empty()) << "the oracle gave nothing for case " << i;
        EXPECT_EQ(std::to_string(task.exitStatus), status) << task.description().stdString();
        EXPECT_EQ(task.output.stdString(), expected) << task.description().stdString();
    }
}

// Python's reading of `<shell> -l -c 'env -0'` under the same environment:
// the banner the profile prints is cut off, entries are split at NUL, and the
// same entries are skipped (no "=", empty name, empty value). Writes
// NAME\x1fVALUE\x1e records.
const char *const kEnvironmentScript = R"PY(
import subprocess, sys, json
shell, cwd, banner, out = sys.argv[1], sys.argv[2], sys.argv[3].encode(), sys.argv[4]
env = json.load(open(sys.argv[5]))
p = subprocess.run([shell, "-l", "-c", "env -0"], env=env, cwd=cwd,
                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=10)
data = p.stdout
assert data.startswith(banner), data[:200]
data = data[len(banner):]
result = {}
for entry in data.split(b"\0"):
    name, eq, value = entry.partition(b"=")
    # "_" is the last command the shell ran itself; ours replaces the shell
    # with env and so has none.
    if not eq or not name or not value or name == b"_":
        continue
    def dec(b):
        try:
            return b.decode("utf-8")
        except UnicodeDecodeError:
            return b.decode("latin-1")
    result[dec(name)] = dec(value)
with open(out, "wb") as f:
    for k in sorted(result):
        f.write(k.encode() + b"\x1f" + result[k].encode() + b"\x1e")
)PY";

std::string serialised(const std::map<String, String> &environment)
{
    std::map<std::string, std::string> sorted;
    for (const auto &[name, value] : environment) {
        sorted[name.stdString()] = value.stdString();
    }
    std::string out;
    for (const auto &[name, value] : sorted) {
        out += name + "\x1f" + value + "\x1e";
    }
    return out;
}

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

TEST(SystemTaskOracle, LoginEnvironmentMatchesPython)
{
    QD_REQUIRE_PROGRAM("python3");
    const std::string banner = "Welcome! PATH=not-a-variable\nsecond banner line = still banner\n";
    struct Case {
        const char *shell;
        const char *profileName;
        std::string profile;
    };
    const Case cases[] = {
        {"/bin/bash", ".bash_profile",
         "printf '%s' 'Welcome! PATH=not-a-variable\nsecond banner line = still banner\n'\n"
         "greet() {\n  echo one\n  echo two=three\n}\nexport -f greet\n"
         "export MULTI='line one\nFAKE=from a value\nline three'\nexport EQUALS='a=b=c'\nexport EMPTY=\n"
         "export ACCENT='caf\xc3\xa9 \xf0\x9f\x98\x80'\nexport LATIN=\"$(printf 'caf\\351')\"\n"},
        {"/bin/sh", ".profile",
         "printf '%s' 'Welcome! PATH=not-a-variable\nsecond banner line = still banner\n'\n"
         "export MULTI='line one\nFAKE=from a value\nline three'\nexport EQUALS='a=b=c'\n"},
    };
    for (const auto &c : cases) {
        ScratchFolder home;
        writeFile(home / c.profileName, c.profile);
        std::map<String, String> environment = {
            {String("HOME"), String(home.path())},
            {String("PATH"), String("/usr/bin:/bin")},
            {String("LANG"), String("C.UTF-8")},
            {String("INHERITED"), String("kept\nacross lines")},
        };
        auto ours = qd::loginShellEnvironment(zkc::Path(c.shell), environment);
        ASSERT_FALSE(ours.empty()) << c.shell;
        EXPECT_EQ(ours[String("MULTI")].stdString(), "line one\nFAKE=from a value\nline three");
        EXPECT_EQ(ours[String("EQUALS")].stdString(), "a=b=c");
        EXPECT_EQ(ours.count(String("FAKE")), 0u);
        EXPECT_EQ(ours[String("INHERITED")].stdString(), "kept\nacross lines");
        if (std::string(c.shell) == "/bin/bash") {
            EXPECT_EQ(ours[String("LATIN")].stdString(), "caf\xc3\xa9"); // not UTF-8: read as Latin-1
        }

        std::string json = "{";
        for (const auto &[name, value] : environment) {
            json += (json.size() > 1 ? "," : "") + jsonString(name.stdString()) + ":" + jsonString(value.stdString());
        }
        writeFile(home / "env.json", json + "}");
        ScratchFolder scratch;
        runPython(scratch, kEnvironmentScript,
                  std::string(c.shell) + " '" + zkc::temporaryDirectory().stdString() + "' '" + banner + "' '" +
                      (scratch / "python.env") + "' '" + (home / "env.json") + "'");
        std::string expected = readFile(scratch / "python.env");
        ASSERT_FALSE(expected.empty()) << "the oracle gave nothing for " << c.shell;
        EXPECT_EQ(serialised(ours), expected) << c.shell;
    }
}

} // namespace
