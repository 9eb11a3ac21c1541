#include "table/field.h"

#include "table/table.h"

const char* const DATE_FORMATS[8] = {"%10s",
                                     "%02d.%02d.%04d",
                                     "%02d.%02d.%04d",
                                     "%04d.%02d.%02d",
                                     "%14s",
                                     "%02d.%02d.%04d %02d:%02d:%02d",
                                     "%02d.%02d.%04d %02d:%02d:%02d",
                                     "%04d.%02d.%02d %02d:%02d:%02d"};
const char* const LOGICAL_WORDS[4] = {"TRUE ", "FALSE", "1", "0"};

// Stubs until field values are built.
const char* field_get_text(Table* t, int field) { return field_raw_text(t, field); }
double field_get_number(Table*, int) { return 0; }
void field_set(Table*, int, const char*, double) {}
int field_is_numeric(const Table*, int) { return 0; }
double field_stored_number(const Table*, int) { return 0; }
void field_set_char(Table*, int, const char*) {}
void field_set_numeric(Table*, int, double) {}
void field_set_date_text(Table*, int, const char*) {}
void field_set_datetime_text(Table*, int, const char*) {}
void field_set_datetime(Table*, int, int, int, int, int, int, int) {}
DateParts date_breakdown(Table*, int) { return DateParts{}; }
int date_is_valid(const DateParts&) { return -1; }
int is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
