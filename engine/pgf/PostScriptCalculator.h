#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zkt {

// A PDF "type 4" function: a program of the PostScript calculator language
// (numbers, booleans, the arithmetic, relational, boolean and stack
// operators, and "if"/"ifelse" over braced procedures; no loops). It is
// compiled once into a flat list of steps and then run for each point.
// Nothing in a program can make a run fail other than with an error text:
// too few operands, a wrong operand type, division by zero, a result out of
// an operator's domain, or a stack deeper than the language allows.
class PostScriptCalculator {
public:
    // Bounds on what a program may be: its steps and the nesting of its
    // procedures. The stack holds at most `maximumStack` values, as the
    // language's usual limit.
    static constexpr size_t maximumSteps = 100000;
    static constexpr size_t maximumNesting = 100;
    static constexpr size_t maximumStack = 100;

    // The program, with or without its enclosing braces. On failure the
    // result is empty and `error` says why.
    static std::shared_ptr<const PostScriptCalculator> compile(const std::string &program, std::string &error);

    // Runs the program on the inputs. On success the top `outputCount`
    // values of the stack must be numbers; they go to `outputs` in stack
    // order (deepest first). Otherwise the result is false and `error` says
    // why.
    bool evaluate(const double *inputs, size_t inputCount, double *outputs, size_t outputCount,
                  std::string &error) const;

    size_t stepCount() const { return _steps.size(); }

    enum Operator : uint8_t {
        pushInteger,
        pushReal,
        pushBoolean,
        jumpUnlessTrue,
        jump,
        opAbs,
        opAdd,
        opAtan,
        opCeiling,
        opCos,
        opCvi,
        opCvr,
        opDiv,
        opExp,
        opFloor,
        opIdiv,
        opLn,
        opLog,
        opMod,
        opMul,
        opNeg,
        opRound,
        opSin,
        opSqrt,
        opSub,
        opTruncate,
        opAnd,
        opBitshift,
        opEq,
        opGe,
        opGt,
        opLe,
        opLt,
        opNe,
        opNot,
        opOr,
        opXor,
        opCopy,
        opDup,
        opExch,
        opIndex,
        opPop,
        opRoll,
    };

    struct Step {
        Operator op;
        bool boolean = false;
        int64_t integer = 0; // a pushed integer, or a jump's target
        double real = 0;
    };

private:
    std::vector<Step> _steps;
};

} // namespace zkt
