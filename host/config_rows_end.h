// host/config_rows_end.h
//
// Ends one expansion of QF_CONFIG_ROWS (host/config_rows.h): every column macro an expansion
// defines is undefined here, so that the next one defines its own. Included after each
// expansion; it has no include guard on purpose.
#undef HOST
#undef HOST_AT
#undef HOST_READS
#undef HOST_AT_READS
#undef HOST_OWN
#undef NO_HOST
#undef LAUNCHER_KEY
#undef LAUNCHER_KEY_IF
#undef LAUNCHER_KEY_AT
#undef LAUNCHER_FIELD
#undef LAUNCHER_FIELD_AT
#undef NO_LAUNCHER
#undef PAGE_CHECK
#undef PAGE_OWN
#undef PAGE_ELSEWHERE
#undef PAGE_NONE
