// Structure export: STRUCT.
#pragma once

void structure_export(const char* rest);
