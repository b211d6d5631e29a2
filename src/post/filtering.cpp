#include "post/filtering.h"

#include "core/parameter_set.h"
#include "core/records.h"
#include "post/composition_stats.h"
#include "post/end_trimming.h"
#include "stats/significance.h"
#include "traceback/alignment_stats.h"

namespace {

void clear_statistics(MA& ma, Feature& feature)
{
    for (int i = 0; i < 3; ++i) {
        ma.triplet_mutations[i] = 0;
        ma.subject_triplet_mutations[i] = 0;
    }
    ma.transitions = ma.transversions = ma.gap_columns = 0;
    ma.query_gap_bases = ma.subject_gap_bases = 0;
    ma.query_gap_opens = ma.subject_gap_opens = 0;
    for (int i = 0; i < 64; ++i) {
        feature.query_tri_count[i] = 0;
        feature.subject_tri_count[i] = 0;
        feature.match_tri_count[i] = 0;
        if (feature.joint_tri_count)
            for (int j = 0; j < 64; ++j) feature.joint_tri_count[i][j] = 0;
    }
}

}  // namespace

int filter_MA(Feature& feature, MA& ma, const uint8_t* query, const uint8_t* subject, StatisticsWalk walk)
{
    // Below the threshold nothing is measured.
    if (ma.score <= feature.score_threshold) return 1;
    if (gv_param.locally_maximal) {
        trim_to_best_stretch(ma, query, subject);
        if (ma.score <= feature.score_threshold) return 1;
    }
    if (gv_param.composition_stats) {
        ma.score = rescale_score(ma.score, phase_lambda(count_phase_pairs(query, subject, ma)), gv_param.lambda);
        if (ma.score <= feature.score_threshold) return 1;
    }
    clear_statistics(ma, feature);
    walk(query, subject, ma, feature);
    double em = trinucleotide_entropy(feature.match_tri_count);
    double eq = trinucleotide_entropy(feature.query_tri_count);
    double es = trinucleotide_entropy(feature.subject_tri_count);
    double lowest = em;
    if (em > (eq < es ? eq : es)) lowest = eq <= es ? eq : es;
    ma.entropy = static_cast<float>(lowest);
    ma.mutual_information = static_cast<float>(compute_mutual_information(feature.joint_tri_count));
    return gv_param.entropy_min > static_cast<double>(ma.entropy) ? 1 : 0;
}

int filter_MA(Feature& feature, MA& ma, const uint8_t* query, const uint8_t* subject)
{
    return filter_MA(feature, ma, query, subject, alignment_SG_stats_MA);
}

void filter_MA_list(Feature& feature, const uint8_t* query, const uint8_t* subject_data, const int64_t* chunkstart,
                    StatisticsWalk walk)
{
    MA* head = nullptr;
    MA* tail = nullptr;
    for (MA* ma = feature.ma_head; ma;) {
        // Read before the filter, since ma may be freed below.
        MA* next = ma->next;
        const uint8_t* subject = subject_data + chunkstart[ma->subject_chunk];
        if (filter_MA(feature, *ma, query, subject, walk)) {
            free_MA(ma);
        } else {
            if (tail) tail->next = ma;
            else head = ma;
            tail = ma;
        }
        ma = next;
    }
    // The last survivor may still point to a freed MA, so the list is ended here; if none survive,
    // head and tail both become null.
    if (tail) tail->next = nullptr;
    feature.ma_head = head;
    feature.ma_tail = tail;
}

void filter_MA_list(Feature& feature, const uint8_t* query, const uint8_t* subject_data, const int64_t* chunkstart)
{
    filter_MA_list(feature, query, subject_data, chunkstart, alignment_SG_stats_MA);
}
