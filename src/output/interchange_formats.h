// The interchange formats that genome-comparison tools read: PAF, SAM and
// MAF (--format). Records are named as the other tools of the field name
// them: by the first word of their header (chunkword), whatever names the
// formats of -d use; in SAM, every character its name rules forbid becomes
// "_" (SAMv1 section 1.2.1: \ , " ' ` ( ) [ ] { } < > in a reference name,
// * or = as its first character, @ in a query name, whose length SAM also
// limits to 254). Each record's columns come from the banded traceback
// (alignment_columns.h), the same columns as the alignment text and the PSL
// blocks.
//
// To use: call print_interchange with the head of an MA list, the query set
// with its reverse complement, the subject set (the query set itself in a
// self-comparison) and the parameter set (K, lambda, the E-value's search
// space through selected_chunk and the search-space sizes, nb_output,
// output_format, command_line). It
// writes the format's header (SAM, MAF; PAF has none) and at most nb_output
// records in list order, and checks nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct MA;
struct ParameterSet;
struct SequenceSet;

void print_interchange(const MA* head, const SequenceSet& query, const std::vector<uint8_t>& query_reverse,
                       const SequenceSet& subject, const ParameterSet& param, FILE* out);

// Run-length CIGAR of a column string ("3=1I13=1D15=1D4="): '=' and 'X' as
// they are, 'I' a query base against a gap, 'D' a subject base against a gap.
std::string cigar_of(const std::string& columns);

// SAM's names for a record whose header's first word is `word`.
constexpr size_t kSamQueryNameLength = 254;
std::string sam_reference_name(const std::string& word);
std::string sam_query_name(const std::string& word);

// Before the search, for a run that prints `layout` (kLayoutPaf, kLayoutSam
// or kLayoutMaf): ends the process (status 1) with a message naming the
// records when a record has no name (a header without a word), or when two
// references share a SAM name, which SAM's readers refuse.
void check_interchange_names(const SequenceSet& query, const SequenceSet& subject, int32_t layout);
