/*
 * Defines the process-wide tables, zero or empty until filled; gv_param instead starts from the
 * defaults of its members.
 */
#include "core/parameter_set.h"
#include "core/process_state.h"

ParameterSet gv_param;

int32_t gv_matrix[32][32] = {};

std::string gp_motif[kMaxMotifs];
int32_t gv_motif_weight[kMaxMotifs] = {};
int32_t gv_motif_span[kMaxMotifs] = {};
int32_t gv_nb_motifs = 0;
int32_t gv_motif_min_span = 0;

int32_t gv_rho = 0;
int32_t gv_delta = 0;
int32_t gv_rho_delta = 0;

std::vector<int32_t> gv_delta_shift;
