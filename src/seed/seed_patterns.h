// Seed patterns: the default seed table, the -p argument, and the seed code
// of a word.
#pragma once

#include <cstdint>
#include <string>

// Heaviest seed accepted: the index of a seed of weight w takes about
// 12 x 2^w bytes per strand, and four strands build theirs at once, so 28
// (12 GiB in all) still fits a 24 GiB machine with room for the sequences.
constexpr int32_t kMaxMotifWeight = 28;

// Installs "###-#@-##@##" and "###--#-#--#-###" (weights 18, spans 12 and 15).
void install_default_motifs();

// Replaces the seed table from a -p value. On failure returns false and
// writes into `error` the pieces of the message that follows "** ERROR:\n  "
// (the caller prints it with the usage text); `option` is the option as typed.
// A seed heavier than kMaxMotifWeight is refused; a seed of weight 0 is
// accepted with a warning naming it.
bool parse_motif_argument(const std::string& value, const std::string& option, std::string& error);

// Normalises the patterns in gp_motif[0 .. gv_nb_motifs - 1], recomputes
// weights, spans and the shortest span, and orders the table by span.
void initialise_motifs();

// The seed code of the word starting at `word` under seed `seed`; false when
// a base of its span is excluded from seeds.
bool seed_code(const uint8_t* word, int seed, uint32_t& code);
