#include "engine/pgf/PostScriptCalculator.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

namespace zkt {

namespace {

using Step = PostScriptCalculator::Step;
using Op = PostScriptCalculator::Operator;

const std::unordered_map<std::string, Op> &operatorNames()
{
    // clang-format off
    static const std::unordered_map<std::string, Op> names = {
        {"abs", Op::opAbs},         {"add", Op::opAdd},     {"atan", Op::opAtan},   {"ceiling", Op::opCeiling},
        {"cos", Op::opCos},         {"cvi", Op::opCvi},     {"cvr", Op::opCvr},     {"div", Op::opDiv},
        {"exp", Op::opExp},         {"floor", Op::opFloor}, {"idiv", Op::opIdiv},   {"ln", Op::opLn},
        {"log", Op::opLog},         {"mod", Op::opMod},     {"mul", Op::opMul},     {"neg", Op::opNeg},
        {"round", Op::opRound},     {"sin", Op::opSin},     {"sqrt", Op::opSqrt},   {"sub", Op::opSub},
        {"truncate", Op::opTruncate}, {"and", Op::opAnd},   {"bitshift", Op::opBitshift},
        {"eq", Op::opEq},           {"ge", Op::opGe},       {"gt", Op::opGt},       {"le", Op::opLe},
        {"lt", Op::opLt},           {"ne", Op::opNe},       {"not", Op::opNot},     {"or", Op::opOr},
        {"xor", Op::opXor},         {"copy", Op::opCopy},   {"dup", Op::opDup},     {"exch", Op::opExch},
        {"index", Op::opIndex},     {"pop", Op::opPop},     {"roll", Op::opRoll},
    };
    // clang-format on
    return names;
}

const char *operatorName(Op op)
{
    for (const auto &[name, value] : operatorNames())
        if (value == op)
            return name.c_str();
    return "?";
}

std::vector<std::string> tokens(const std::string &program)
{
    std::vector<std::string> out;
    std::string piece;
    auto finish = [&] {
        if (!piece.empty())
            out.push_back(std::move(piece));
        piece.clear();
    };
    for (size_t k = 0; k < program.size(); k++) {
        char c = program[k];
        if (c == '%') {
            finish();
            while (k < program.size() && program[k] != '\n' && program[k] != '\r')
                k++;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0') {
            finish();
        } else if (c == '{' || c == '}') {
            finish();
            out.emplace_back(1, c);
        } else {
            piece += c;
        }
    }
    finish();
    return out;
}

// A number as the language writes them: an integer, or a real with a point
// or an exponent. False for anything else.
bool parseNumber(const std::string &text, Step &step)
{
    const char *s = text.c_str();
    size_t k = 0;
    if (s[k] == '+' || s[k] == '-')
        k++;
    bool digits = false, point = false, exponent = false;
    for (; s[k]; k++) {
        if (s[k] >= '0' && s[k] <= '9') {
            digits = true;
        } else if (s[k] == '.' && !point && !exponent) {
            point = true;
        } else if ((s[k] == 'e' || s[k] == 'E') && digits && !exponent) {
            exponent = true;
            if (s[k + 1] == '+' || s[k + 1] == '-')
                k++;
            if (!(s[k + 1] >= '0' && s[k + 1] <= '9'))
                return false;
        } else {
            return false;
        }
    }
    if (!digits)
        return false;
    if (!point && !exponent) {
        errno = 0;
        long long v = std::strtoll(s, nullptr, 10);
        if (errno != ERANGE) {
            step.op = Op::pushInteger;
            step.integer = v;
            return true;
        }
    }
    step.op = Op::pushReal;
    step.real = std::strtod(s, nullptr);
    return std::isfinite(step.real);
}

class Compiler {
public:
    explicit Compiler(std::vector<std::string> tokens) : _tokens(std::move(tokens)) {}

    // The steps of the procedure from the current token up to its closing
    // brace (or the end of the program when `outermost`).
    bool procedure(std::vector<Step> &out, size_t depth, bool outermost)
    {
        if (depth > PostScriptCalculator::maximumNesting)
            return fail("procedures are nested too deeply");
        std::vector<std::vector<Step>> pending;
        while (_next < _tokens.size()) {
            const std::string &token = _tokens[_next++];
            if (token == "}") {
                if (outermost)
                    return fail("a closing brace without its opening brace");
                if (!pending.empty())
                    return fail("a procedure that no 'if' or 'ifelse' uses");
                return true;
            }
            if (token == "{") {
                pending.emplace_back();
                if (!procedure(pending.back(), depth + 1, false))
                    return false;
                continue;
            }
            if (token == "if" || token == "ifelse") {
                size_t wanted = token == "if" ? 1 : 2;
                if (pending.size() != wanted)
                    return fail("'" + token + "' needs " + (wanted == 1 ? "one procedure" : "two procedures") +
                                " just before it");
                std::vector<Step> &first = pending[0];
                if (wanted == 1) {
                    out.push_back(Step{Op::jumpUnlessTrue, false, int64_t(first.size()) + 1, 0});
                    out.insert(out.end(), first.begin(), first.end());
                } else {
                    std::vector<Step> &second = pending[1];
                    out.push_back(Step{Op::jumpUnlessTrue, false, int64_t(first.size()) + 2, 0});
                    out.insert(out.end(), first.begin(), first.end());
                    out.push_back(Step{Op::jump, false, int64_t(second.size()) + 1, 0});
                    out.insert(out.end(), second.begin(), second.end());
                }
                pending.clear();
            } else {
                if (!pending.empty())
                    return fail("a procedure that no 'if' or 'ifelse' uses");
                Step step{Op::pushInteger};
                if (token == "true" || token == "false") {
                    step.op = Op::pushBoolean;
                    step.boolean = token == "true";
                } else if (!parseNumber(token, step)) {
                    auto found = operatorNames().find(token);
                    if (found == operatorNames().end())
                        return fail("unknown operator '" + token + "'");
                    step.op = found->second;
                }
                out.push_back(step);
            }
            if (out.size() > PostScriptCalculator::maximumSteps)
                return fail("the program is too long (more than " + std::to_string(PostScriptCalculator::maximumSteps) +
                            " steps)");
        }
        if (!outermost)
            return fail("an opening brace without its closing brace");
        if (!pending.empty())
            return fail("a procedure that no 'if' or 'ifelse' uses");
        return true;
    }

    bool fail(const std::string &message)
    {
        if (_error.empty())
            _error = message;
        return false;
    }
    size_t next() const { return _next; }
    const std::vector<std::string> &all() const { return _tokens; }
    const std::string &error() const { return _error; }

private:
    std::vector<std::string> _tokens;
    size_t _next = 0;
    std::string _error;
};

struct Value {
    enum Kind : uint8_t { integer, real, boolean } kind = integer;
    bool b = false;
    int64_t i = 0;
    double r = 0;
    double number() const { return kind == integer ? double(i) : r; }
};

Value realValue(double r)
{
    Value v;
    v.kind = Value::real;
    v.r = r;
    return v;
}

Value integerValue(int64_t i)
{
    Value v;
    v.kind = Value::integer;
    v.i = i;
    return v;
}

Value booleanValue(bool b)
{
    Value v;
    v.kind = Value::boolean;
    v.b = b;
    return v;
}

// An integer result, or a real one when it does not fit.
Value integerOrReal(double exact)
{
    if (exact >= -9.2e18 && exact <= 9.2e18)
        return integerValue(int64_t(exact));
    return realValue(exact);
}

} // namespace

std::shared_ptr<const PostScriptCalculator> PostScriptCalculator::compile(const std::string &program,
                                                                          std::string &error)
{
    std::vector<std::string> all = tokens(program);
    // One enclosing procedure is the program itself.
    if (all.size() >= 2 && all.front() == "{") {
        int depth = 0;
        size_t close = 0;
        for (size_t k = 0; k < all.size(); k++) {
            depth += all[k] == "{" ? 1 : all[k] == "}" ? -1 : 0;
            if (depth == 0) {
                close = k;
                break;
            }
        }
        if (close == all.size() - 1) {
            all.pop_back();
            all.erase(all.begin());
        }
    }
    Compiler compiler(std::move(all));
    auto calculator = std::shared_ptr<PostScriptCalculator>(new PostScriptCalculator());
    if (!compiler.procedure(calculator->_steps, 0, true)) {
        error = compiler.error();
        return nullptr;
    }
    error.clear();
    return calculator;
}

bool PostScriptCalculator::evaluate(const double *inputs, size_t inputCount, double *outputs, size_t outputCount,
                                    std::string &error) const
{
    Value stack[maximumStack];
    size_t top = 0;
    auto fail = [&](const std::string &message) {
        error = message;
        return false;
    };
    if (inputCount > maximumStack)
        return fail("too many inputs");
    for (size_t k = 0; k < inputCount; k++) {
        if (!std::isfinite(inputs[k]))
            return fail("an input that is not a finite number");
        stack[top++] = realValue(inputs[k]);
    }
    const size_t n = _steps.size();
    for (size_t pc = 0; pc < n; pc++) {
        const Step &step = _steps[pc];
        auto needs = [&](size_t count) {
            if (top < count) {
                error = std::string("stack underflow in '") + operatorName(step.op) + "'";
                return false;
            }
            return true;
        };
        auto numbers = [&](size_t count) {
            if (!needs(count))
                return false;
            for (size_t k = top - count; k < top; k++)
                if (stack[k].kind == Value::boolean) {
                    error = std::string("'") + operatorName(step.op) + "' needs numbers";
                    return false;
                }
            return true;
        };
        auto integers = [&](size_t count) {
            if (!needs(count))
                return false;
            for (size_t k = top - count; k < top; k++)
                if (stack[k].kind != Value::integer) {
                    error = std::string("'") + operatorName(step.op) + "' needs integers";
                    return false;
                }
            return true;
        };
        auto push = [&](const Value &v) {
            if (top >= maximumStack) {
                error = "stack overflow (more than " + std::to_string(maximumStack) + " values)";
                return false;
            }
            stack[top++] = v;
            return true;
        };
        auto finiteReal = [&](double r) {
            if (!std::isfinite(r)) {
                error = std::string("'") + operatorName(step.op) + "' gives a result that is not a finite number";
                return false;
            }
            stack[top - 1] = realValue(r);
            return true;
        };
        switch (step.op) {
        case pushInteger:
            if (!push(integerValue(step.integer)))
                return false;
            break;
        case pushReal:
            if (!push(realValue(step.real)))
                return false;
            break;
        case pushBoolean:
            if (!push(booleanValue(step.boolean)))
                return false;
            break;
        case jumpUnlessTrue:
            if (top < 1 || stack[top - 1].kind != Value::boolean)
                return fail(top < 1 ? "stack underflow in 'if'" : "'if' and 'ifelse' need a boolean");
            top--;
            if (!stack[top].b)
                pc += size_t(step.integer) - 1;
            break;
        case jump: pc += size_t(step.integer) - 1; break;
        case opAbs:
        case opNeg: {
            if (!numbers(1))
                return false;
            Value &v = stack[top - 1];
            if (v.kind == Value::integer && v.i != std::numeric_limits<int64_t>::min())
                v.i = step.op == opNeg ? -v.i : std::llabs(v.i);
            else
                v = realValue(step.op == opNeg ? -v.number() : std::fabs(v.number()));
            break;
        }
        case opAdd:
        case opSub:
        case opMul: {
            if (!numbers(2))
                return false;
            Value a = stack[top - 2], b = stack[top - 1];
            top--;
            if (a.kind == Value::integer && b.kind == Value::integer) {
                int64_t result;
                bool overflow = step.op == opAdd   ? __builtin_add_overflow(a.i, b.i, &result)
                                : step.op == opSub ? __builtin_sub_overflow(a.i, b.i, &result)
                                                   : __builtin_mul_overflow(a.i, b.i, &result);
                if (!overflow) {
                    stack[top - 1] = integerValue(result);
                    break;
                }
            }
            double x = a.number(), y = b.number();
            if (!finiteReal(step.op == opAdd ? x + y : step.op == opSub ? x - y : x * y))
                return false;
            break;
        }
        case opDiv: {
            if (!numbers(2))
                return false;
            double y = stack[top - 1].number(), x = stack[top - 2].number();
            if (y == 0)
                return fail("division by zero in 'div'");
            top--;
            if (!finiteReal(x / y))
                return false;
            break;
        }
        case opIdiv:
        case opMod: {
            if (!integers(2))
                return false;
            int64_t y = stack[top - 1].i, x = stack[top - 2].i;
            if (y == 0)
                return fail(std::string("division by zero in '") + operatorName(step.op) + "'");
            top--;
            if (x == std::numeric_limits<int64_t>::min() && y == -1)
                stack[top - 1] = step.op == opIdiv ? realValue(-double(x)) : integerValue(0);
            else
                stack[top - 1] = integerValue(step.op == opIdiv ? x / y : x % y);
            break;
        }
        case opAtan: {
            if (!numbers(2))
                return false;
            double den = stack[top - 1].number(), num = stack[top - 2].number();
            if (num == 0 && den == 0)
                return fail("'atan' of 0 over 0");
            top--;
            double angle = std::atan2(num, den) * 180 / M_PI;
            if (angle < 0)
                angle += 360;
            stack[top - 1] = realValue(angle);
            break;
        }
        case opCeiling:
        case opFloor:
        case opRound:
        case opTruncate: {
            if (!numbers(1))
                return false;
            Value &v = stack[top - 1];
            if (v.kind == Value::real)
                v.r = step.op == opCeiling ? std::ceil(v.r)
                      : step.op == opFloor ? std::floor(v.r)
                      : step.op == opRound ? std::floor(v.r + 0.5)
                                           : std::trunc(v.r);
            break;
        }
        case opCos:
        case opSin: {
            if (!numbers(1))
                return false;
            double radians = stack[top - 1].number() * M_PI / 180;
            stack[top - 1] = realValue(step.op == opCos ? std::cos(radians) : std::sin(radians));
            break;
        }
        case opCvi: {
            if (!numbers(1))
                return false;
            double t = std::trunc(stack[top - 1].number());
            if (!(t >= -9.2e18 && t <= 9.2e18))
                return fail("'cvi' of a number too large for an integer");
            stack[top - 1] = integerOrReal(t);
            break;
        }
        case opCvr:
            if (!numbers(1))
                return false;
            stack[top - 1] = realValue(stack[top - 1].number());
            break;
        case opExp: {
            if (!numbers(2))
                return false;
            double e = stack[top - 1].number(), base = stack[top - 2].number();
            if (base < 0 && e != std::trunc(e))
                return fail("'exp' of a negative base with a fractional exponent");
            if (base == 0 && e < 0)
                return fail("division by zero in 'exp'");
            top--;
            if (!finiteReal(std::pow(base, e)))
                return false;
            break;
        }
        case opLn:
        case opLog: {
            if (!numbers(1))
                return false;
            double x = stack[top - 1].number();
            if (!(x > 0))
                return fail(std::string("'") + operatorName(step.op) + "' of a number that is not positive");
            stack[top - 1] = realValue(step.op == opLn ? std::log(x) : std::log10(x));
            break;
        }
        case opSqrt: {
            if (!numbers(1))
                return false;
            double x = stack[top - 1].number();
            if (x < 0)
                return fail("'sqrt' of a negative number");
            stack[top - 1] = realValue(std::sqrt(x));
            break;
        }
        case opAnd:
        case opOr:
        case opXor: {
            if (!needs(2))
                return false;
            Value a = stack[top - 2], b = stack[top - 1];
            if (a.kind != b.kind || a.kind == Value::real)
                return fail(std::string("'") + operatorName(step.op) + "' needs two booleans or two integers");
            top--;
            if (a.kind == Value::boolean)
                stack[top - 1] = booleanValue(step.op == opAnd  ? (a.b && b.b)
                                              : step.op == opOr ? (a.b || b.b)
                                                                : (a.b != b.b));
            else
                stack[top - 1] = integerValue(step.op == opAnd  ? (a.i & b.i)
                                              : step.op == opOr ? (a.i | b.i)
                                                                : (a.i ^ b.i));
            break;
        }
        case opNot: {
            if (!needs(1))
                return false;
            Value &v = stack[top - 1];
            if (v.kind == Value::real)
                return fail("'not' needs a boolean or an integer");
            if (v.kind == Value::boolean)
                v.b = !v.b;
            else
                v.i = ~v.i;
            break;
        }
        case opBitshift: {
            if (!integers(2))
                return false;
            int64_t shift = stack[top - 1].i, x = stack[top - 2].i;
            top--;
            uint64_t u = uint64_t(x);
            if (shift >= 64 || shift <= -64)
                u = 0;
            else if (shift >= 0)
                u <<= shift;
            else
                u >>= -shift;
            stack[top - 1] = integerValue(int64_t(u));
            break;
        }
        case opEq:
        case opNe: {
            if (!needs(2))
                return false;
            Value a = stack[top - 2], b = stack[top - 1];
            bool equal;
            if ((a.kind == Value::boolean) != (b.kind == Value::boolean))
                equal = false;
            else if (a.kind == Value::boolean)
                equal = a.b == b.b;
            else
                equal = a.number() == b.number();
            top--;
            stack[top - 1] = booleanValue(step.op == opEq ? equal : !equal);
            break;
        }
        case opGe:
        case opGt:
        case opLe:
        case opLt: {
            if (!numbers(2))
                return false;
            double x = stack[top - 2].number(), y = stack[top - 1].number();
            top--;
            stack[top - 1] = booleanValue(step.op == opGe   ? x >= y
                                          : step.op == opGt ? x > y
                                          : step.op == opLe ? x <= y
                                                            : x < y);
            break;
        }
        case opCopy: {
            if (!integers(1))
                return false;
            int64_t count = stack[top - 1].i;
            top--;
            if (count < 0)
                return fail("'copy' of a negative count");
            if (size_t(count) > top)
                return fail("stack underflow in 'copy'");
            if (top + size_t(count) > maximumStack)
                return fail("stack overflow (more than " + std::to_string(maximumStack) + " values)");
            for (size_t k = 0; k < size_t(count); k++)
                stack[top + k] = stack[top - size_t(count) + k];
            top += size_t(count);
            break;
        }
        case opDup:
            if (!needs(1) || !push(stack[top - 1]))
                return false;
            break;
        case opExch:
            if (!needs(2))
                return false;
            std::swap(stack[top - 1], stack[top - 2]);
            break;
        case opIndex: {
            if (!integers(1))
                return false;
            int64_t k = stack[top - 1].i;
            if (k < 0)
                return fail("'index' of a negative position");
            if (size_t(k) + 1 >= top)
                return fail("stack underflow in 'index'");
            stack[top - 1] = stack[top - 2 - size_t(k)];
            break;
        }
        case opPop:
            if (!needs(1))
                return false;
            top--;
            break;
        case opRoll: {
            if (!integers(2))
                return false;
            int64_t j = stack[top - 1].i, count = stack[top - 2].i;
            top -= 2;
            if (count < 0)
                return fail("'roll' of a negative count");
            if (size_t(count) > top)
                return fail("stack underflow in 'roll'");
            if (count > 0) {
                int64_t shift = ((j % count) + count) % count;
                Value *first = stack + top - size_t(count);
                Value moved[maximumStack];
                for (int64_t k = 0; k < count; k++)
                    moved[(k + shift) % count] = first[k];
                for (int64_t k = 0; k < count; k++)
                    first[k] = moved[k];
            }
            break;
        }
        }
    }
    // The results are the top values; what lies below them is left, as PDF
    // readers do.
    if (top < outputCount)
        return fail("the program leaves " + std::to_string(top) + (top == 1 ? " value" : " values") + " where " +
                    std::to_string(outputCount) + " are expected");
    for (size_t k = 0; k < outputCount; k++) {
        const Value &v = stack[top - outputCount + k];
        if (v.kind == Value::boolean)
            return fail("the program leaves a boolean where a number is expected");
        outputs[k] = v.number();
    }
    error.clear();
    return true;
}

} // namespace zkt
