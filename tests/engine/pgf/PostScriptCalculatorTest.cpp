#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/pgf/PostScriptCalculator.h"

namespace zkt {
namespace {

struct Case {
    const char *program;
    std::vector<double> inputs;
    std::vector<double> outputs; // expected, when no error is
    const char *error;           // a part of the expected error text, or null
};

// Runs one case; the outputs asked for are as many as expected (or one
// when an error is).
void check(const Case &c)
{
    SCOPED_TRACE(c.program);
    std::string error;
    auto calculator = PostScriptCalculator::compile(c.program, error);
    ASSERT_TRUE(calculator) << error;
    std::vector<double> out(c.outputs.empty() ? 1 : c.outputs.size(), -999);
    bool ok = calculator->evaluate(c.inputs.data(), c.inputs.size(), out.data(), out.size(), error);
    if (c.error) {
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(ok) << error;
    for (size_t k = 0; k < c.outputs.size(); k++)
        EXPECT_NEAR(out[k], c.outputs[k], 1e-9) << "output " << k;
}

TEST(PostScriptCalculatorTest, ArithmeticAndStackOperators)
{
    const Case cases[] = {
        {"{ add }", {2, 3}, {5}, nullptr},
        {"{ sub }", {2, 3}, {-1}, nullptr},
        {"3 4 mul", {}, {12}, nullptr},
        {"{ 7 2 div }", {}, {3.5}, nullptr},
        {"{ 7 2 idiv -7 2 idiv }", {}, {3, -3}, nullptr},
        {"{ 7 3 mod -7 3 mod }", {}, {1, -1}, nullptr},
        {"{ -2.5 abs 4 neg }", {}, {2.5, -4}, nullptr},
        {"{ 2.5 round -2.5 round 2.7 truncate -2.7 floor 2.1 ceiling }", {}, {3, -2, 2, -3, 3}, nullptr},
        {"{ 0 1 atan 1 0 atan -1 0 atan }", {}, {0, 90, 270}, nullptr},
        {"{ 90 sin 180 cos }", {}, {1, -1}, nullptr},
        {"{ 2 10 exp 16 sqrt 100 log 1 ln }", {}, {1024, 4, 2, 0}, nullptr},
        {"{ 3.9 cvi -3.9 cvi 2 cvr }", {}, {3, -3, 2}, nullptr},
        {"{ 1 2 exch }", {}, {2, 1}, nullptr},
        {"{ 5 dup pop }", {}, {5}, nullptr},
        {"{ 1 2 3 2 copy }", {}, {1, 2, 3, 2, 3}, nullptr},
        {"{ 1 2 3 2 index }", {}, {1, 2, 3, 1}, nullptr},
        {"{ 1 2 3 3 1 roll }", {}, {3, 1, 2}, nullptr},
        {"{ 1 2 3 3 -1 roll }", {}, {2, 3, 1}, nullptr},
        {"{ 1 2 3 0 copy 3 0 roll }", {}, {1, 2, 3}, nullptr},
        {"{ 12 10 and 12 10 or 12 10 xor 0 not 1 3 bitshift 16 -2 bitshift }", {}, {8, 14, 6, -1, 8, 4}, nullptr},
        // Integer results that do not fit become reals.
        {"{ 9223372036854775807 1 add }", {}, {9223372036854775808.0}, nullptr},
        // Real numbers in their written forms; comments end at the line.
        {"{ 1.5e1 -.5 % a comment 100\n 2E-1 }", {}, {15, -0.5, 0.2}, nullptr},
        // The results are the top values: more left below them are ignored.
        {"{ 1 2 3 }", {}, {2, 3}, nullptr},
        // The inputs are on the stack when the program starts.
        {"{ 2 copy mul 3 1 roll add }", {3, 4}, {12, 7}, nullptr},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(PostScriptCalculatorTest, ConditionsAndComparisons)
{
    const Case cases[] = {
        {"{ 1 2 lt { 10 } { 20 } ifelse }", {}, {10}, nullptr},
        {"{ 2 1 lt { 10 } { 20 } ifelse }", {}, {20}, nullptr},
        {"{ 5 1 1 eq { 1 add } if }", {}, {6}, nullptr},
        {"{ 5 1 2 eq { 1 add } if }", {}, {5}, nullptr},
        {"{ true false and { 1 } { 0 } ifelse true not { 1 } { 0 } ifelse }", {}, {0, 0}, nullptr},
        {"{ 1 1.0 eq { 1 } { 0 } ifelse 2 3 ne { 1 } { 0 } ifelse 3 3 ge { 1 } { 0 } ifelse }", {}, {1, 1, 1}, nullptr},
        // Nested conditions; only the chosen branch runs.
        {"{ dup 0.5 gt { 0.75 gt { 3 } { 2 } ifelse } { pop 1 0 div } ifelse }", {0.8}, {3}, nullptr},
        {"{ dup 0.5 gt { 0.75 gt { 3 } { 2 } ifelse } { pop 1 0 div } ifelse }", {0.6}, {2}, nullptr},
        // pgf's conversion of an RGB result to CMYK, as pgf writes it.
        {"{ 1.0 exch sub 3 1 roll 1.0 exch sub 3 1 roll 1.0 exch sub 3 1 roll 3 copy 2 copy gt { exch } if pop "
         "2 copy gt { exch } if pop dup 3 1 roll sub 0.0 2 copy lt { exch } if pop 1.0 2 copy gt { exch } if pop "
         "4 1 roll dup 3 1 roll sub 0.0 2 copy lt { exch } if pop 1.0 2 copy gt { exch } if pop 4 1 roll dup 3 1 "
         "roll sub 0.0 2 copy lt { exch } if pop 1.0 2 copy gt { exch } if pop 4 1 roll }",
         {1, 0.5, 0.25},
         {0, 0.5, 0.75, 0},
         nullptr},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(PostScriptCalculatorTest, FaultsAtRunTimeAreErrorsNotCrashes)
{
    const Case cases[] = {
        {"{ add }", {1}, {}, "stack underflow in 'add'"},
        {"{ pop pop }", {}, {}, "stack underflow in 'pop'"},
        {"{ exch }", {1}, {}, "stack underflow in 'exch'"},
        {"{ 1 5 index }", {}, {}, "stack underflow in 'index'"},
        {"{ 1 2 5 1 roll }", {}, {}, "stack underflow in 'roll'"},
        {"{ 1 3 copy }", {}, {}, "stack underflow in 'copy'"},
        {"{ 1 -1 copy }", {}, {}, "negative count"},
        {"{ 1 0 div }", {}, {}, "division by zero in 'div'"},
        {"{ 1 0 idiv }", {}, {}, "division by zero in 'idiv'"},
        {"{ 1 0 mod }", {}, {}, "division by zero in 'mod'"},
        {"{ 0 -1 exp }", {}, {}, "division by zero in 'exp'"},
        {"{ -8 0.5 exp }", {}, {}, "negative base"},
        {"{ 0 0 atan }", {}, {}, "'atan' of 0 over 0"},
        {"{ -1 sqrt }", {}, {}, "'sqrt' of a negative number"},
        {"{ 0 ln }", {}, {}, "not positive"},
        {"{ 1.5 2 idiv }", {}, {}, "'idiv' needs integers"},
        {"{ true 1 add }", {}, {}, "'add' needs numbers"},
        {"{ 1.5 2.5 and }", {}, {}, "two booleans or two integers"},
        {"{ 1 { 2 } if }", {}, {}, "need a boolean"},
        {"{ 1e300 1e300 mul }", {}, {}, "not a finite number"},
        {"{ 1 1 eq }", {}, {}, "a boolean where a number is expected"},
        {"{ }", {}, {}, "leaves 0 values"},
        {"{ pop }", {1, 2}, {1, 2}, "leaves 1 value where 2 are expected"},
        // A stack deeper than the language allows.
        {"{ 1 dup dup dup dup dup dup dup dup dup 10 copy 10 copy 10 copy 10 copy 10 copy 10 copy 10 copy "
         "10 copy 10 copy 10 copy }",
         {},
         {},
         "stack overflow"},
    };
    for (const Case &c : cases)
        check(c);
    // An input that is not a number is refused before the program runs.
    std::string error;
    auto calculator = PostScriptCalculator::compile("{ }", error);
    ASSERT_TRUE(calculator);
    double in = NAN, out = 0;
    EXPECT_FALSE(calculator->evaluate(&in, 1, &out, 1, error));
    EXPECT_NE(error.find("not a finite number"), std::string::npos);
}

TEST(PostScriptCalculatorTest, FaultsInTheProgramTextAreFoundWhenCompiled)
{
    const std::pair<std::string, const char *> cases[] = {
        {"{ 1 2 frobnicate }", "unknown operator 'frobnicate'"},
        {"{ 1 2 16#FF }", "unknown operator '16#FF'"},
        {"{ 1 { 2 }", "an opening brace without its closing brace"},
        {"{ 1 2 } }", "a closing brace without its opening brace"},
        {"{ true { 1 } }", "a procedure that no 'if' or 'ifelse' uses"},
        {"{ true { 1 } 2 add }", "a procedure that no 'if' or 'ifelse' uses"},
        {"{ true if }", "'if' needs one procedure just before it"},
        {"{ true { 1 } ifelse }", "'ifelse' needs two procedures just before it"},
        {"{ true { 1 } { 2 } { 3 } ifelse }", "'ifelse' needs two procedures"},
        {"{ 1 2 /add }", "unknown operator '/add'"},
    };
    for (const auto &[program, expected] : cases) {
        SCOPED_TRACE(program);
        std::string error;
        EXPECT_FALSE(PostScriptCalculator::compile(program, error));
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

TEST(PostScriptCalculatorTest, HugeProgramsAreRefusedOrRunWithinTheirBounds)
{
    std::string error;
    // Just within the bound: a long chain of additions runs.
    std::string chain = "{ 0";
    for (size_t k = 0; k < PostScriptCalculator::maximumSteps / 2 - 1; k++)
        chain += " 1 add";
    chain += " }";
    auto calculator = PostScriptCalculator::compile(chain, error);
    ASSERT_TRUE(calculator) << error;
    double out = 0;
    ASSERT_TRUE(calculator->evaluate(nullptr, 0, &out, 1, error)) << error;
    EXPECT_EQ(out, double(PostScriptCalculator::maximumSteps / 2 - 1));
    // Beyond it, one clear error.
    std::string tooLong = "{ 0";
    for (size_t k = 0; k < PostScriptCalculator::maximumSteps; k++)
        tooLong += " 1 add";
    tooLong += " }";
    EXPECT_FALSE(PostScriptCalculator::compile(tooLong, error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    // Deeply nested procedures are refused rather than followed.
    std::string nested = "{ true";
    for (int k = 0; k < 10000; k++)
        nested += " {";
    for (int k = 0; k < 10000; k++)
        nested += " } if";
    nested += " }";
    EXPECT_FALSE(PostScriptCalculator::compile(nested, error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
    // Many conditions nested within the bound keep their jumps right.
    std::string conditions = "{ 0";
    for (int k = 0; k < 50; k++)
        conditions += " true { 1 add";
    for (int k = 0; k < 50; k++)
        conditions += " } if";
    conditions += " }";
    calculator = PostScriptCalculator::compile(conditions, error);
    ASSERT_TRUE(calculator) << error;
    ASSERT_TRUE(calculator->evaluate(nullptr, 0, &out, 1, error)) << error;
    EXPECT_EQ(out, 50);
}

} // namespace
} // namespace zkt
