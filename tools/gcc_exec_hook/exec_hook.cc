// The execution hook as a compiler pass: firmware code counts its own
// execution down inline, at function entries and loop back-edges only.
//
// At each point the pass inserts
//     ziv_sim_exec_budget -= cost;
//     if (ziv_sim_exec_budget < 0) ziv_sim_exec_expired();
// on the per-host-thread count (defined by the simulated SoC in the same
// executable, so local-exec TLS: one %fs-relative access, no register to
// load), and at function entries the stack mark
//     if (sp < ziv_sim_stack_low) { ziv_sim_stack_low = sp; ziv_sim_stack_low_pc = &fn; }
// where sp is the stack pointer once the prologue made the frame.
//
// Cost model: a point stands for the blocks that run until the next one.
// A region is the function body or one loop; its own blocks are those whose
// innermost loop it is. One pass of a region costs, for each own block, the
// share of passes that run it (the compiler's static estimate, at most 1),
// plus, for each loop nested in it, the share of passes that enter that loop
// times one pass of the loop. The function's entry charges one pass of the
// body; each back-edge of a loop charges one more pass of that loop. So a
// call charges about the blocks it runs, a loop's turns are charged as they
// happen, and the counts are fixed at compile time: a run replays exactly.
// A cycle that is no natural loop (control entering it in several places)
// charges one block per turn. Without an estimate (-O0) every block counts.
//
// Two passes. The first ("ziv_exec_hook") runs where gcc instruments for
// the sanitizers and for coverage, just before them: it computes the costs
// on the code as every build has it there and marks each point with a
// placeholder, an empty volatile asm holding the cost, which neither
// sanitizer instruments and no optimiser removes or moves. The second
// ("ziv_exec_hook_lower", before the "optimized" dump) replaces each
// placeholder with the inline count-down once the sanitizers' checks and
// the optimisers are done, so the counter accesses are never instrumented.
// The sanitized builds thus charge the blocks the plain build charges; the
// undefined-behaviour sanitizer's checks, made earlier, split blocks, and
// the part after a check is no block of its own.
//
// With -fdump-tree-all, the first pass's dump lists every point and its cost.
// -fplugin-arg-ziv_exec_hook-off leaves a translation unit untouched.
#include "gcc-plugin.h"
#include "plugin-version.h"

#include "tree.h"
#include "tree-pass.h"
#include "context.h"
#include "function.h"
#include "basic-block.h"
#include "cfg.h"
#include "cfganal.h"
#include "cfghooks.h"
#include "cfgloop.h"
#include "gimple.h"
#include "gimple-iterator.h"
#include "stringpool.h"
#include "ssa.h"
#include "tree-into-ssa.h"
#include "diagnostic-core.h"
#include "attribs.h"
#include "varasm.h"
#include "cgraph.h"
#include "sreal.h"
#include "ggc.h"

#include <cmath>
#include <cstring>
#include <vector>

int plugin_is_GPL_compatible;

namespace {

tree g_budget, g_stack_low, g_stack_low_pc, g_expired;

const ggc_root_tab kRoots[] = {
    {&g_budget, 1, sizeof g_budget, &gt_ggc_mx_tree_node, &gt_pch_nx_tree_node},
    {&g_stack_low, 1, sizeof g_stack_low, &gt_ggc_mx_tree_node, &gt_pch_nx_tree_node},
    {&g_stack_low_pc, 1, sizeof g_stack_low_pc, &gt_ggc_mx_tree_node, &gt_pch_nx_tree_node},
    {&g_expired, 1, sizeof g_expired, &gt_ggc_mx_tree_node, &gt_pch_nx_tree_node},
    LAST_GGC_ROOT_TAB,
};

tree thread_counter(const char* name, tree type) {
    tree decl = build_decl(UNKNOWN_LOCATION, VAR_DECL, get_identifier(name), type);
    SET_DECL_ASSEMBLER_NAME(decl, DECL_NAME(decl));
    DECL_ARTIFICIAL(decl) = 1;
    DECL_IGNORED_P(decl) = 1;
    DECL_EXTERNAL(decl) = 1;
    TREE_STATIC(decl) = 1;
    TREE_PUBLIC(decl) = 1;
    TREE_USED(decl) = 1;
    set_decl_tls_model(decl, TLS_MODEL_LOCAL_EXEC);
    return decl;
}

void declare_runtime() {
    if (g_budget) return;
    g_budget = thread_counter("ziv_sim_exec_budget", long_integer_type_node);
    g_stack_low = thread_counter("ziv_sim_stack_low", long_unsigned_type_node);
    g_stack_low_pc = thread_counter("ziv_sim_stack_low_pc", long_unsigned_type_node);
    // An ordinary call: interrupts run there and may change any memory.
    g_expired = build_fn_decl("ziv_sim_exec_expired", build_function_type_list(void_type_node, NULL_TREE));
    TREE_PUBLIC(g_expired) = 1;
    DECL_EXTERNAL(g_expired) = 1;
    TREE_NOTHROW(g_expired) = 1;
    DECL_ARTIFICIAL(g_expired) = 1;
}

// ---- cost model ----

// Share of the passes through `header` that run a block counted `count`.
double share(profile_count count, profile_count header) {
    bool known = false;
    if (!count.initialized_p() || !header.initialized_p() || !header.nonzero_p()) return 1.0;
    sreal s = count.to_sreal_scale(header, &known);
    if (!known) return 1.0;
    double d = s.to_double();
    return d < 0 ? 0 : d > 1 ? 1 : d;
}

bool runs_code(basic_block bb) {
    gimple_stmt_iterator gsi = gsi_start_nondebug_after_labels_bb(bb);
    return !gsi_end_p(gsi);
}

bool reports_check(basic_block bb) {
    for (gimple_stmt_iterator gsi = gsi_start_bb(bb); !gsi_end_p(gsi); gsi_next(&gsi)) {
        tree fn = is_gimple_call(gsi_stmt(gsi)) ? gimple_call_fndecl(gsi_stmt(gsi)) : NULL_TREE;
        if (fn && DECL_NAME(fn) && std::strstr(IDENTIFIER_POINTER(DECL_NAME(fn)), "__ubsan_handle_")) return true;
    }
    return false;
}

// A sanitizer's check splits the block it guards: the part after the check
// goes on with the same block's code, so it is no block of its own (the
// count stays the program's, as without the sanitizer).
bool continues_after_check(basic_block bb) {
    edge in;
    edge_iterator ei;
    FOR_EACH_EDGE(in, ei, bb->preds) {
        edge out;
        edge_iterator eo;
        FOR_EACH_EDGE(out, eo, in->src->succs) {
            if (out->dest == bb) continue;
            if (reports_check(out->dest)) return true;
            edge deeper;
            edge_iterator ed;
            FOR_EACH_EDGE(deeper, ed, out->dest->succs) {
                if (reports_check(deeper->dest)) return true;
            }
        }
    }
    return false;
}

profile_count entries_of(class loop* l) {
    profile_count in = profile_count::zero();
    edge e;
    edge_iterator ei;
    FOR_EACH_EDGE(e, ei, l->header->preds) {
        if (!flow_bb_inside_loop_p(l, e->src)) in += e->count();
    }
    return in;
}

// One pass of each region, by loop number (0: the function body).
struct CostModel {
    std::vector<double> own;   // own blocks' shares
    std::vector<double> pass;  // one pass, nested loops' first passes included

    explicit CostModel(function* fn) {
        unsigned n = number_of_loops(fn);
        own.assign(n, 0.0);
        pass.assign(n, -1.0);
        basic_block bb;
        FOR_EACH_BB_FN(bb, fn) {
            if (!runs_code(bb) || (flag_sanitize & SANITIZE_UNDEFINED && continues_after_check(bb))) continue;
            class loop* l = bb->loop_father;
            own[l->num] += share(bb->count, header_count(fn, l));
        }
    }

    static profile_count header_count(function* fn, class loop* l) {
        return l->num == 0 ? ENTRY_BLOCK_PTR_FOR_FN(fn)->count : l->header->count;
    }

    double of(function* fn, class loop* l) {
        if (pass[l->num] >= 0) return pass[l->num];
        double sum = own[l->num];
        for (class loop* inner = l->inner; inner; inner = inner->next)
            sum += share(entries_of(inner), header_count(fn, l)) * of(fn, inner);
        pass[l->num] = sum;
        return sum;
    }

    static HOST_WIDE_INT blocks(double d) {
        HOST_WIDE_INT b = static_cast<HOST_WIDE_INT>(std::lround(d));
        return b < 1 ? 1 : b;
    }
};

// ---- the inserted code ----

// Ends `bb` with `if (lhs code rhs)`; returns the new arm taken when true,
// which falls through to what followed `bb`.
basic_block branch_if(basic_block bb, tree_code code, tree lhs, tree rhs) {
    gimple_stmt_iterator last = gsi_last_bb(bb);
    edge fall = gsi_end_p(last) ? split_block_after_labels(bb) : split_block(bb, gsi_stmt(last));
    basic_block join = fall->dest;
    gcond* cond = gimple_build_cond(code, lhs, rhs, NULL_TREE, NULL_TREE);
    gimple_stmt_iterator at = gsi_last_bb(bb);
    gsi_insert_after(&at, cond, GSI_NEW_STMT);
    basic_block arm = create_empty_bb(bb);
    if (current_loops) add_bb_to_loop(arm, bb->loop_father);
    profile_probability rare = profile_probability::very_unlikely();
    fall->flags = (fall->flags & ~EDGE_FALLTHRU) | EDGE_FALSE_VALUE;
    fall->probability = rare.invert();
    edge taken = make_edge(bb, arm, EDGE_TRUE_VALUE);
    taken->probability = rare;
    arm->count = bb->count.apply_probability(rare);
    make_single_succ_edge(arm, join, EDGE_FALLTHRU);
    return arm;
}

void append(basic_block bb, gimple* stmt) {
    gimple_stmt_iterator gsi = gsi_last_bb(bb);
    gsi_insert_after(&gsi, stmt, GSI_NEW_STMT);
}

// The deepest stack pointer of the running thread, with the function there.
basic_block mark_stack(basic_block bb) {
    tree sp = make_ssa_name(ptr_type_node);
    gcall* save = gimple_build_call(builtin_decl_explicit(BUILT_IN_STACK_SAVE), 0);
    gimple_call_set_lhs(save, sp);
    append(bb, save);
    tree sp_word = make_ssa_name(long_unsigned_type_node);
    append(bb, gimple_build_assign(sp_word, NOP_EXPR, sp));
    tree low = make_ssa_name(long_unsigned_type_node);
    append(bb, gimple_build_assign(low, g_stack_low));
    basic_block deeper = branch_if(bb, LT_EXPR, sp_word, low);
    append(deeper, gimple_build_assign(g_stack_low, sp_word));
    tree pc = make_ssa_name(long_unsigned_type_node);
    append(deeper, gimple_build_assign(pc, NOP_EXPR, build_fold_addr_expr(current_function_decl)));
    append(deeper, gimple_build_assign(g_stack_low_pc, pc));
    return single_succ(deeper);
}

void count_down(basic_block bb, HOST_WIDE_INT cost) {
    tree before = make_ssa_name(long_integer_type_node);
    append(bb, gimple_build_assign(before, g_budget));
    tree after = make_ssa_name(long_integer_type_node);
    append(bb, gimple_build_assign(after, MINUS_EXPR, before, build_int_cst(long_integer_type_node, cost)));
    append(bb, gimple_build_assign(g_budget, after));
    basic_block out = branch_if(bb, LT_EXPR, after, build_int_cst(long_integer_type_node, 0));
    append(out, gimple_build_call(g_expired, 0));
}

// ---- the placeholders ----

// The asm templates that mark a point until it is lowered; nothing emits
// them.
const char kEntryMark[] = "# ziv_exec_hook entry";
const char kBackEdgeMark[] = "# ziv_exec_hook back-edge";

// An empty volatile asm with the cost as its one operand: it is kept in
// place and reads or writes no memory, so the optimisers see the code as
// they did before the pass, and the sanitizers have nothing to instrument.
void place(basic_block bb, const char* mark, HOST_WIDE_INT cost) {
    vec<tree, va_gc>* inputs = nullptr;
    tree constraint = build_tree_list(NULL_TREE, build_string(2, "i"));
    vec_safe_push(inputs, build_tree_list(constraint, build_int_cst(long_integer_type_node, cost)));
    gasm* point = gimple_build_asm_vec(mark, inputs, nullptr, nullptr, nullptr);
    gimple_asm_set_volatile(point, true);
    gimple_stmt_iterator gsi = gsi_after_labels(bb);
    gsi_insert_before(&gsi, point, GSI_NEW_STMT);
}

bool is_mark(gimple* stmt, const char* mark) {
    gasm* a = dyn_cast<gasm*>(stmt);
    return a && std::strcmp(gimple_asm_string(a), mark) == 0;
}

// ---- the passes ----

bool g_enabled = true;

const pass_data kPlaceData = {
    GIMPLE_PASS, "ziv_exec_hook", OPTGROUP_NONE, TV_NONE, PROP_cfg | PROP_ssa, 0, 0, 0, TODO_update_ssa,
};

const pass_data kLowerData = {
    GIMPLE_PASS, "ziv_exec_hook_lower", OPTGROUP_NONE, TV_NONE, PROP_cfg | PROP_ssa, 0, 0, 0, TODO_update_ssa,
};

struct Point {
    edge at;
    HOST_WIDE_INT cost;
};

// Runs once per function: in the optimising pipelines (both instances, one
// per pipeline) or, without optimisation, in the one gcc runs then.
class PlacePass : public gimple_opt_pass {
public:
    PlacePass(gcc::context* ctx, bool unoptimized) : gimple_opt_pass(kPlaceData, ctx), unoptimized_(unoptimized) {}
    opt_pass* clone() override { return new PlacePass(m_ctxt, unoptimized_); }
    bool gate(function*) override { return g_enabled && (!unoptimized_ || !optimize); }
    unsigned int execute(function* fn) override;

private:
    bool unoptimized_;
};

unsigned int PlacePass::execute(function* fn) {
    if (lookup_attribute("naked", DECL_ATTRIBUTES(fn->decl))) return 0;
    bool own_loops = !current_loops;
    if (own_loops) loop_optimizer_init(AVOID_CFG_MODIFICATIONS);
    else if (loops_state_satisfies_p(fn, LOOPS_NEED_FIXUP)) {
        calculate_dominance_info(CDI_DOMINATORS);
        fix_loop_structure(nullptr);
    }

    CostModel model(fn);
    std::vector<Point> back_edges;
    mark_dfs_back_edges(fn);
    basic_block bb;
    FOR_EACH_BB_FN(bb, fn) {
        edge e;
        edge_iterator ei;
        FOR_EACH_EDGE(e, ei, bb->succs) {
            if (!(e->flags & EDGE_DFS_BACK) || (e->flags & EDGE_COMPLEX)) continue;
            class loop* l = e->dest->loop_father;
            bool latch = l->num != 0 && l->header == e->dest && flow_bb_inside_loop_p(l, e->src);
            back_edges.push_back({e, latch ? CostModel::blocks(model.of(fn, l)) : 1});
            // A loop with a point cannot be vectorised; left to try, gcc would
            // copy its header (its latch is no longer empty) for nothing.
            if (l->num != 0) l->dont_vectorize = true;
        }
    }
    HOST_WIDE_INT entry_cost = CostModel::blocks(model.of(fn, fn->x_current_loops->tree_root));

    for (const Point& p : back_edges) {
        if (dump_file)
            fprintf(dump_file, "back-edge %d->%d cost %ld\n", p.at->src->index, p.at->dest->index, (long)p.cost);
        place(split_edge(p.at), kBackEdgeMark, p.cost);
    }
    if (dump_file) fprintf(dump_file, "entry cost %ld\n", (long)entry_cost);
    place(split_edge(single_succ_edge(ENTRY_BLOCK_PTR_FOR_FN(fn))), kEntryMark, entry_cost);

    free_dominance_info(CDI_DOMINATORS);
    free_dominance_info(CDI_POST_DOMINATORS);
    if (own_loops) loop_optimizer_finalize();
    mark_virtual_operands_for_renaming(fn);
    return 0;
}

class LowerPass : public gimple_opt_pass {
public:
    explicit LowerPass(gcc::context* ctx) : gimple_opt_pass(kLowerData, ctx) {}
    bool gate(function*) override { return g_enabled; }
    unsigned int execute(function* fn) override;
};

unsigned int LowerPass::execute(function* fn) {
    std::vector<gimple*> points;
    basic_block bb;
    FOR_EACH_BB_FN(bb, fn) {
        for (gimple_stmt_iterator gsi = gsi_start_bb(bb); !gsi_end_p(gsi); gsi_next(&gsi)) {
            gimple* stmt = gsi_stmt(gsi);
            if (is_mark(stmt, kEntryMark) || is_mark(stmt, kBackEdgeMark)) points.push_back(stmt);
        }
    }
    if (points.empty()) return 0;
    declare_runtime();
    for (gimple* point : points) {
        bool entry = is_mark(point, kEntryMark);
        HOST_WIDE_INT cost = tree_to_shwi(TREE_VALUE(gimple_asm_input_op(as_a<gasm*>(point), 0)));
        basic_block at = gimple_bb(point);
        split_block(at, point);
        gimple_stmt_iterator gsi = gsi_for_stmt(point);
        unlink_stmt_vdef(point);
        gsi_remove(&gsi, true);
        count_down(entry ? mark_stack(at) : at, cost);
    }
    free_dominance_info(CDI_DOMINATORS);
    free_dominance_info(CDI_POST_DOMINATORS);
    if (current_loops) loops_state_set(fn, LOOPS_NEED_FIXUP);
    mark_virtual_operands_for_renaming(fn);
    return 0;
}

}  // namespace

int plugin_init(plugin_name_args* info, plugin_gcc_version* version) {
    if (!plugin_default_version_check(version, &gcc_version)) {
        error("%s: built for gcc %s, loaded by gcc %s", info->base_name, gcc_version.basever, version->basever);
        return 1;
    }
    for (int i = 0; i < info->argc; ++i) {
        if (std::strcmp(info->argv[i].key, "off") == 0) g_enabled = false;
    }
    static plugin_info about = {"2", "execution hook: counts virtual time at function entries and loop back-edges"};
    register_callback(info->base_name, PLUGIN_INFO, nullptr, &about);
    register_callback(info->base_name, PLUGIN_REGISTER_GGC_ROOTS, nullptr, const_cast<ggc_root_tab*>(kRoots));
    // Before the instrumentation for sanitizers and coverage: "sancov" heads
    // it in both optimising pipelines, "sancov_O0" without optimisation.
    register_pass_info place = {new PlacePass(g, false), "sancov", 0, PASS_POS_INSERT_BEFORE};
    register_callback(info->base_name, PLUGIN_PASS_MANAGER_SETUP, nullptr, &place);
    register_pass_info place_O0 = {new PlacePass(g, true), "sancov_O0", 1, PASS_POS_INSERT_BEFORE};
    register_callback(info->base_name, PLUGIN_PASS_MANAGER_SETUP, nullptr, &place_O0);
    register_pass_info lower = {new LowerPass(g), "optimized", 1, PASS_POS_INSERT_BEFORE};
    register_callback(info->base_name, PLUGIN_PASS_MANAGER_SETUP, nullptr, &lower);
    return 0;
}
