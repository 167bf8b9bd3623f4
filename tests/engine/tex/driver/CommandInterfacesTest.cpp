#include "engine/tex/driver/ErrorManager.h"
#include "engine/tex/driver/ExpandingCommand.h"
#include "engine/tex/driver/ReadonlyCommand.h"

#include <gtest/gtest.h>

using namespace zkt;

namespace {

class JoinCommand : public ExpandingCommand {
public:
    zkc::String name() override { return "join"; }
    int32_t argumentCount() override { return 2; }
    zkc::String expand(const std::vector<zkc::String> &arguments) override { return arguments[0] + "-" + arguments[1]; }
};

class WidthCommand : public ReadonlyCommand {
public:
    zkc::String name() override { return "charwidth"; }
    std::vector<int32_t> argumentKinds() override { return {fontIdentifierArgument, characterCodeArgument}; }
    uint64_t value(const std::vector<int32_t> &arguments) override { return dimensionValue(-arguments[1] * 65536); }
};

} // namespace

TEST(EngineCommands, ValuesCarryTheirKindInTheHighWord)
{
    WidthCommand width;
    EXPECT_EQ(width.argumentTypes(), (std::vector<int32_t>{0, 2}));
    uint64_t value = width.execute({1, 3});
    EXPECT_TRUE(ReadonlyCommand::isDimension(value));
    EXPECT_EQ(value >> 32, 1u);
    EXPECT_EQ(ReadonlyCommand::valuePart(value), -3 * 65536);
    uint64_t integer = ReadonlyCommand::integerValue(-7);
    EXPECT_FALSE(ReadonlyCommand::isDimension(integer));
    EXPECT_EQ(integer >> 32, 0u);
    EXPECT_EQ(ReadonlyCommand::valuePart(integer), -7);

    JoinCommand join;
    EXPECT_EQ(join.argumentCount(), 2);
    EXPECT_EQ(join.execute({"a", "b"}).stdString(), "a-b");
}
