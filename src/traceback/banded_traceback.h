// Banded dynamic programme with traceback. The columns of an MA are not
// stored; its consumers (statistics, PSL blocks, alignment text) rebuild them
// region by region: the anchors give their columns directly, the gapped
// regions around and between them are re-aligned in a band of half-width
// delta + 1 by one programme, which hands every column to a consumer.
#pragma once

#include <cstdint>

struct MA;

// Traceback codes of a column: 1, 2 substitution (predecessor in mt, in);
// 3 query base against a gap opening its run, 4 subject base against a gap
// opening its run; 5, 6 the same extending a run.
enum class RegionKind { middle, right, left };
