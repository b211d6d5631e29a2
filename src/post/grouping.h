// Grouping: merges neighbouring MAs of one strand (an earlier producer and a
// later customer that are each other's best partner) in windowed passes of
// growing size along the subject, subject chunk by subject chunk.
#pragma once

struct Feature;

void group_MA_list(Feature& feature);
