// Packing a long horizontal list: characters, glue, kerns, rules and boxes,
// as a paragraph line or a long \hbox would hold them.

#include <benchmark/benchmark.h>

#include "tests/engine/tex/TexTestSupport.h"

using namespace zkt;

namespace {

pointer makeList(ZKTexCore &c, int32_t words)
{
    pointer head = c.get_avail();
    pointer tail = head;
    auto append = [&](pointer p) {
        c.link(tail) = p;
        tail = p;
    };
    pointer space = c.new_spec(zero_glue);
    c.width(space) = 3 * 65536;
    c.stretch(space) = 65536;
    c.shrink(space) = 65536;
    for (int32_t k = 0; k < words; k++) {
        for (int32_t j = 0; j < 5; j++) {
            pointer ch = c.get_avail();
            c.font(ch) = null_font;
            c.character(ch) = quarterword('a' + j);
            append(ch);
        }
        if (k % 7 == 0)
            append(c.new_kern(-30000));
        if (k % 50 == 0) {
            pointer r = c.new_rule();
            c.width(r) = 65536;
            append(r);
            pointer b = c.new_null_box();
            c.width(b) = 10 * 65536;
            c.height(b) = 7 * 65536;
            append(b);
        }
        append(c.new_glue(space));
    }
    pointer list = c.link(head);
    c.free_avail(head);
    return list;
}

void packLongList(benchmark::State &state)
{
    zkt::test::CoreFixture fixture;
    const int32_t words = int32_t(state.range(0));
    fixture.run([&](ZKTexCore &c) {
        pointer list = makeList(c, words);
        int64_t nodes = 0;
        for (pointer p = list; p != null; p = c.link(p))
            nodes++;
        c.hbadness() = 10000;
        for (auto _ : state) {
            pointer box = c.hpack(list, 100 * 65536, additional);
            benchmark::DoNotOptimize(c.glue_set(box));
            c.list_ptr(box) = null;
            c.free_node(box, box_node_size);
        }
        state.SetItemsProcessed(state.iterations() * nodes);
    });
}

} // namespace

BENCHMARK(packLongList)->Arg(1000)->Arg(100000);
BENCHMARK_MAIN();
