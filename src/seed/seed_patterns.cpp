// The seed table: defaults, the -p argument, normalisation and ordering, and
// the seed code of a word.
#include "seed/seed_patterns.h"

#include <string>

#include "core/failure.h"
#include "core/process_state.h"
#include "sequence/sequence_set.h"

namespace {
// Start of the shortest-span search, larger than any real span.
constexpr int32_t kNoSpan = 1056964608;

void set_motif(int i, const char* pattern, int32_t weight, int32_t span)
{
    gp_motif[i] = pattern;
    gv_motif_weight[i] = weight;
    gv_motif_span[i] = span;
}
}  // namespace

void install_default_motifs()
{
    set_motif(0, "###-#@-##@##", 18, 12);
    set_motif(1, "###--#-#--#-###", 18, 15);
    gv_nb_motifs = 2;
    gv_motif_min_span = 12;
}

void initialise_motifs()
{
    gv_motif_min_span = kNoSpan;
    for (int i = 0; i < gv_nb_motifs; ++i) {
        int32_t weight = 0;
        for (char& c : gp_motif[i]) {
            if (c == '#') weight += 2;
            else if (c == '@') weight += 1;
            else c = '-';
        }
        gv_motif_weight[i] = weight;
        gv_motif_span[i] = static_cast<int32_t>(gp_motif[i].size());
        if (gv_motif_span[i] < gv_motif_min_span) gv_motif_min_span = gv_motif_span[i];
    }
    // This exchange order decides where seeds of equal span end up.
    for (int i = 1; i < gv_nb_motifs; ++i) {
        for (int j = 0; j < i; ++j) {
            if (gv_motif_span[j] > gv_motif_span[i]) {
                std::swap(gp_motif[i], gp_motif[j]);
                std::swap(gv_motif_weight[i], gv_motif_weight[j]);
                std::swap(gv_motif_span[i], gv_motif_span[j]);
            }
        }
    }
}

bool parse_motif_argument(const std::string& value, const std::string& option, std::string& error)
{
    if (value.find_first_of("#@") == std::string::npos) {
        error = " pattern \"" + value + "\"  doesn't have any \"#\" or \"@\" symbol";
        return false;
    }
    std::string pieces[kMaxMotifs];
    int count = 0;
    size_t begin = 0;
    for (;;) {
        const size_t comma = value.find(',', begin);
        if (count == kMaxMotifs) {
            // The 32 pieces read so far are the table, unnormalised, until
            // the run ends on this error: the usage text printed after it
            // shows them.
            for (int i = 0; i < count; ++i) gp_motif[i] = pieces[i];
            gv_nb_motifs = count;
            error = " pattern \"" + option + "\" has too many seeds";
            return false;
        }
        pieces[count++] = value.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    for (int i = 0; i < count; ++i) {
        // The index of a seed holds 2^weight + 1 entries plus two work arrays
        // of 2^weight per strand; four strands at once must fit in memory.
        int32_t weight = 0;
        for (char c : pieces[i]) weight += c == '#' ? 2 : c == '@' ? 1 : 0;
        if (weight > kMaxMotifWeight) {
            error = " pattern \"" + value + "\" has a seed of weight " + std::to_string(weight) +
                    ", more than the largest usable weight " + std::to_string(kMaxMotifWeight);
            return false;
        }
    }
    for (int i = 0; i < count; ++i) gp_motif[i] = pieces[i];
    gv_nb_motifs = count;
    initialise_motifs();
    for (int i = 0; i < gv_nb_motifs; ++i) {
        if (gv_motif_weight[i] == 0) {
            const std::string text = "seed " + std::to_string(i + 1) + " (" + gp_motif[i] +
                                     ") has weight 0: every position pair is a seed hit";
            warning(text.c_str());
        }
    }
    return true;
}

bool seed_code(const uint8_t* word, int seed, uint32_t& code)
{
    const std::string& pattern = gp_motif[seed];
    const int32_t span = gv_motif_span[seed];
    uint32_t value = 0;
    for (int32_t i = 0; i < span; ++i) {
        const uint8_t c = word[i] & 31;
        if (seed_excluded[c]) return false;
        const uint32_t base = code_base[c];
        switch (pattern[i]) {
        case '#': value = (value << 2) | base; break;
        case '@': value = (value << 1) | (base & 1); break;
        default: break;
        }
    }
    code = value;
    return true;
}
