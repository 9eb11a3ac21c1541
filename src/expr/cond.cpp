#include "expr/cond.h"

#include "table/table.h"

// Stubs until conditions are built.
int cond_test_record(Table*, const char*) { return 1; }
int filter_apply(Table*, const char*) { return 0; }
int filter_reapply(Table*) { return 0; }
void filter_drop(Table* t) {
    t->filter_text.clear();
    t->has_filter_text = false;
    t->selection.clear();
    t->has_selection = false;
}
void cond_work_free(CondWork*) {}
void filter_set(const char*) {}
void filter_set_deleted(const char*) {}
