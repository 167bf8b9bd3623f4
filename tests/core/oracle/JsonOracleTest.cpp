// Compares the JSON reader and writer with python3's json module, run as a
// child process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "core/base/Log.h"
#include "core/json/JSONText.h"

namespace {

using namespace zkc;
namespace fs = std::filesystem;
using Node = std::shared_ptr<JSONObject>;

// The common description of a value on both sides: t, f, n, i:<decimal>,
// d:<the double's 64 bits in hex>, s:<UTF-8 bytes in hex>, [a,b],
// {<key bytes in hex>:value,...} with keys in byte order.
const char *const kPythonSide = R"PY(
import json, math, struct, sys

def hexbytes(s):
    return s.encode('utf-8', 'surrogatepass').hex()

def canon(v):
    if v is True: return 't'
    if v is False: return 'f'
    if v is None: return 'n'
    if isinstance(v, int): return 'i:%d' % v
    if isinstance(v, float): return 'd:%016x' % struct.unpack('<Q', struct.pack('<d', v))[0]
    if isinstance(v, str): return 's:' + hexbytes(v)
    if isinstance(v, list): return '[' + ','.join(canon(x) for x in v) + ']'
    if isinstance(v, dict):
        keys = sorted(v.keys(), key=lambda k: k.encode('utf-8', 'surrogatepass'))
        return '{' + ','.join(hexbytes(k) + ':' + canon(v[k]) for k in keys) + '}'
    raise TypeError(type(v))

def written_float(x):
    s = '%.15g' % x
    if '.' not in s and 'e' not in s:
        s += '.0'
    return s

def rounded(v):
    # The value the writer's text stands for: doubles cut to 15 significant digits.
    if isinstance(v, float) and not isinstance(v, bool): return float('%.15g' % v)
    if isinstance(v, list): return [rounded(x) for x in v]
    if isinstance(v, dict): return {k: rounded(x) for k, x in v.items()}
    return v

def expected_text(v):
    # json.dumps lays the text out; each float goes in as a placeholder
    # that is then replaced by its written form.
    floats = []
    def mark(x):
        if isinstance(x, float):
            floats.append(written_float(x))
            return '\x00F%d\x00' % (len(floats) - 1)
        if isinstance(x, list): return [mark(y) for y in x]
        if isinstance(x, dict): return {k: mark(y) for k, y in x.items()}
        return x
    text = json.dumps(mark(v), indent=2, ensure_ascii=False, sort_keys=True)
    for i, f in enumerate(floats):
        text = text.replace('"\\u0000F%d\\u0000"' % i, f)
    return text

def read(line):
    try:
        value = json.loads(bytes.fromhex(line).decode('utf-8'))
    except (ValueError, RecursionError):
        return 'error'
    # Describing deep values needs more room than reading them.
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(10000)
    try:
        return 'ok ' + canon(value)
    finally:
        sys.setrecursionlimit(limit)

def write(line):
    expression, ours = line.split(' ')
    value = eval(bytes.fromhex(expression).decode('utf-8'), {'math': math})
    text = bytes.fromhex(ours).decode('utf-8')
    want = expected_text(value)
    if text != want:
        return 'text differs: expected ' + want.encode('unicode_escape').decode()
    back = json.loads(text)
    if canon(back) != canon(rounded(value)):
        return 'value differs: ' + canon(back) + ' vs ' + canon(rounded(value))
    return 'ok'

def number(line):
    bits, ours = line.split(' ')
    x = struct.unpack('<d', struct.pack('<Q', int(bits, 16)))[0]
    want = written_float(x)
    if ours != want:
        return 'text ' + ours + ' expected ' + want
    back = json.loads(ours)
    if not isinstance(back, float) or back != float(want):
        return 'reads back as ' + repr(back)
    return 'ok'

mode, source, target = sys.argv[1:4]
work = {'read': read, 'write': write, 'number': number}[mode]
with open(source) as lines, open(target, 'w') as out:
    for line in lines:
        out.write(work(line.rstrip('\n')) + '\n')
)PY";

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string doubleBits(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(value)));
    return text;
}

std::string canon(const Node &node)
{
    if (auto *n = dynamic_cast<JSONNumber *>(node.get())) {
        return n->isInteger() ? "i:" + std::to_string(n->integerValue) : "d:" + doubleBits(n->doubleValue);
    }
    if (auto *s = dynamic_cast<JSONString *>(node.get())) {
        return "s:" + hex(s->string.stdString());
    }
    if (auto *b = dynamic_cast<JSONBoolean *>(node.get())) {
        return b->value ? "t" : "f";
    }
    if (dynamic_cast<JSONNull *>(node.get())) {
        return "n";
    }
    if (auto *a = dynamic_cast<JSONArray *>(node.get())) {
        std::string out = "[";
        for (size_t i = 0; i < a->array.size(); ++i) {
            out += (i ? "," : "") + canon(a->array[i]);
        }
        return out + "]";
    }
    auto *d = dynamic_cast<JSONDictionary *>(node.get());
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto &[key, value] : d->dictionary) {
        members.emplace_back(key.stdString(), canon(value));
    }
    std::sort(members.begin(), members.end());
    std::string out = "{";
    for (size_t i = 0; i < members.size(); ++i) {
        out += (i ? "," : "") + hex(members[i].first) + ":" + members[i].second;
    }
    return out + "}";
}

// Runs the python side in `mode` over `lines` and returns its answer lines.
std::vector<std::string> askPython(const std::string &mode, const std::vector<std::string> &lines)
{
    std::string pattern = (fs::temp_directory_path() / "jsonoracle-XXXXXX").string();
    std::string folder = ::mkdtemp(pattern.data());
    std::ofstream(folder + "/side.py") << kPythonSide;
    {
        std::ofstream input(folder + "/in.txt");
        for (const auto &line : lines) {
            input << line << '\n';
        }
    }
    std::string command =
        "python3 '" + folder + "/side.py' " + mode + " '" + folder + "/in.txt' '" + folder + "/out.txt'";
    int status = std::system(command.c_str());
    std::vector<std::string> answers;
    std::ifstream output(folder + "/out.txt");
    for (std::string line; std::getline(output, line);) {
        answers.push_back(line);
    }
    fs::remove_all(folder);
    EXPECT_EQ(status, 0) << command;
    EXPECT_EQ(answers.size(), lines.size());
    answers.resize(lines.size());
    return answers;
}

// The reader's answer in the python side's terms.
std::string ours(const std::string &document)
{
    Node tree = parseJSONObjectFromString(String(document));
    return tree ? "ok " + canon(tree) : "error";
}

class JsonOracleTest : public ::testing::Test {
protected:
    // Parse failures log; keep the log quiet.
    void SetUp() override { LogCentre::sharedLogCentre()->removeAllDestinations(); }
};

std::string nested(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST_F(JsonOracleTest, ReaderAgreesWithPython)
{
    // clang-format off
    std::vector<std::string> documents = {
        // Values of every kind, and any root.
        "null", "true", "false", "0", "-0", "7", "-12", "3.0", "-0.0", "1e2", "1E+2", "1e-2", "2.5E-3", "0.1",
        "1.7976931348623157e308", "4.9406564584124654e-324", "2.2250738585072011e-308", "1e-400", "-1e-400",
        "9223372036854775807", "-9223372036854775808", "0.30000000000000004", "123456789.123456789e-5",
        "\"\"", "\"plain\"", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"", "\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\"",
        "\"\\u0000\\u001f\\u007f\\u00e9\\u20ac\"", "\"\\ud83d\\ude00\"", "\"\\uD83D\\uDE00\"", "\"\x7f\"",
        "[]", "{}", "[1,[2,[3,[]]],{}]", "{\"a\":{\"b\":{\"c\":[null]}}}", " \t\r\n[ 1 , 2 ]\n ",
        "{\"b\":1,\"aa\":2,\"a\":3,\"\xC3\xA9\":4,\"Z\":5}", "{\"\":0}", "{\"k\":1,\"k\":2}",
        "{\"k\":{\"x\":1},\"k\":[2]}", nested(500),
        // Not JSON.
        "", " ", "{} x", "[1, 2", "[1,]", "{\"a\" 1}", "{\"a\":1,}", "01", "-01", "1.", ".5", "+1", "1e", "1e+",
        "0x10", "- 1", "'x'", "\"a\tb\"", "\"a\nb\"", "\"\\x41\"", "\"\\u12\"", "\"unterminated", "[1] [2]", "tru",
        "True", "nul", "/*c*/1", "// c\n1", "{a:1}", "[,1]", "\x0c" "1", "1\x0c",
        "\"\xC3\"", "\"\xED\xA0\x80\"", "\"\xC0\xAF\"", "\"\xF8\x88\x80\x80\x80\"", "\"\xFF\"", "[\"a\"\xC3\xA9]",
        std::string("[1]\0", 4), std::string("[1]\0[2]", 7), std::string("\"a\0b\"", 5), nested(100000),
    };
    // clang-format on
    // Random numbers in many shapes: python's float() and ours must give the same double.
    std::mt19937_64 random(20261213);
    for (int i = 0; i < 3000; ++i) {
        std::string digits = std::to_string(random() % 100000000000000000ULL);
        std::string text = (random() % 2 ? "-" : "") + digits.substr(0, 1 + random() % digits.size());
        if (random() % 2) {
            text += "." + std::to_string(random());
        }
        if (random() % 2) {
            // Exponents stay below overflow, where python gives an infinity.
            bool negative = random() % 2;
            text += (random() % 2 ? "e" : "E") + std::string(negative ? "-" : "+") +
                    std::to_string(random() % (negative ? 340 : 280));
        }
        documents.push_back(text);
    }

    std::vector<std::string> lines;
    for (const auto &document : documents) {
        lines.push_back(hex(document));
    }
    std::vector<std::string> python = askPython("read", lines);
    for (size_t i = 0; i < documents.size(); ++i) {
        EXPECT_EQ(ours(documents[i]), python[i]) << "document " << i << ": " << documents[i].substr(0, 80);
    }
}

TEST_F(JsonOracleTest, ReaderDiffersFromPythonWhereItMeansTo)
{
    struct Case {
        std::string document;
        std::string python; // what python3 answers
        std::string ours;   // what the reader gives instead
    };
    const Case cases[] = {
        // Integers beyond a signed 64-bit field are carried as doubles.
        {"9223372036854775808", "ok i:9223372036854775808", "ok d:" + doubleBits(9223372036854775808.0)},
        {"18446744073709551615", "ok i:18446744073709551615", "ok d:" + doubleBits(18446744073709551616.0)},
        {"-9223372036854775809", "ok i:-9223372036854775809", "ok d:" + doubleBits(-9223372036854775808.0)},
        {"123456789012345678901234567890", "ok i:123456789012345678901234567890",
         "ok d:" + doubleBits(123456789012345678901234567890.0)},
        // Only JSON's own numbers: no NaN, no infinities, and no overflow to them.
        {"NaN", "ok d:7ff8000000000000", "error"},
        {"Infinity", "ok d:7ff0000000000000", "error"},
        {"[-Infinity]", "ok [d:fff0000000000000]", "error"},
        {"1e400", "ok d:7ff0000000000000", "error"},
        // A byte-order mark before the text is skipped.
        {"\xEF\xBB\xBF{}", "error", "ok {}"},
        // Escapes must make whole UTF-16 pairs.
        {"\"\\ud800\"", "ok s:eda080", "error"},
        {"\"\\udc00x\"", "ok s:edb08078", "error"},
        {"\"\\ud800\\u0041\"", "ok s:eda08041", "error"},
        // Nesting is limited to 512 levels.
        {nested(513), "ok " + std::string(513, '[') + std::string(513, ']'), "error"},
    };
    std::vector<std::string> lines;
    for (const Case &c : cases) {
        lines.push_back(hex(c.document));
    }
    std::vector<std::string> python = askPython("read", lines);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(python[i], cases[i].python) << cases[i].document.substr(0, 40);
        EXPECT_EQ(ours(cases[i].document), cases[i].ours) << cases[i].document.substr(0, 40);
    }
}

Node num(double value)
{
    return std::make_shared<JSONNumber>(value);
}
Node integer(int64_t value)
{
    return std::make_shared<JSONNumber>(value);
}
Node str(const std::string &value)
{
    return std::make_shared<JSONString>(String(value));
}
Node boolean(bool value)
{
    return std::make_shared<JSONBoolean>(value);
}
Node null()
{
    return std::make_shared<JSONNull>();
}
Node array(JSONArray::Vector elements)
{
    return std::make_shared<JSONArray>(std::move(elements));
}
Node dictionary(std::vector<std::pair<std::string, Node>> members)
{
    JSONDictionary::Map map;
    for (auto &[key, value] : members) {
        map[String(key)] = value;
    }
    return std::make_shared<JSONDictionary>(std::move(map));
}

TEST_F(JsonOracleTest, WriterTextIsWhatPythonExpectsAndReadsBack)
{
    // Each tree beside the same value written as a python expression.
    struct Case {
        const char *python;
        Node tree;
    };
    const Case cases[] = {
        {"None", null()},
        {"True", boolean(true)},
        {"0", integer(0)},
        {"-9223372036854775808", integer(INT64_MIN)},
        {"3.0", num(3.0)},
        {"0.1 + 0.2", num(0.1 + 0.2)},
        {"1e20", num(1e20)},
        {"1e15", num(1e15)},
        {"-0.0", num(-0.0)},
        {"2.0 / 3.0", num(2.0 / 3.0)},
        {"1e-5", num(1e-5)},
        {"5e-324", num(5e-324)},
        {"1.7976931348623157e308", num(1.7976931348623157e308)},
        {"123456789012345.0", num(123456789012345.0)},
        {"'caf\\u00e9 \\u20ac \\U0001F600'", str("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")},
        {"'tab\\there \\x01 \\x1f \\x7f \\\" \\\\ / \\b\\f\\n\\r'", str("tab\there \x01 \x1f \x7f \" \\ / \b\f\n\r")},
        {"'\\x00'", str(std::string("\0", 1))},
        {"[]", array({})},
        {"{}", dictionary({})},
        {"{'b': 1, 'a': True}", dictionary({{"b", integer(1)}, {"a", boolean(true)}})},
        {"{'Zeta': [], 'alpha': {}, 'bb': [1, [2.5, None]], 'b': {'x': 'y'}, '\\u00e9': 0.5, 'z': -1}",
         dictionary({{"Zeta", array({})},
                     {"alpha", dictionary({})},
                     {"bb", array({integer(1), array({num(2.5), null()})})},
                     {"b", dictionary({{"x", str("y")}})},
                     {"\xC3\xA9", num(0.5)},
                     {"z", integer(-1)}})},
        {"{'k\"e\\ny': [[[[{}]]]]}", dictionary({{"k\"e\ny", array({array({array({array({dictionary({})})})})})}})},
    };
    std::vector<std::string> lines;
    for (const Case &c : cases) {
        auto [text, error] = serialiseJSONObjectToString(c.tree);
        EXPECT_FALSE(error) << c.python;
        lines.push_back(hex(c.python) + " " + hex(text.stdString()));
    }
    std::vector<std::string> python = askPython("write", lines);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(python[i], "ok") << cases[i].python;
    }
}

TEST_F(JsonOracleTest, WrittenDoublesMatchPythonFormatting)
{
    std::mt19937_64 random(1213);
    std::vector<double> values = {
        1.0,  0.5,     1e15,  1e16,   999999999999999.0,       9999999999999999.0,     1e-4, 0.00012345,
        1e-5, 123.456, 1e100, 1e-100, 2.2250738585072014e-308, 4.9406564584124654e-324};
    while (values.size() < 5000) {
        double value = std::bit_cast<double>(random());
        if (std::isfinite(value)) {
            values.push_back(value);
        }
        // Values of everyday size too, where the exponent form begins and ends.
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 90));
    }
    std::vector<std::string> lines;
    for (double value : values) {
        auto [text, error] = serialiseJSONObjectToString(num(value));
        lines.push_back(doubleBits(value) + " " + text.stdString());
    }
    std::vector<std::string> python = askPython("number", lines);
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(python[i], "ok") << lines[i];
    }
}

} // namespace
