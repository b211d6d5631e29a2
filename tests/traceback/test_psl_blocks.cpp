#include "traceback/psl_blocks.h"

#include "traceback_support.h"

using namespace tbtest;

namespace {
std::string psl_lists(const std::vector<uint8_t>& q, const std::vector<uint8_t>& s, const MA& ma)
{
    return capture([&](FILE* out) {
        for (int selector : {4, 3, 1, 2}) {
            alignment_SG_PSL_MA(q.data(), s.data(), ma, selector, out);
            fputc('\t', out);
        }
    });
}
}  // namespace

TEST(PslBlocks, WorkedMAs)
{
    default_scoring();
    struct Case {
        const char* label;
        std::string query, subject;
        int32_t qs, ss, qe, se;
        std::vector<Anchor> anchors;
        const char* lists;  // count, sizes, query starts, subject starts
    } cases[] = {
        {"ungapped", std::string(170, 'A'), std::string(57, 'A'), 120, 7, 170, 57, {{120, 7, 50}},
         "1\t50,\t120,\t7,\t"},
        {"two anchors", kGattacaQuery, kGattacaSubject, 0, 0, 36, 37, {{7, 6, 10}, {21, 21, 10}},
         "4\t3,13,15,4,\t0,4,17,32,\t0,3,17,33,\t"},
        // A middle region that ends with a gap column: the next block starts
        // with the following anchor.
        {"gap ends middle", "ACGTACGTACAAAAGATTACAGAT", "ACGTACGTACAAAACGATTACAGAT", 0, 0, 24, 25,
         {{0, 0, 10}, {14, 15, 10}}, "2\t14,10,\t0,14,\t0,15,\t"},
        // A left region whose gap run is next to the first anchor: the
        // anchor's block starts at the anchor.
        {"gap ends left", "GGGGGACGTACGTAC", "GGGGGTACGTACGTAC", 0, 0, 15, 16, {{5, 6, 10}},
         "2\t5,10,\t0,5,\t0,6,\t"},
    };
    for (const Case& c : cases) {
        const auto q = encode(c.query);
        const auto s = encode(c.subject);
        MA* ma = make_ma(c.qs, c.ss, c.qe, c.se, c.anchors);
        EXPECT_EQ(psl_lists(q, s, *ma), c.lists) << c.label;
        free_MA(ma);
    }
}

TEST(PslBlocks, MembersCloseBlocksByRegionKind)
{
    default_scoring();
    // ACG-TACGTAC in a middle or right region: the gap's first column closes
    // the block of 3 and the column after it opens one at (3, 4). In a left
    // region ACGT-ACGTAC: the gap's last column closes the block of 4 and the
    // next starts just after it, at (4, 5).
    const auto q = encode("ACGTACGTAC");
    const auto s = encode("ACGTTACGTAC");
    using Member = void (*)(const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t, int32_t, PslState&);
    struct Case {
        Member member;
        bool left;
        int selector;
        const char* written;
        int32_t query_start, subject_start, size, count;
    } cases[] = {
        {alignment_SG_PSL_Border_noflush, false, 3, "3,", 3, 4, 7, 2},
        {right_alignment_SG_PSL_Border, false, 1, "0,", 3, 4, 7, 2},
        {left_alignment_SG_PSL_Border, true, 2, "0,", 4, 5, 6, 2},
        {left_alignment_SG_PSL_Border, true, 4, "", 4, 5, 6, 2},
    };
    for (const Case& c : cases) {
        PslState st;
        st.selector = c.selector;
        const std::string written = capture([&](FILE* out) {
            st.out = out;
            c.member(q.data(), c.left ? 10 : 0, 10, s.data(), c.left ? 11 : 0, 11, st);
        });
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(st.block_query_start, c.query_start);
        EXPECT_EQ(st.block_subject_start, c.subject_start);
        EXPECT_EQ(st.block_size, c.size);
        EXPECT_EQ(st.block_count, c.count);
    }
}
